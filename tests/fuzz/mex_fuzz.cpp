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
// dorvak's own results are kept per data (it keeps no state of its own): most calls that get
// past the checks are on data seen before, and solving twice took half of every execution.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mex.h"
#include "mex/mex_error.h"
#include "mex_arguments.h"
#include "pose/dorvak.h"
#include "support/model_problem.h"

namespace {

using mexfuzz::check;

const char* const kMessages[][2] = {
    {"dorvak:notEnoughInputs", "dorvak: not enough input arguments"},
    {"dorvak:badX", "X must be a 3x6 matrix of 3D points"},
    {"dorvak:badU", "u must be a 2x6 matrix of 2D projections"},
    {"dorvak:notRealDouble", "dorvak: X, u and r0 must be real double arrays"},
    {"dorvak:emptyR0", "dorvak: r0 must not be empty"},
    {"dorvak:tooManyOutputs", "dorvak: too many output arguments"},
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

struct Solved {
  bool used = false;
  double key[31];  // X, u, r0
  int n;
  double C[60], t[60], v[60], w[60];
};

// dorvak on X (18 values), u (12) and r0, remembered by the bits of the data in a table of
// fixed size: an entry made on the heap during an execution looks like a leak to libFuzzer,
// which then runs the input again under the leak checker (a fifth of every execution).
const Solved& solved(const double* X, const double* u, double r0) {
  static Solved known[4096];
  double key[31];
  std::memcpy(key, X, 18 * sizeof(double));
  std::memcpy(key + 18, u, 12 * sizeof(double));
  key[30] = r0;
  const std::string_view bytes(reinterpret_cast<const char*>(key), sizeof key);
  Solved& s = known[std::hash<std::string_view>{}(bytes) % 4096];
  if (!s.used || std::memcmp(s.key, key, sizeof key) != 0) {
    s.used = true;
    std::memcpy(s.key, key, sizeof key);
    s.n = dorvak(X, u, r0, s.C, s.t, s.v, s.w);
  }
  return s;
}

bool isMessage(const std::string& identifier, const std::string& message) {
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

  const mexfuzz::Call c(nlhs, args);
  if (c.failed) {
    check(isMessage(c.identifier, c.message));
    check(c.outputs.all.empty());
    return 0;
  }
  const int slots = c.slots;
  mxArray* const* plhs = c.plhs.get();
  const mxArray* const* prhs = args.all.data();

  const Solved& s = solved(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2])[0]);
  const int n = s.n;
  check(n >= 0 && n <= 20);
  const double* expected[4] = {s.v, s.w, s.t, s.C};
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
