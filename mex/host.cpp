// host: runs MEX calls of a plug-in, described on standard input.
//
//   host PLUGIN < calls
//
// Input: `nlhs nrhs`, then for every argument
//   CLASS CPLX STORAGE NDIMS D1 .. Dn VALUES
// CLASS: double single int8 int32 logical char; CPLX: real complex (complex values come as
// re im pairs); STORAGE: full sparse (sparse: double or logical, two extents); VALUES: every
// element in column-major order, zeros included.
// Output: `out K ROWS COLS V1 V2 ...` (%.17g) for every output slot the plug-in filled, or the
// single line `error: MESSAGE` when the call raised an error. Exit status 0 in both cases;
// non-zero only when the host itself fails or the plug-in wrote past its output slots.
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

mxArray* readArgument(std::istream& in) {
  const mxClassID c = classNamed(next<std::string>(in, "CLASS"));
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
    re[k] = next<double>(in, "value");
    if (complex) im[k] = next<double>(in, "imaginary part");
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

void printOutput(int k, const mxArray* a) {
  if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfDimensions(a) != 2)
    fail("output " + std::to_string(k) + " is not a real full double matrix");
  std::printf("out %d %zu %zu", k, mxGetM(a), mxGetN(a));
  const double* p = mxGetPr(a);
  for (std::size_t i = 0; i < mxGetNumberOfElements(a); ++i) std::printf(" %.17g", p[i]);
  std::printf("\n");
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
    try {
      entry(nlhs, lhs.data(), nrhs, args.data());
    } catch (const std::exception& e) {
      std::printf("error: %s\n", e.what());
      for (mxArray* a : lhs) mxDestroyArray(a);
      lhs.assign(slots + kGuardSlots, nullptr);
    } catch (...) {
      fail("the plug-in threw something other than an error");
    }
    for (int k = slots; k < slots + kGuardSlots; ++k)
      if (lhs[k]) {
        std::cerr << "host: the plug-in wrote output slot " << k + 1 << " of " << slots << "\n";
        return 3;
      }
    for (int k = 0; k < slots; ++k)
      if (lhs[k]) printOutput(k + 1, lhs[k]);

    for (mxArray* a : lhs) mxDestroyArray(a);
    for (mxArray* a : rhs) mxDestroyArray(a);
  } while (!(std::cin >> std::ws).eof());
  return 0;
}
