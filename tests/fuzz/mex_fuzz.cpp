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
// order (N = 0..20, the last all zeros), the first four bitwise the v, w, t, C of the one call
// of dorvak the gateway made, on X, u and r0 as given; nothing is written past the slots (an
// exact heap block, so ASan sees it).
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
#include "mex_arguments.h"
#include "support/model_problem.h"

namespace {

using mexfuzz::check;

const char* const kMessages[][2] = {
    {"dorvak:notEnoughInputs", "dorvak: not enough input arguments"},
    {"dorvak:badX", "X must be a 3x6 matrix of 3D points"},
    {"dorvak:badU", "u must be a 2x6 matrix of 2D projections"},
    {"dorvak:emptyR0", "r0 must not be empty"},
    {"dorvak:tooManyOutputs", "too many output arguments"},
};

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

// Sets fromScene when the data came from the scene (flags bit 2: X, u, r0 by position).
mxArray* makeArgument(mexfuzz::Reader& in, int position, const Scene& scene, bool& fromScene) {
  uint8_t flags = 0;
  mxArray* a = mexfuzz::makeArray(in, flags);
  if (a && (flags & 4) && mxIsDouble(a) && !mxIsSparse(a) && position < 3) {
    const std::size_t n = std::min<std::size_t>(mxGetNumberOfElements(a), 18);
    std::copy_n(scene.values[position], n, mxGetPr(a));
    fromScene = true;
  }
  return a;
}

// The gateway's calls of dorvak, seen through the linker (tests/fuzz/CMakeLists.txt links this
// target with --wrap of dorvak's symbol): the data each was given and what it returned, so
// that the comparison needs no second solve of the same data.
struct Seen {
  int calls = 0;
  double X[18], u[12], r0;
  int n;
  double C[60], t[60], v[60], w[60];
} seen;

}  // namespace

extern "C" int __real__Z6dorvakPKdS0_dRA60_dS2_S2_S2_(const double* X, const double* u,
                                                      double r0, double (&C)[60],
                                                      double (&t)[60], double (&v)[60],
                                                      double (&w)[60]);
extern "C" int __wrap__Z6dorvakPKdS0_dRA60_dS2_S2_S2_(const double* X, const double* u,
                                                      double r0, double (&C)[60],
                                                      double (&t)[60], double (&v)[60],
                                                      double (&w)[60]) {
  ++seen.calls;
  std::memcpy(seen.X, X, sizeof seen.X);
  std::memcpy(seen.u, u, sizeof seen.u);
  seen.r0 = r0;
  seen.n = __real__Z6dorvakPKdS0_dRA60_dS2_S2_S2_(X, u, r0, C, t, v, w);
  std::memcpy(seen.C, C, sizeof seen.C);
  std::memcpy(seen.t, t, sizeof seen.t);
  std::memcpy(seen.v, v, sizeof seen.v);
  std::memcpy(seen.w, w, sizeof seen.w);
  return seen.n;
}

namespace {

// A class error names the argument and what it is.
bool isMessage(const std::string& identifier, const std::string& message) {
  if (identifier == "dorvak:notRealDouble") {
    for (const char* name : {"X", "u", "r0"})
      if (message.rfind(std::string(name) + " must be a real double array, got a", 0) == 0)
        return true;
    return false;
  }
  for (const auto& m : kMessages)
    if (identifier == m[0] && message == m[1]) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scene scene;
  mexfuzz::Reader in{data, size};
  const int nlhs = in.byte() % 8, nrhs = in.byte() % 6;

  mexfuzz::Arrays args;
  std::vector<mxArray*> rest;  // the arguments whose data comes from the input
  for (int i = 0; i < nrhs; ++i) {
    bool fromScene = false;
    mxArray* a = makeArgument(in, i, scene, fromScene);
    if (!a) return 0;  // a class our libmx does not create
    args.all.push_back(a);
    if (!fromScene) rest.push_back(a);
  }
  mexfuzz::fill(in, rest);

  seen.calls = 0;
  const mexfuzz::Call c(nlhs, args);
  if (c.failed) {
    check(isMessage(c.identifier, c.message));
    check(c.outputs.all.empty());
    return 0;
  }
  const int slots = c.slots;
  mxArray* const* plhs = c.plhs.get();
  const mxArray* const* prhs = args.all.data();

  // dorvak ran once, on the caller's data as they stand.
  check(seen.calls == 1);
  check(std::memcmp(seen.X, mxGetPr(prhs[0]), sizeof seen.X) == 0 &&
        std::memcmp(seen.u, mxGetPr(prhs[1]), sizeof seen.u) == 0 &&
        std::memcmp(&seen.r0, mxGetPr(prhs[2]), sizeof seen.r0) == 0);
  const int n = seen.n;
  check(n >= 0 && n <= 20);
  const double* expected[4] = {seen.v, seen.w, seen.t, seen.C};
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
