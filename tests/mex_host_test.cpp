// The MATLAB-ABI plug-in (build/linux/dorvak_mex.mexa64) run through our host, one process
// per call: argument checks and their messages, argument classes, storage and shapes, output
// slots, and outputs equal to what dorvak itself returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mex/host_call.h"
#include "dorvak/dorvak.h"
#include "support/model_problem.h"

#if defined(MEX_HOST) && defined(MEX_PLUGIN)

namespace {

using hostcall::Arg;
using hostcall::as;
using hostcall::matrix;
using hostcall::Message;
using hostcall::Result;

// One output the plug-in should give: k is its slot, counted from 1, and values holds rows x cols
// numbers column by column.
struct Output {
  int k, rows, cols;
  std::vector<double> values;
};

Result call(int nlhs, const std::vector<Arg>& args) {
  return hostcall::call(MEX_HOST, MEX_PLUGIN, nlhs, args);
}

// The same problem twice: pr for calling dorvak directly, and X, u and r0 as arguments for the
// host. Tests change copies of the arguments and leave pr as the reference.
struct Fixture {
  model::Problem pr;
  Arg X, u, r0;
};

// The generator starts from seed on each call, so a scene and seed give the same problem every
// time.
Fixture fixture(model::Scene scene, unsigned seed) {
  std::mt19937_64 rng(seed);
  Fixture f{model::draw(rng, scene), {}, {}, {}};
  f.X = matrix(3, 6, f.pr.X);
  f.u = matrix(2, 6, f.pr.u);
  f.r0 = matrix(1, 1, &f.pr.r0);
  return f;
}

// Outputs 1 to 5 as dorvak itself computes them.
std::vector<Output> expected(const double* X, const double* u, double r0) {
  // Three numbers per candidate, so each array has room for 20 candidates.
  double C[60], t[60], v[60], w[60];
  const int n = dorvak(X, u, r0, C, t, v, w);
  std::vector<Output> outs;
  // The plug-in's output order is v, w, t, C, while dorvak fills C, t, v, w. With n = 0 both ends
  // of the range meet and the expected matrix is 3x0.
  for (const double* p : {v, w, t, C}) outs.push_back({0, 3, n, std::vector<double>(p, p + 3 * n)});
  // The fifth output is expected to be 9 x n zeros, one column per candidate.
  outs.push_back({0, 9, n, std::vector<double>(9 * n, 0.0)});
  for (int k = 0; k < 5; ++k) outs[k].k = k + 1;
  return outs;
}

// Compares the first count entries of want with the call's outputs, so one full list of five
// serves for any smaller number of slots.
void expectOutputs(const Result& r, const std::vector<Output>& want, size_t count) {
  EXPECT_EQ(r.error, "");
  // The loop indexes r.outputs up to count, so a wrong size has to end the comparison here.
  ASSERT_EQ(r.outputs.size(), count);
  for (size_t k = 0; k < count; ++k) {
    EXPECT_EQ(r.slots[k], want[k].k);
    EXPECT_EQ(r.outputs[k].cls, "double") << "output " << k + 1;
    EXPECT_EQ(r.outputs[k].rows, want[k].rows) << "output " << k + 1;
    EXPECT_EQ(r.outputs[k].cols, want[k].cols) << "output " << k + 1;
    // Exact equality of doubles with no tolerance: the plug-in has to hand over dorvak's numbers
    // unchanged.
    EXPECT_EQ(r.outputs[k].values, want[k].values) << "output " << k + 1;
  }
}

const Message kNotEnough{"dorvak:notEnoughInputs", "dorvak: not enough input arguments"};
const Message kBadX{"dorvak:badX", "X must be a 3x6 matrix of 3D points"};
const Message kBadU{"dorvak:badU", "u must be a 2x6 matrix of 2D projections"};
// The part after "got" differs by case, such as "an int8 array", so callers pass it whole, article
// included.
Message notDouble(const std::string& name, const std::string& what) {
  return {"dorvak:notRealDouble", name + " must be a real double array, got " + what};
}
const Message kEmptyR0{"dorvak:emptyR0", "r0 must not be empty"};
const Message kTooMany{"dorvak:tooManyOutputs", "too many output arguments"};

// Rows with two faults fix the order of the checks: number of inputs, size of X, size of u,
// classes, empty r0, number of outputs. For example, an int8 X with a 3x6 u must report u's size,
// and an empty r0 with six outputs must report r0.
TEST(MexHost, ArgumentErrorsInOrder) {
  const Fixture f = fixture(model::Scene::General, 1);
  // Xt keeps the 18 values of X and changes just the extents, so nothing but the shape can be
  // refused. u36 has the three rows of X where u needs two.
  const Arg Xt{{6, 3}, f.X.values}, u36{{3, 6}, std::vector<double>(18, 0.1)};
  const Arg empty{{0, 0}, {}}, row0{{1, 0}, {}};
  hostcall::expectErrors(MEX_HOST, MEX_PLUGIN, {
      {"no inputs", 1, {}, kNotEnough},
      {"two inputs", 1, {f.X, f.u}, kNotEnough},
      {"two inputs, six outputs", 6, {f.X, f.u}, kNotEnough},
      {"X transposed, u not looked at", 1, {Xt, as(u36, "char"), f.r0}, kBadX},
      {"X 3x6x0 holds no points", 1, {{{3, 6, 0}, {}}, f.u, f.r0}, kBadX},
      {"X of one row", 1, {{{1, 18}, f.X.values}, f.u, f.r0}, kBadX},
      {"u 3x6", 1, {f.X, u36, f.r0}, kBadU},
      {"u 3x6 before the class of X", 1, {as(f.X, "int8"), u36, f.r0}, kBadU},
      {"X int8", 1, {as(f.X, "int8"), f.u, f.r0}, notDouble("X", "an int8 array")},
      {"X single", 1, {as(f.X, "single"), f.u, f.r0}, notDouble("X", "a single array")},
      {"X sparse", 1, {as(f.X, "double", "real", "sparse"), f.u, f.r0},
       notDouble("X", "a sparse array")},
      {"u complex", 1, {f.X, as(f.u, "double", "complex"), f.r0},
       notDouble("u", "a complex double array")},
      {"u int32", 1, {f.X, as(f.u, "int32"), f.r0}, notDouble("u", "an int32 array")},
      {"r0 logical", 1, {f.X, f.u, as(f.r0, "logical")}, notDouble("r0", "a logical array")},
      {"r0 char", 1, {f.X, f.u, as(f.r0, "char")}, notDouble("r0", "a char array")},
      {"r0 sparse", 1, {f.X, f.u, as(f.r0, "double", "real", "sparse")},
       notDouble("r0", "a sparse array")},
      {"r0 a camera struct", 1, {f.X, f.u, hostcall::structure({{"K", f.r0}})},
       notDouble("r0", "a struct (u are calibrated points; pixels with a camera: dorvak_ransac)")},
      {"r0 empty", 1, {f.X, f.u, empty}, kEmptyR0},
      {"r0 1x0", 1, {f.X, f.u, row0}, kEmptyR0},
      {"r0 empty, six outputs", 6, {f.X, f.u, empty}, kEmptyR0},
      {"six outputs", 6, {f.X, f.u, f.r0}, kTooMany},
  });
}

// The host provides max(1, nlhs) slots; exactly those are filled.
TEST(MexHost, FillsTheRequestedSlotsWithDorvaksCandidates) {
  const model::Scene scenes[] = {model::Scene::General, model::Scene::PlaneX3,
                                 model::Scene::TiltedPlane};
  for (const model::Scene scene : scenes) {
    const Fixture f = fixture(scene, 7);
    const std::vector<Output> want = expected(f.pr.X, f.pr.u, f.pr.r0);
    // With nlhs 0 one output is still expected, as max(1, 0) = 1; 5 is the most the plug-in gives,
    // since six are refused above.
    for (int nlhs : {0, 1, 2, 4, 5}) {
      SCOPED_TRACE("nlhs " + std::to_string(nlhs));
      expectOutputs(call(nlhs, {f.X, f.u, f.r0}), want, std::max(1, nlhs));
    }
  }
}

// Arrays with the right first two extents and more data, a vector r0 and extra inputs pass;
// only the leading elements are read.
TEST(MexHost, ReadsOnlyTheLeadingElements) {
  const Fixture f = fixture(model::Scene::General, 3);
  const std::vector<Output> want = expected(f.pr.X, f.pr.u, f.pr.r0);
  Arg X2 = f.X;
  // A 3x6x2 array needs 36 values, the 18 of X and 18 more. The added 1e6 would change the
  // candidates if they were read.
  X2.dims = {3, 6, 2};
  X2.values.insert(X2.values.end(), 18, 1e6);
  Arg u3 = f.u;
  // 2 x 6 x 1 x 3 = 36 values: the 12 of u followed by 24 that must be ignored.
  u3.dims = {2, 6, 1, 3};
  u3.values.insert(u3.values.end(), 24, -7.0);
  const Arg r0row{{1, 3}, {f.pr.r0, 99, 99}};
  struct Case {
    const char* name;
    std::vector<Arg> args;
  } cases[] = {
      {"X 3x6x2", {X2, f.u, f.r0}},
      {"u 2x6x1x3", {f.X, u3, f.r0}},
      {"r0 1x3", {f.X, f.u, r0row}},
      {"extra inputs", {f.X, f.u, f.r0, as(f.r0, "char"), as(f.X, "double", "real", "sparse")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is held to the candidates of the unpadded problem, all five outputs of them.
    expectOutputs(call(5, c.args), want, 5);
  }
}

// Correspondences with no camera behind them, drawn until dorvak finds no real solution.
TEST(MexHost, NoCandidatesGiveEmptyMatrices) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  double X[18], u[12];
  const double r0 = 0;
  for (int tries = 0;; ++tries) {
    // Ends the search after 500 draws, so a change in dorvak or in the random numbers fails the
    // test instead of looping forever.
    ASSERT_LT(tries, 500) << "no problem without candidates found";
    // Each third number is a depth and gets 6 added, which puts it between 5 and 7, while the
    // other two stay between -1 and 1.
    for (int i = 0; i < 18; ++i) X[i] = U(rng) + (i % 3 == 2 ? 6 : 0);
    for (double& x : u) x = 0.3 * U(rng);
    // The column count of any expected output is dorvak's number of candidates, so the first one
    // is enough to look at.
    if (expected(X, u, r0)[0].cols == 0) break;
  }
  // Empty does not mean 0x0: four outputs must be 3x0 and the fifth 9x0, each still in its slot.
  expectOutputs(call(5, {matrix(3, 6, X), matrix(2, 6, u), matrix(1, 1, &r0)}), expected(X, u, r0),
                5);
}

}  // namespace

#else
// Keeps a visible skipped test in builds where MEX_HOST or MEX_PLUGIN is not defined.
TEST(MexHost, NotBuilt) { GTEST_SKIP() << "the plug-in and its host are not built"; }
#endif
