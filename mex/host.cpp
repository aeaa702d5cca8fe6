// host: runs MEX calls of a plug-in, described on standard input.
//
//   host PLUGIN < calls
//
// Input: `nlhs nrhs`, then for every argument one of
//   CLASS CPLX STORAGE NDIMS D1 .. Dn VALUES
//   string TEXT
//   struct ROWS COLS NFIELDS NAME1 .. NAMEk VALUE ...
// CLASS: double single int8 int32 logical char; CPLX: real complex (complex values come as
// re im pairs); STORAGE: full sparse (sparse: double or logical, two extents); VALUES: every
// element in column-major order, zeros included, as strtod reads them (nan and inf too).
// `string` is a 1xK char array of the single word TEXT. A struct is followed by the value of
// every field of every element, element after element (column-major), each written as an
// argument, or `null` for a field left unset.
// Output, for every output slot the plug-in filled (%.17g):
//   out K ROWS COLS V1 V2 ...            a real full double matrix
//   out K logical ROWS COLS V1 V2 ...    a full logical matrix, values 0 or 1
//   out K char ROWS COLS TEXT            a char matrix, its characters in column-major order
//   out K struct ROWS COLS NFIELDS NAME1 .. NAMEk
// a struct being followed by one line `field NAME VALUE` per field of every element, in the
// order of the input, VALUE written as after `out K` (or `null`); or the single line
// `error: MESSAGE`, `error(IDENTIFIER): MESSAGE` when the plug-in gave an identifier, when the
// call raised an error. Exit status 0 in both cases; non-zero only when the host itself fails,
// the plug-in wrote past its output slots, or an output is of another kind.
// Further calls may follow the first; each is run in turn and its lines printed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "dynamic_library.h"
#include "mex.h"
#include "mex_error.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using MexFunction = void (*)(int, mxArray*[], int, const mxArray*[]);

// Unused slots past the ones the plug-in may fill; they must stay null.
constexpr int kGuardSlots = 8;

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "host: " << message << "\n";
  std::exit(2);
}

template <typename T>
T next(std::istream& in, const char* what) {
  T x;
  if (!(in >> x)) fail(std::string("expected ") + what);
  return x;
}

// A number as strtod reads it, so that nan and inf pass too.
double number(std::istream& in, const char* what) {
  const std::string word = next<std::string>(in, what);
  char* end = nullptr;
  const double x = std::strtod(word.c_str(), &end);
  if (word.empty() || *end != '\0') fail(std::string("expected ") + what + ", got " + word);
  return x;
}

template <typename E>
void store(void* data, const std::vector<double>& values) {
  E* p = static_cast<E*>(data);
  for (std::size_t i = 0; i < values.size(); ++i) p[i] = static_cast<E>(values[i]);
}

void storeAs(mxClassID c, void* data, const std::vector<double>& values) {
  if (values.empty()) return;
  switch (c) {
    case mxDOUBLE_CLASS: store<double>(data, values); break;
    case mxSINGLE_CLASS: store<float>(data, values); break;
    case mxINT8_CLASS: store<std::int8_t>(data, values); break;
    case mxINT32_CLASS: store<std::int32_t>(data, values); break;
    case mxCHAR_CLASS: store<mxChar>(data, values); break;
    case mxLOGICAL_CLASS: {
      bool* p = static_cast<bool*>(data);
      for (std::size_t i = 0; i < values.size(); ++i) p[i] = values[i] != 0;
      break;
    }
    default: fail("unsupported class");
  }
}

mxClassID classNamed(const std::string& name) {
  if (name == "double") return mxDOUBLE_CLASS;
  if (name == "single") return mxSINGLE_CLASS;
  if (name == "int8") return mxINT8_CLASS;
  if (name == "int32") return mxINT32_CLASS;
  if (name == "logical") return mxLOGICAL_CLASS;
  if (name == "char") return mxCHAR_CLASS;
  fail("unknown class " + name);
}

// Column-major values into the nonzeros of a sparse array.
mxArray* sparseArray(mxClassID c, bool complex, mwSize m, mwSize n,
                     const std::vector<double>& re, const std::vector<double>& im) {
  std::vector<double> nzRe, nzIm;
  std::vector<mwIndex> rows, starts{0};
  for (mwSize j = 0; j < n; ++j) {
    for (mwSize i = 0; i < m; ++i) {
      const std::size_t k = static_cast<std::size_t>(j) * m + i;
      if (re[k] != 0 || (complex && im[k] != 0)) {
        nzRe.push_back(re[k]);
        if (complex) nzIm.push_back(im[k]);
        rows.push_back(i);
      }
    }
    starts.push_back(static_cast<mwIndex>(rows.size()));
  }
  const mwSize nzmax = static_cast<mwSize>(rows.size());
  mxArray* a = c == mxLOGICAL_CLASS ? mxCreateSparseLogicalMatrix(m, n, nzmax)
                                    : mxCreateSparse(m, n, nzmax, complex ? mxCOMPLEX : mxREAL);
  if (!a) fail("cannot create a sparse array");
  storeAs(c, mxGetData(a), nzRe);
  if (complex) storeAs(c, mxGetImagData(a), nzIm);
  std::copy(rows.begin(), rows.end(), mxGetIr(a));
  std::copy(starts.begin(), starts.end(), mxGetJc(a));
  return a;
}

mxArray* readArgument(std::istream& in, bool inStruct = false);

mxArray* readStruct(std::istream& in) {
  const mwSize m = next<mwSize>(in, "ROWS"), n = next<mwSize>(in, "COLS");
  const int nfields = next<int>(in, "NFIELDS");
  if (m < 0 || n < 0 || nfields < 0) fail("negative struct extent or field count");
  std::vector<std::string> names(nfields);
  std::vector<const char*> pointers;
  for (std::string& name : names) {
    name = next<std::string>(in, "field name");
    pointers.push_back(name.c_str());
  }
  mxArray* a = mxCreateStructMatrix(m, n, nfields, pointers.data());
  if (!a) fail("cannot create a struct array with these field names");
  for (mwIndex i = 0; i < m * n; ++i)
    for (const std::string& name : names) mxSetField(a, i, name.c_str(), readArgument(in, true));
  return a;
}

mxArray* readString(std::istream& in) {
  const std::string text = next<std::string>(in, "TEXT");
  const mwSize dims[2] = {1, static_cast<mwSize>(text.size())};
  mxArray* a = mxCreateCharArray(2, dims);
  if (!a) fail("cannot create a char array");
  std::copy(text.begin(), text.end(), static_cast<mxChar*>(mxGetData(a)));
  return a;
}

mxArray* readArgument(std::istream& in, bool inStruct) {
  const std::string kind = next<std::string>(in, "CLASS");
  if (kind == "struct") return readStruct(in);
  if (kind == "string") return readString(in);
  if (kind == "null") {
    if (!inStruct) fail("null is a field value only");
    return nullptr;
  }
  const mxClassID c = classNamed(kind);
  const std::string cplx = next<std::string>(in, "CPLX");
  const std::string storage = next<std::string>(in, "STORAGE");
  if (cplx != "real" && cplx != "complex") fail("CPLX must be real or complex");
  if (storage != "full" && storage != "sparse") fail("STORAGE must be full or sparse");
  const bool complex = cplx == "complex", sparse = storage == "sparse";
  if (complex && (c == mxLOGICAL_CLASS || c == mxCHAR_CLASS)) fail("no complex " + cplx);

  const int ndims = next<int>(in, "NDIMS");
  if (ndims < 0) fail("negative NDIMS");
  std::vector<mwSize> dims(ndims);
  std::size_t count = 1;
  for (mwSize& d : dims) {
    d = next<mwSize>(in, "extent");
    if (d < 0) fail("negative extent");
    count *= static_cast<std::size_t>(d);
  }
  std::vector<double> re(count), im(complex ? count : 0);
  for (std::size_t k = 0; k < count; ++k) {
    re[k] = number(in, "value");
    if (complex) im[k] = number(in, "imaginary part");
  }

  if (sparse) {
    if (ndims != 2 || (c != mxDOUBLE_CLASS && c != mxLOGICAL_CLASS))
      fail("sparse arrays are two-dimensional double or logical");
    return sparseArray(c, complex, dims[0], dims[1], re, im);
  }
  mxArray* a = c == mxLOGICAL_CLASS ? mxCreateLogicalArray(ndims, dims.data())
               : c == mxCHAR_CLASS  ? mxCreateCharArray(ndims, dims.data())
                                    : mxCreateNumericArray(ndims, dims.data(), c,
                                                           complex ? mxCOMPLEX : mxREAL);
  if (!a) fail("cannot create an array");
  storeAs(c, mxGetData(a), re);
  if (complex) storeAs(c, mxGetImagData(a), im);
  return a;
}

// One output, or the value of a field, after `head`; a struct's fields follow on lines of
// their own.
void printValue(const std::string& head, const mxArray* a) {
  if (!a) {
    std::printf("%s null\n", head.c_str());
    return;
  }
  if (mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfDimensions(a) != 2)
    fail(head + " is not a real full matrix");
  const std::size_t count = mxGetNumberOfElements(a);
  if (mxIsDouble(a)) {
    std::printf("%s %zu %zu", head.c_str(), mxGetM(a), mxGetN(a));
    const double* p = mxGetPr(a);
    for (std::size_t i = 0; i < count; ++i) std::printf(" %.17g", p[i]);
    std::printf("\n");
  } else if (mxGetClassID(a) == mxLOGICAL_CLASS) {
    std::printf("%s logical %zu %zu", head.c_str(), mxGetM(a), mxGetN(a));
    const mxLogical* p = mxGetLogicals(a);
    for (std::size_t i = 0; i < count; ++i) std::printf(" %d", p[i] ? 1 : 0);
    std::printf("\n");
  } else if (mxIsChar(a)) {
    char text[4096];
    if (count >= sizeof text) fail(head + " is too long a char array");
    mxGetString(a, text, sizeof text);
    std::printf("%s char %zu %zu %s\n", head.c_str(), mxGetM(a), mxGetN(a), text);
  } else if (mxIsStruct(a)) {
    const int nfields = mxGetNumberOfFields(a);
    std::printf("%s struct %zu %zu %d", head.c_str(), mxGetM(a), mxGetN(a), nfields);
    for (int f = 0; f < nfields; ++f) std::printf(" %s", mxGetFieldNameByNumber(a, f));
    std::printf("\n");
    for (std::size_t i = 0; i < count; ++i)
      for (int f = 0; f < nfields; ++f)
        printValue(std::string("field ") + mxGetFieldNameByNumber(a, f),
                   mxGetFieldByNumber(a, static_cast<mwIndex>(i), f));
  } else {
    fail(head + " is neither double, logical, char nor struct");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: host PLUGIN < calls");
  std::string error;
  void* lib = mexhost::openLibrary(argv[1], error);
  if (!lib) fail(error);
  const auto entry =
      reinterpret_cast<MexFunction>(mexhost::findSymbol(lib, "mexFunction", "MEX", error));
  if (!entry) fail(error);

#if defined(_WIN32)
  // Text mode would end every line with \r\n; the output is the same bytes as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // One call, then the next while input remains: a process can run a whole batch.
  do {
    const int nlhs = next<int>(std::cin, "nlhs"), nrhs = next<int>(std::cin, "nrhs");
    if (nlhs < 0 || nrhs < 0) fail("negative nlhs or nrhs");
    std::vector<mxArray*> rhs;
    for (int i = 0; i < nrhs; ++i) rhs.push_back(readArgument(std::cin));

    // As in MATLAB, there is one output slot even when no output is requested.
    const int slots = nlhs > 0 ? nlhs : 1;
    std::vector<mxArray*> lhs(slots + kGuardSlots, nullptr);
    std::vector<const mxArray*> args(rhs.begin(), rhs.end());
    bool failed = false;
    std::string identifier, message;
    try {
      entry(nlhs, lhs.data(), nrhs, args.data());
    } catch (const mexhost::Error& e) {
      failed = true, identifier = e.identifier(), message = e.what();
    } catch (const std::exception& e) {  // e.g. an allocation that failed
      failed = true, message = e.what();
    } catch (...) {
      fail("the plug-in threw something other than an error");
    }
    if (failed) {
      if (identifier.empty())
        std::printf("error: %s\n", message.c_str());
      else
        std::printf("error(%s): %s\n", identifier.c_str(), message.c_str());
      for (mxArray* a : lhs) mxDestroyArray(a);
      lhs.assign(slots + kGuardSlots, nullptr);
    }
    for (int k = slots; k < slots + kGuardSlots; ++k)
      if (lhs[k]) {
        std::cerr << "host: the plug-in wrote output slot " << k + 1 << " of " << slots << "\n";
        return 3;
      }
    for (int k = 0; k < slots; ++k)
      if (lhs[k]) printValue("out " + std::to_string(k + 1), lhs[k]);

    for (mxArray* a : lhs) mxDestroyArray(a);
    for (mxArray* a : rhs) mxDestroyArray(a);
  } while (!(std::cin >> std::ws).eof());
  return 0;
}
