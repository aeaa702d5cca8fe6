// Stand-in libmx: the array functions of mex/include/mex.h on a minimal array of our own.
// Buffers are sized exactly, so a plug-in that reads past an argument's data is caught by the
// address sanitizer, and an empty array has no data pointer at all, as in MATLAB.
#define MEX_BUILDING_LIBRARY
#include "mex.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// One tagged type serves full, sparse and struct arrays. The creators below give dims at least two
// extents, and mxGetM and mxGetN rely on that when they read dims[0]. Numeric, logical and char
// arrays keep their values in real and imag; a struct array leaves both null and uses names and
// fields.
struct mxArray_tag {
  mxClassID classid = mxDOUBLE_CLASS;
  bool complex = false;
  bool sparse = false;
  std::vector<mwSize> dims;
  // Null when there is nothing to store; imag is also null for a real array.
  std::unique_ptr<unsigned char[]> real, imag;  // sparse: nzmax values
  std::vector<mwIndex> ir, jc;                   // sparse only
  std::vector<std::string> names;                // struct only: the field names
  // Field n of element i sits at i * names.size() + n, and an unset field is null.
  std::vector<mxArray_tag*> fields;              // struct only: names.size() per element, owned

  // Deleting a struct deletes its field values, and through them any nested structs, so an array
  // stored as a field must not also be destroyed on its own. Null slots are harmless to delete.
  ~mxArray_tag() {
    for (mxArray_tag* f : fields) delete f;
  }
};

namespace {

// Bytes per element; 0 marks a class without a flat data buffer, such as a struct, which allocate
// then refuses.
std::size_t elementSize(mxClassID c) {
  switch (c) {
    case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
    case mxINT16_CLASS: case mxUINT16_CLASS: case mxCHAR_CLASS: return 2;
    case mxINT8_CLASS: case mxUINT8_CLASS: case mxLOGICAL_CLASS: return 1;
    default: return 0;
  }
}

// The element count: {2, 3, 4} gives 24, and one zero extent makes it 0.
std::size_t product(const std::vector<mwSize>& dims) {
  std::size_t n = 1;
  for (mwSize d : dims) n *= static_cast<std::size_t>(d);
  return n;
}

std::unique_ptr<unsigned char[]> zeroed(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  // The trailing parentheses zero the bytes; without them the contents would be indeterminate.
  return std::unique_ptr<unsigned char[]>(new unsigned char[bytes]());
}

// A new array of zeros holding `stored` elements (all of them, or a sparse array's nzmax).
mxArray* allocate(mxClassID classid, mxComplexity complexity, std::vector<mwSize> dims,
                  std::size_t stored) {
  const std::size_t size = elementSize(classid);
  if (size == 0) return nullptr;
  // The count passed in may have been computed from a negative extent, which wraps when made
  // unsigned, so this check must come before stored is used.
  for (mwSize d : dims)
    if (d < 0) return nullptr;
  auto a = new (std::nothrow) mxArray;
  if (!a) return nullptr;
  a->classid = classid;
  a->complex = complexity == mxCOMPLEX;
  a->dims = std::move(dims);
  a->real = zeroed(stored * size);
  if (a->complex) a->imag = zeroed(stored * size);
  return a;
}

// At least two extents; trailing singleton extents beyond the second are dropped.
mxArray* create(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity complexity) {
  // A count of zero or less starts from an empty list, which the padding turns into 1 x 1. {5}
  // becomes 5 x 1, and {2, 3, 1, 1} becomes 2 x 3.
  std::vector<mwSize> d(dims, dims + (ndim > 0 ? ndim : 0));
  while (d.size() < 2) d.push_back(1);
  while (d.size() > 2 && d.back() == 1) d.pop_back();
  const std::size_t n = product(d);
  return allocate(classid, complexity, std::move(d), n);
}

mxArray* createSparse(mwSize m, mwSize n, mwSize nzmax, mxClassID classid,
                      mxComplexity complexity) {
  if (m < 0 || n < 0) return nullptr;
  // Keeps at least one slot, so a sparse array has non-null data and row indices even when no room
  // was asked for.
  if (nzmax < 1) nzmax = 1;
  mxArray* a = allocate(classid, complexity, {m, n}, static_cast<std::size_t>(nzmax));
  if (!a) return nullptr;
  a->sparse = true;
  a->ir.assign(nzmax, 0);
  // Column j's entries run from jc[j] up to jc[j + 1], hence n + 1 offsets; all zeros means every
  // column starts out empty.
  a->jc.assign(n + 1, 0);
  return a;
}

// What MATLAB accepts as a field name.
bool isFieldName(const char* s) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // An empty string fails here too, because its terminator is not a letter.
  if (!s || !letter(s[0])) return false;
  std::size_t n = 1;
  for (; s[n]; ++n)
    if (!letter(s[n]) && !(s[n] >= '0' && s[n] <= '9') && s[n] != '_') return false;
  return n <= 63;
}

}  // namespace

extern "C" {

mxArray* mxCreateDoubleMatrix_700(mwSize m, mwSize n, mxComplexity complexity) {
  const mwSize dims[2] = {m, n};
  return create(2, dims, mxDOUBLE_CLASS, complexity);
}

mxArray* mxCreateNumericArray_700(mwSize ndim, const mwSize* dims, mxClassID classid,
                                  mxComplexity complexity) {
  // Char and logical arrays have creators of their own, so this one refuses them.
  if (classid == mxCHAR_CLASS || classid == mxLOGICAL_CLASS) return nullptr;
  return create(ndim, dims, classid, complexity);
}

mxArray* mxCreateLogicalArray_700(mwSize ndim, const mwSize* dims) {
  return create(ndim, dims, mxLOGICAL_CLASS, mxREAL);
}

mxArray* mxCreateCharArray_700(mwSize ndim, const mwSize* dims) {
  return create(ndim, dims, mxCHAR_CLASS, mxREAL);
}

mxArray* mxCreateSparse_700(mwSize m, mwSize n, mwSize nzmax, mxComplexity complexity) {
  return createSparse(m, n, nzmax, mxDOUBLE_CLASS, complexity);
}

mxArray* mxCreateSparseLogicalMatrix_700(mwSize m, mwSize n, mwSize nzmax) {
  return createSparse(m, n, nzmax, mxLOGICAL_CLASS, mxREAL);
}

mxArray* mxCreateLogicalMatrix_700(mwSize m, mwSize n) {
  const mwSize dims[2] = {m, n};
  return create(2, dims, mxLOGICAL_CLASS, mxREAL);
}

mxArray* mxCreateDoubleScalar(double value) {
  mxArray* a = mxCreateDoubleMatrix_700(1, 1, mxREAL);
  if (a) *mxGetPr(a) = value;
  return a;
}

mxArray* mxCreateLogicalScalar(bool value) {
  mxArray* a = mxCreateLogicalMatrix_700(1, 1);
  if (a) *mxGetLogicals(a) = value;
  return a;
}

mxArray* mxCreateString(const char* text) {
  if (!text) return nullptr;
  // An empty text gives a 1 x 0 array with a null buffer, which the copy loop never touches.
  const mwSize dims[2] = {1, static_cast<mwSize>(std::strlen(text))};
  mxArray* a = create(2, dims, mxCHAR_CLASS, mxREAL);
  if (!a) return nullptr;
  mxChar* chars = reinterpret_cast<mxChar*>(a->real.get());
  // Going through unsigned char keeps a byte above 127 from being sign-extended: 0xE9 is stored as
  // 233, not 65513.
  for (mwSize k = 0; k < dims[1]; ++k) chars[k] = static_cast<unsigned char>(text[k]);
  return a;
}

// All names are checked before anything is allocated, so a refused call has nothing to free.
mxArray* mxCreateStructMatrix_700(mwSize m, mwSize n, int nfields, const char** fieldnames) {
  if (m < 0 || n < 0 || nfields < 0 || (nfields > 0 && !fieldnames)) return nullptr;
  std::vector<std::string> names;
  for (int k = 0; k < nfields; ++k) {
    if (!isFieldName(fieldnames[k])) return nullptr;
    // Names must be unique, since mxSetField_700 finds its slot by name.
    for (const std::string& earlier : names)
      if (earlier == fieldnames[k]) return nullptr;
    names.emplace_back(fieldnames[k]);
  }
  auto a = new (std::nothrow) mxArray;
  if (!a) return nullptr;
  a->classid = mxSTRUCT_CLASS;
  a->dims = {m, n};
  // Must run before names is moved from, as it needs their number: 2 x 3 with 4 fields makes 24
  // null slots.
  a->fields.assign(static_cast<std::size_t>(m) * n * names.size(), nullptr);
  a->names = std::move(names);
  return a;
}

void mxDestroyArray(mxArray* a) { delete a; }

mxClassID mxGetClassID(const mxArray* a) { return a->classid; }
bool mxIsDouble(const mxArray* a) { return a->classid == mxDOUBLE_CLASS; }
bool mxIsComplex(const mxArray* a) { return a->complex; }
bool mxIsSparse(const mxArray* a) { return a->sparse; }
bool mxIsStruct(const mxArray* a) { return a->classid == mxSTRUCT_CLASS; }
bool mxIsChar(const mxArray* a) { return a->classid == mxCHAR_CLASS; }

mwSize mxGetNumberOfDimensions_700(const mxArray* a) {
  return static_cast<mwSize>(a->dims.size());
}
// The pointer refers to the array's own storage and dies with it.
const mwSize* mxGetDimensions_700(const mxArray* a) { return a->dims.data(); }
size_t mxGetNumberOfElements(const mxArray* a) { return product(a->dims); }
size_t mxGetM(const mxArray* a) { return static_cast<size_t>(a->dims[0]); }
// Extents beyond the second are folded into the columns: 2 x 3 x 4 gives 24 / 2 = 12. The inner
// test avoids dividing by zero rows.
size_t mxGetN(const mxArray* a) { return product(a->dims) / (a->dims[0] ? a->dims[0] : 1); }

// The class is not checked, so a caller has to know that the data is double.
double* mxGetPr(const mxArray* a) { return reinterpret_cast<double*>(a->real.get()); }
double* mxGetPi(const mxArray* a) { return reinterpret_cast<double*>(a->imag.get()); }
void* mxGetData(const mxArray* a) { return a->real.get(); }
void* mxGetImagData(const mxArray* a) { return a->imag.get(); }
// Null for a full array; for a sparse one, writable storage through which the caller fills in the
// indices.
mwIndex* mxGetIr_700(const mxArray* a) {
  return a->sparse ? const_cast<mwIndex*>(a->ir.data()) : nullptr;
}
mwIndex* mxGetJc_700(const mxArray* a) {
  return a->sparse ? const_cast<mwIndex*>(a->jc.data()) : nullptr;
}

mxLogical* mxGetLogicals(const mxArray* a) {
  return a->classid == mxLOGICAL_CLASS ? reinterpret_cast<mxLogical*>(a->real.get()) : nullptr;
}

int mxGetString_700(const mxArray* a, char* buf, mwSize buflen) {
  if (!buf || buflen <= 0) return 1;
  // Terminated before the class check, so a caller that ignores the result still finds a valid,
  // empty string.
  buf[0] = '\0';
  if (a->classid != mxCHAR_CLASS) return 1;
  const std::size_t n = product(a->dims), room = static_cast<std::size_t>(buflen) - 1;
  const mxChar* chars = reinterpret_cast<const mxChar*>(a->real.get());
  std::size_t k = 0;
  // Codes outside ASCII do not fit one plain char and become '?'. With 5 characters and buflen 4,
  // room is 3: three are copied and the result is 1 for truncation.
  for (; k < n && k < room; ++k) buf[k] = chars[k] < 128 ? static_cast<char>(chars[k]) : '?';
  buf[k] = '\0';
  return n <= room ? 0 : 1;
}

int mxGetNumberOfFields(const mxArray* a) { return static_cast<int>(a->names.size()); }

const char* mxGetFieldNameByNumber(const mxArray* a, int n) {
  if (n < 0 || static_cast<std::size_t>(n) >= a->names.size()) return nullptr;
  return a->names[n].c_str();
}

// Returns a borrowed pointer that the struct still owns, or null for an unset field or an index
// out of range. With 3 fields, element 2, field 1 is slot 2 * 3 + 1 = 7.
mxArray* mxGetFieldByNumber_700(const mxArray* a, mwIndex i, int n) {
  const std::size_t nf = a->names.size();
  if (i < 0 || n < 0 || static_cast<std::size_t>(n) >= nf ||
      static_cast<std::size_t>(i) >= product(a->dims))
    return nullptr;
  return a->fields[static_cast<std::size_t>(i) * nf + n];
}

// On a match the struct takes ownership of value. The slot is overwritten without deleting what it
// held, so a caller replacing a value must destroy the old one itself. With an unknown name or a
// bad index nothing is stored and value stays the caller's.
void mxSetField_700(mxArray* a, mwIndex i, const char* name, mxArray* value) {
  const std::size_t nf = a->names.size();
  if (!name || i < 0 || static_cast<std::size_t>(i) >= product(a->dims)) return;
  for (std::size_t n = 0; n < nf; ++n)
    if (a->names[n] == name) a->fields[static_cast<std::size_t>(i) * nf + n] = value;
}

}  // extern "C"
