// Fuzz target: mexFunction of the gateway on arbitrary argument lists, through our stand-in
// libmx and libmex.
//
// Input: [nlhs % 8][nrhs % 6], then per argument
//   [class][flags][ndim % 5][extent % 8 per dimension]
// class indexes kClasses; flags bit 0 complex, bit 1 sparse (2-D double or logical only),
// bit 2 the data from a drawn scene (X, u, r0 by position, double only). What is left of the
// input after the arguments is laid over the data of the others, in order.
//
// Invariants: an error is one of the gateway's messages with its identifier and leaves every
// output slot empty;
// otherwise max(1, nlhs) slots hold real full double matrices 3xN, 3xN, 3xN, 3xN, 9xN in that
// order (N = 0..20, the last all zeros), the first four bitwise dorvak's v, w, t, C of the
// same data, and nothing is written past the slots (an exact heap block, so ASan sees it).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mex.h"
#include "mex/mex_error.h"
#include "pose/dorvak.h"
#include "support/model_problem.h"

namespace {

const mxClassID kClasses[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,   mxUINT8_CLASS,
                              mxINT16_CLASS,  mxINT32_CLASS,  mxINT64_CLASS,  mxUINT64_CLASS,
                              mxLOGICAL_CLASS, mxCHAR_CLASS,  mxCELL_CLASS,   mxDOUBLE_CLASS};

const char* const kMessages[][2] = {
    {"dorvak:notEnoughInputs", "dorvak: not enough input arguments"},
    {"dorvak:badX", "X must be a 3x6 matrix of 3D points"},
    {"dorvak:badU", "u must be a 2x6 matrix of 2D projections"},
    {"dorvak:notRealDouble", "dorvak: X, u and r0 must be real double arrays"},
    {"dorvak:emptyR0", "dorvak: r0 must not be empty"},
    {"dorvak:tooManyOutputs", "dorvak: too many output arguments"},
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Scene {
  double values[3][18];
  Scene() {
    std::mt19937_64 rng(3);
    const model::Problem p = model::draw(rng, model::Scene::General);
    std::memcpy(values[0], p.X, sizeof p.X);
    std::memcpy(values[1], p.u, sizeof p.u);
    values[2][0] = p.r0;
  }
};

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
};

struct Arrays {
  std::vector<mxArray*> all;
  ~Arrays() {
    for (mxArray* a : all) mxDestroyArray(a);
  }
};

std::size_t elementBytes(mxClassID c) {
  switch (c) {
    case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS: case mxINT32_CLASS: return 4;
    case mxINT16_CLASS: case mxCHAR_CLASS: return 2;
    default: return 1;
  }
}

// Sets fromScene when the data came from the scene.
mxArray* makeArgument(Reader& in, int position, const Scene& scene, bool& fromScene) {
  const mxClassID c = kClasses[in.byte() % (sizeof kClasses / sizeof *kClasses)];
  const uint8_t flags = in.byte();
  const int ndim = in.byte() % 5;
  mwSize dims[4] = {1, 1, 1, 1};
  for (int i = 0; i < ndim; ++i) dims[i] = in.byte() % 8;
  const bool numeric = c != mxLOGICAL_CLASS && c != mxCHAR_CLASS;
  const mxComplexity cplx = (flags & 1) && numeric ? mxCOMPLEX : mxREAL;

  if ((flags & 2) && (c == mxDOUBLE_CLASS || c == mxLOGICAL_CLASS)) {
    const mwSize m = dims[0], n = dims[1], nzmax = in.byte() % 8;
    return c == mxLOGICAL_CLASS ? mxCreateSparseLogicalMatrix(m, n, nzmax)
                                : mxCreateSparse(m, n, nzmax, cplx);
  }
  mxArray* a = c == mxLOGICAL_CLASS ? mxCreateLogicalArray(ndim, dims)
               : c == mxCHAR_CLASS  ? mxCreateCharArray(ndim, dims)
                                    : mxCreateNumericArray(ndim, dims, c, cplx);
  if (a && (flags & 4) && c == mxDOUBLE_CLASS && position < 3) {
    const std::size_t n = std::min<std::size_t>(mxGetNumberOfElements(a), 18);
    std::copy_n(scene.values[position], n, mxGetPr(a));
    fromScene = true;
  }
  return a;
}

bool isMessage(const mexhost::Error& e) {
  for (const auto& m : kMessages)
    if (e.identifier() == m[0] && std::string(e.what()) == m[1]) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scene scene;
  Reader in{data, size};
  const int nlhs = in.byte() % 8, nrhs = in.byte() % 6;

  Arrays args;
  bool fromScene[6] = {};
  for (int i = 0; i < nrhs; ++i) {
    mxArray* a = makeArgument(in, i, scene, fromScene[i]);
    if (!a) return 0;  // a class our libmx does not create
    args.all.push_back(a);
  }
  // The rest of the input over the other arguments' data, real parts first.
  for (int i = 0; i < nrhs; ++i) {
    mxArray* a = args.all[i];
    if (fromScene[i]) continue;
    const std::size_t bytes = mxIsSparse(a) ? 0 : mxGetNumberOfElements(a) * elementBytes(mxGetClassID(a));
    for (void* p : {mxGetData(a), mxGetImagData(a)}) {
      if (!p) continue;
      const std::size_t n = std::min(bytes, size - in.at);
      std::memcpy(p, data + in.at, n);
      in.at += n;
    }
  }

  const int slots = std::max(1, nlhs);
  std::unique_ptr<mxArray*[]> plhs(new mxArray*[slots]());
  std::vector<const mxArray*> prhs(args.all.begin(), args.all.end());
  bool failed = false;
  try {
    mexFunction(nlhs, plhs.get(), nrhs, prhs.data());
  } catch (const mexhost::Error& e) {
    failed = true;
    check(isMessage(e));
  }
  Arrays outputs;
  for (int k = 0; k < slots; ++k)
    if (plhs[k]) outputs.all.push_back(plhs[k]);

  if (failed) {
    check(outputs.all.empty());
    return 0;
  }

  double C[60], t[60], v[60], w[60];
  const int n = dorvak(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2])[0], C, t, v, w);
  check(n >= 0 && n <= 20);
  const double* expected[4] = {v, w, t, C};
  for (int k = 0; k < slots; ++k) {
    const mxArray* a = plhs[k];
    check(a != nullptr);
    check(mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a));
    check(mxGetNumberOfDimensions(a) == 2);
    check(mxGetM(a) == (k < 4 ? 3u : 9u) && mxGetN(a) == static_cast<std::size_t>(n));
    const double* p = mxGetPr(a);
    if (k < 4)
      check(n == 0 || std::memcmp(p, expected[k], 3 * n * sizeof(double)) == 0);
    else
      for (int i = 0; i < 9 * n; ++i) check(p[i] == 0 && !std::signbit(p[i]));
  }
  return 0;
}
