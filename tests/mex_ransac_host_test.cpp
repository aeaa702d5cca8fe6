// The MATLAB-ABI plug-in of the robust estimator (build/linux/dorvak_ransac.mexa64) run
// through our host, one process per call: argument and option checks with their identifiers
// and messages, the options it accepts, output slots and shapes, and outputs equal to what
// dorvakRansac itself returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mex/host_call.h"
#include "dorvak/dorvak_ransac.h"

#if defined(MEX_HOST) && defined(MEX_PLUGIN)

namespace {

using hostcall::Arg;
using hostcall::as;
using hostcall::matrix;
using hostcall::Message;
using hostcall::Result;
using hostcall::scalar;
using hostcall::string;
using hostcall::structure;
using hostcall::Value;

Result call(int nlhs, const std::vector<Arg>& args) {
  return hostcall::call(MEX_HOST, MEX_PLUGIN, nlhs, args);
}

// n points in front of a slowly turning camera at the origin, seen through the linearised
// model (u1 found by fixed-point iteration), the first `wrong` of them replaced by random
// image points.
struct Scene {
  int n;
  std::vector<double> X, u;
  double r0 = 0.05;
};

// Draws the points, finds for each the image point that agrees with its own u1, then overwrites
// the first wrong ones. The same arguments give the same scene.
Scene scene(int n, int wrong, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  Scene s{n, std::vector<double>(3 * n), std::vector<double>(2 * n)};
  // Both are small on purpose of the iteration below: they set how strongly u1 depends on itself.
  const double w[3] = {0.02, -0.03, 0.01}, t[3] = {0.01, 0.0, -0.02};
  for (int k = 0; k < n; ++k) {
    double* x = &s.X[3 * k];
    x[0] = 2 * U(rng), x[1] = 2 * U(rng), x[2] = 7 + 3 * U(rng);
    // Starts from the projection without motion, which is the answer for d = 0.
    double u1 = x[0] / x[2], P[3] = {};
    // The motion at a point depends on u1, which itself depends on the motion. With w and t this
    // small each pass shrinks the error to a few hundredths of what it was, so 50 passes are
    // ample; much larger motion might not converge.
    for (int it = 0; it < 50; ++it) {
      const double d = u1 - s.r0;
      // (I + d [w]x) x + d t
      P[0] = x[0] + d * (w[1] * x[2] - w[2] * x[1]) + d * t[0];
      P[1] = x[1] + d * (w[2] * x[0] - w[0] * x[2]) + d * t[1];
      P[2] = x[2] + d * (w[0] * x[1] - w[1] * x[0]) + d * t[2];
      u1 = P[0] / P[2];
    }
    // P comes from the last pass, so both coordinates belong to the same motion.
    s.u[2 * k] = u1, s.u[2 * k + 1] = P[1] / P[2];
    // A wrong point keeps its X and loses just its image point. The two extra draws also shift the
    // random sequence, so changing wrong changes the later points too.
    if (k < wrong) s.u[2 * k] = 0.3 * U(rng), s.u[2 * k + 1] = 0.3 * U(rng);
  }
  return s;
}

// The three required arguments; tests append a struct, an empty array or name-value pairs.
std::vector<Arg> args(const Scene& s) {
  return {matrix(3, s.n, s.X.data()), matrix(2, s.n, s.u.data()), scalar(s.r0)};
}

// The wording for an option given in a struct, with "opts." before the field. For name-value pairs
// the plug-in leaves that prefix out, so those messages are written in full in the table.
Message badOption(const std::string& field, const std::string& what) {
  return {"dorvak:badOption", "opts." + field + " must be " + what};
}

// Mostly one fault per row, with the rest of the call valid. Two rows fix the order: a bad X is
// reported before a name without value, and a bad seed before a seventh output.
TEST(RansacMexHost, ArgumentErrorsInOrder) {
  const Scene s = scene(10, 0, 1);
  const Arg X = matrix(3, 10, s.X.data()), u = matrix(2, 10, s.u.data()), r0 = scalar(0);
  // u9 takes the first 18 of the 20 numbers, one column short of X. X2 arranges the same 30
  // numbers as two rows.
  const Arg u9 = matrix(2, 9, s.u.data()), X2 = matrix(2, 15, s.X.data());
  Arg X3d = X;
  // Still 30 numbers in three rows, but with a third extent. Unlike the plug-in of the first test
  // file, this one must refuse such an array.
  X3d.dims = {3, 5, 2};
  const Arg empty{{0, 0}, {}}, pair{{1, 2}, {0, 0}};
  const Message notEnough{"dorvak:notEnoughInputs", "not enough input arguments"};
  const Message tooManyIn{"dorvak:tooManyInputs", "too many input arguments"};
  const Message badX{"dorvak:badX", "X must be a 3xN matrix of 3D points"};
  const Message badU{"dorvak:badU", "u must be a 2xN matrix of image points, as many as X has"};
  const Message notDouble{"dorvak:notRealDouble", "X, u and r0 must be real double arrays"};
  const Message badR0{"dorvak:badR0", "r0 must be a scalar"};
  const Message badOpts{"dorvak:badOptions", "opts must be a scalar struct or []"};
  const Message lonePair{"dorvak:badOptions", "name-value pairs need a value after each name"};
  const Message badName{"dorvak:badOptions", "option names must be character vectors"};
  // The message lists the options by name and in order, so adding, renaming or moving one in the
  // plug-in means changing this text too.
  const Message unknown{"dorvak:unknownOption",
                        "unknown option 'Threshold'; the options are threshold, confidence, "
                        "maxIterations, model, preRotation, seed, sampler, angularVelocity, "
                        "angularVelocityUncertainty, matchScores, omegaMax, maxSeconds, "
                        "minInliers, motionOrder, velocity, velocityUncertainty, priorPose, "
                        "priorRotationUncertainty and priorCUncertainty"};
  const Message tooManyOut{"dorvak:tooManyOutputs", "too many output arguments"};
  // Valid data and a struct with one field, so an error can come from that field alone.
  const auto with = [&](const char* field, Arg value) {
    return std::vector<Arg>{X, u, r0, structure({{field, value}})};
  };
  // The same option as a name-value pair, after a valid one.
  const auto asPair = [&](const char* name, Arg value) {
    // The leading seed 3 is valid, so the check has to go on to the second pair to find the fault.
    return std::vector<Arg>{X, u, r0, string("seed"), scalar(3), string(name), value};
  };
  // A struct field that exists but was never given a value, which must be refused like a value of
  // the wrong class.
  Arg null;
  null.cls = "null";
  // Two ways of not being a rotation: twice has orthogonal columns of length 2, mirror has unit
  // columns but determinant -1. A check of orthogonality alone would let mirror through.
  const double twice[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2}, mirror[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  // Column by column, a quarter turn about the third axis. It is a true rotation, so the int8 row
  // fails by class and the 3x3 priorPose by shape.
  const double turned[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  double notQuite[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  // The last diagonal entry becomes 1.0001, so the squared length of that column is off by about
  // 2e-4. This sets a limit on how loose the plug-in's rotation check may be.
  notQuite[8] += 1e-4;

  const Message threshold = badOption("threshold", "a positive real double scalar");
  const Message confidence = badOption("confidence", "a real double scalar from 0 to 1");
  const Message iterations = badOption("maxIterations", "a positive whole number");
  const Message model = badOption("model", "'centred', 'exact' or 'linearised'");
  const Message rotation = badOption("preRotation", "a 3x3 rotation matrix or []");
  const Message seed = badOption("seed", "a whole number from 0 to 2^64 - 1");
  const Message sampler = badOption("sampler", "'auto', 'band' or 'sixPoint'");
  const Message omega = badOption("angularVelocity", "a real 3-vector or []");
  const Message sigma = badOption("angularVelocityUncertainty", "a real double scalar of at least 0");
  const Message scores = badOption("matchScores", "a real vector of N finite scores or []");
  const Message omegaMax = badOption("omegaMax", "a positive real double scalar");
  const Message seconds = badOption("maxSeconds", "a real double scalar of at least 0 (0: no limit)");
  // The upper bound depends on the number of points: with the ten points used here nothing but 12
  // is accepted, so 13 has to fail.
  const Message floor = badOption("minInliers", "a whole number from 12 to N (just 12 for fewer points)");
  const Message order = badOption("motionOrder", "'auto', 'still', 'constant' or 'accelerating'");
  const Message velocity = badOption("velocity", "a real 3-vector or []");
  const Message velocitySigma = badOption("velocityUncertainty", "a real double scalar of at least 0");
  const Message prior = badOption("priorPose", "a real 3x4 matrix [R C] with R a rotation, or []");
  const Message priorSigma =
      badOption("priorRotationUncertainty", "a real double scalar of at least 0");
  // A 3x4 matrix by columns: the first nine numbers are the quarter turn, and the NaN is the
  // second entry of C. The rotation part is valid, so C alone is at fault.
  const double badC[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, NAN, 0};
  // The reverse of badC: C is zero and finite, and the rotation part is scaled by 2.
  const double twicePose[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
  // Each of the two options is valid alone; the error is in their combination, so it needs a
  // message of its own.
  const Message gyroSixPoint{"dorvak:badOption",
                             "opts.angularVelocity needs opts.sampler 'auto' or 'band'"};
  // The NaN comes last in ten: the first nine are finite and fail by their number, all ten have
  // the right number and fail by the NaN. The first three, 1, 2, 3, serve as a valid angular
  // velocity in the sixPoint row.
  const double w3[3] = {0.1, NAN, 0}, ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, NAN};
  // Several values lie just past a limit: 2147483648 is one more than the largest 32-bit int, 2^64
  // one more than the largest seed, and 11 one less than the smallest minInliers. The negative
  // int32 and int8 values check that the sign survives reading an integer class.
  hostcall::expectErrors(MEX_HOST, MEX_PLUGIN, {
      {"no inputs", 1, {}, notEnough},
      {"two inputs", 1, {X, u}, notEnough},
      {"five inputs", 1, {X, u, r0, empty, empty}, tooManyIn},
      {"X 2xN", 1, {X2, u, r0}, badX},
      {"X 3x5x2", 1, {X3d, u, r0}, badX},
      {"X a struct", 1, {structure({}), u, r0}, badX},
      {"u with a column less", 1, {X, u9, r0}, badU},
      {"u 3xN", 1, {X, X, r0}, badU},
      {"X int8", 1, {as(X, "int8"), u, r0}, notDouble},
      {"u complex", 1, {X, as(u, "double", "complex"), r0}, notDouble},
      {"u sparse", 1, {X, as(u, "double", "real", "sparse"), r0}, notDouble},
      {"r0 char", 1, {X, u, as(r0, "char")}, notDouble},
      {"r0 empty", 1, {X, u, empty}, badR0},
      {"r0 1x2", 1, {X, u, pair}, badR0},
      {"opts a number", 1, {X, u, r0, scalar(1)}, badOpts},
      {"a name without value", 1, {X, u, r0, string("threshold")}, lonePair},
      {"an empty char", 1, {X, u, r0, as(empty, "char")}, lonePair},
      {"opts, then a pair", 1, {X, u, r0, structure({}), string("seed"), scalar(1)}, tooManyIn},
      {"a pair's name a number", 1, {X, u, r0, string("seed"), scalar(1), scalar(2), scalar(3)},
       badName},
      {"a pair's name empty", 1,
       {X, u, r0, string("seed"), scalar(1), as(empty, "char"), scalar(3)}, badName},
      {"pair: unknown name", 1, asPair("Threshold", scalar(1e-3)), unknown},
      {"pair: threshold 0", 1, asPair("threshold", scalar(0)),
       {"dorvak:badOption", "threshold must be a positive real double scalar"}},
      {"pair: preRotation scaled", 1, asPair("preRotation", matrix(3, 3, twice)),
       {"dorvak:badOption", "preRotation must be a 3x3 rotation matrix or []"}},
      {"pair: seed 0.5", 1, asPair("seed", scalar(0.5)),
       {"dorvak:badOption", "seed must be a whole number from 0 to 2^64 - 1"}},
      {"option names are case-sensitive", 1, with("Threshold", scalar(1e-3)), unknown},
      {"threshold 0", 1, with("threshold", scalar(0)), threshold},
      {"threshold negative", 1, with("threshold", scalar(-1e-3)), threshold},
      {"threshold NaN", 1, with("threshold", scalar(NAN)), threshold},
      {"threshold Inf", 1, with("threshold", scalar(INFINITY)), threshold},
      {"threshold single", 1, with("threshold", as(scalar(1e-3), "single")), threshold},
      {"threshold a vector", 1, with("threshold", pair), threshold},
      {"threshold unset", 1, with("threshold", null), threshold},
      {"confidence below 0", 1, with("confidence", scalar(-1e-9)), confidence},
      {"confidence above 1", 1, with("confidence", scalar(1.5)), confidence},
      {"confidence NaN", 1, with("confidence", scalar(NAN)), confidence},
      {"confidence a string", 1, with("confidence", string("high")), confidence},
      {"maxIterations 0", 1, with("maxIterations", scalar(0)), iterations},
      {"maxIterations 2.5", 1, with("maxIterations", scalar(2.5)), iterations},
      {"maxIterations 2^31", 1, with("maxIterations", scalar(2147483648.0)), iterations},
      {"maxIterations int32 -1", 1, with("maxIterations", as(scalar(-1), "int32")), iterations},
      {"maxIterations logical", 1, with("maxIterations", as(scalar(1), "logical")), iterations},
      {"model misspelt", 1, with("model", string("centered")), model},
      {"model in capitals", 1, with("model", string("Exact")), model},
      {"model longer than any", 1, with("model", string("linearisedlinearised")), model},
      {"model empty", 1, with("model", as(empty, "char")), model},
      {"model a number", 1, with("model", scalar(1)), model},
      {"preRotation 2x3", 1, with("preRotation", matrix(2, 3, twice)), rotation},
      {"preRotation scaled", 1, with("preRotation", matrix(3, 3, twice)), rotation},
      {"preRotation a reflection", 1, with("preRotation", matrix(3, 3, mirror)), rotation},
      {"preRotation off by 1e-4", 1, with("preRotation", matrix(3, 3, notQuite)), rotation},
      {"preRotation int8", 1, with("preRotation", as(matrix(3, 3, turned), "int8")), rotation},
      {"seed negative", 1, with("seed", scalar(-1)), seed},
      {"seed 0.5", 1, with("seed", scalar(0.5)), seed},
      {"seed 2^64", 1, with("seed", scalar(18446744073709551616.0)), seed},
      {"seed NaN", 1, with("seed", scalar(NAN)), seed},
      {"seed int8 -1", 1, with("seed", as(scalar(-1), "int8")), seed},
      {"sampler misspelt", 1, with("sampler", string("six_point")), sampler},
      {"angularVelocity 1x2", 1, with("angularVelocity", pair), omega},
      {"angularVelocity NaN", 1, with("angularVelocity", matrix(3, 1, w3)), omega},
      {"angularVelocityUncertainty negative", 1,
       with("angularVelocityUncertainty", scalar(-1e-3)), sigma},
      {"matchScores 9 of 10", 1, with("matchScores", matrix(1, 9, ten)), scores},
      {"matchScores NaN", 1, with("matchScores", matrix(1, 10, ten)), scores},
      {"omegaMax 0", 1, with("omegaMax", scalar(0)), omegaMax},
      {"omegaMax Inf", 1, with("omegaMax", scalar(INFINITY)), omegaMax},
      {"maxSeconds negative", 1, with("maxSeconds", scalar(-1)), seconds},
      {"maxSeconds NaN", 1, with("maxSeconds", scalar(NAN)), seconds},
      {"minInliers 11", 1, with("minInliers", scalar(11)), floor},
      {"minInliers 12.5", 1, with("minInliers", scalar(12.5)), floor},
      {"minInliers 13 of 10 points", 1, with("minInliers", scalar(13)), floor},
      {"pair: minInliers 13 of 10 points", 1, asPair("minInliers", scalar(13)),
       {"dorvak:badOption", "minInliers must be a whole number from 12 to N (just 12 for fewer "
                            "points)"}},
      {"motionOrder 'Still'", 1, with("motionOrder", string("Still")), order},
      {"motionOrder 2", 1, with("motionOrder", scalar(2)), order},
      {"velocity 2-vector", 1, with("velocity", matrix(1, 2, twice)), velocity},
      {"velocity NaN", 1, with("velocity", matrix(3, 1, w3)), velocity},
      {"velocityUncertainty negative", 1, with("velocityUncertainty", scalar(-1)), velocitySigma},
      {"priorPose 3x3", 1, with("priorPose", matrix(3, 3, turned)), prior},
      {"priorPose C NaN", 1, with("priorPose", matrix(3, 4, badC)), prior},
      {"priorPose R not a rotation", 1, with("priorPose", matrix(3, 4, twicePose)), prior},
      {"priorRotationUncertainty Inf", 1, with("priorRotationUncertainty", scalar(INFINITY)),
       priorSigma},
      {"pair: priorCUncertainty negative", 1, asPair("priorCUncertainty", scalar(-1)),
       {"dorvak:badOption", "priorCUncertainty must be a real double scalar of at least 0"}},
      {"angularVelocity with sixPoint", 1,
       {X, u, r0, structure({{"sampler", string("sixPoint")}, {"angularVelocity", matrix(3, 1, ten)}})},
       gyroSixPoint},
      {"seven outputs", 7, {X, u, r0}, tooManyOut},
      {"X before opts", 1, {X2, u, r0, string("x")}, badX},
      {"opts before outputs", 7, with("seed", scalar(-1)), seed},
  });
}

// Checks slots, classes and extents, not the numbers, so it holds for calls with and without a
// pose. A failed ASSERT leaves just this function, so callers test the number of outputs again
// before they index into them.
void expectShapes(const Result& r, int n, int slots) {
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.outputs.size(), static_cast<size_t>(slots));
  // Extents of R, C, w, t and the inlier mask. The sixth output is a struct and is checked by its
  // fields.
  const int rows[] = {3, 3, 3, 3, 1}, cols[] = {3, 1, 1, 1, n};
  for (int k = 0; k < slots; ++k) {
    // Slots count from 1 and outputs from 0, so output k must sit in slot k + 1 with no gap.
    EXPECT_EQ(r.slots[k], k + 1);
    const Value& v = r.outputs[k];
    if (k < 5) {
      EXPECT_EQ(v.cls, k < 4 ? "double" : "logical") << "output " << k + 1;
      EXPECT_EQ(v.rows, rows[k]) << "output " << k + 1;
      EXPECT_EQ(v.cols, cols[k]) << "output " << k + 1;
    } else {
      // The field lookups below make sense for a struct alone, so another class ends the check.
      ASSERT_EQ(v.cls, "struct");
      // All thirteen fields are looked up by name below. A new field in the plug-in needs this
      // number raised and a check added.
      ASSERT_EQ(v.fields.size(), 13u);
      for (const char* f : {"iterations", "solverCalls", "rms", "leftOut"}) {
        EXPECT_EQ(v[f].cls, "double") << f;
        EXPECT_EQ(v[f].values.size(), 1u) << f;
      }
      // Column vectors, even when the option of the same name was given as a row.
      for (const char* f : {"angularVelocity", "velocity", "a"}) {
        EXPECT_EQ(v[f].cls, "double") << f;
        EXPECT_EQ(v[f].rows, 3) << f;
        EXPECT_EQ(v[f].cols, 1) << f;
      }
      EXPECT_EQ(v["ok"].cls, "logical");
      EXPECT_EQ(v["ok"].values.size(), 1u);
      EXPECT_EQ(v["status"].cls, "char");
      EXPECT_EQ(v["status"].rows, 1);
      // The text is a single row as long as the string: "ok" is 1x2.
      EXPECT_EQ(v["status"].cols, static_cast<int>(v["status"].text.size()));
      // Only the class is checked, because the text is empty when the estimate succeeds.
      EXPECT_EQ(v["reason"].cls, "char");
      EXPECT_EQ(v["errors"].cls, "double");
      EXPECT_EQ(v["errors"].rows, 1);
      // One error per point, in a row like the mask; with no points it is 1x0.
      EXPECT_EQ(v["errors"].cols, n);
      EXPECT_EQ(v["motionOrder"].cls, "char");
      EXPECT_EQ(v["covariance"].cls, "double");
      // Either form is accepted, empty or 225 numbers; the extents themselves are not checked.
      EXPECT_TRUE(v["covariance"].values.size() == 0 || v["covariance"].values.size() == 225u);
    }
  }
}

// Every option at a valid value, of each accepted class, gives a call that returns.
TEST(RansacMexHost, AcceptsEveryOption) {
  // Twelve right points. The calls must return outputs of the right shape, but need not find a
  // pose, since some options contradict the scene.
  const Scene s = scene(12, 0, 2);
  const double turned[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  // A 3x4 matrix by columns: the quarter turn followed by C = (0.5, 0, 2).
  const double prior[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0.5, 0, 2};
  const Arg empty{{0, 0}, {}};
  // Each set is one call. Among the values are limits that must still pass: confidence 1, and seed
  // 2^53, up to which a double holds every whole number exactly. Vectors come as rows and as
  // columns, and an empty array stands for an option not given. The match scores are simply the
  // first twelve numbers of X.
  const std::vector<std::vector<std::pair<std::string, Arg>>> options = {
      {},
      {{"threshold", scalar(1e-3)}, {"confidence", scalar(0.5)}, {"maxIterations", scalar(3)},
       {"model", string("exact")}, {"preRotation", matrix(3, 3, turned)}, {"seed", scalar(7)}},
      {{"maxIterations", as(scalar(2), "int32")}, {"model", string("linearised")},
       {"preRotation", empty}, {"seed", as(scalar(9), "int8")}},
      {{"model", string("centred")}, {"seed", scalar(9007199254740992.0)},
       {"confidence", scalar(1)}, {"maxIterations", scalar(5)}},
      {{"sampler", string("band")}, {"angularVelocity", matrix(1, 3, turned)},
       {"angularVelocityUncertainty", scalar(0.01)}, {"matchScores", matrix(s.n, 1, s.X.data())},
       {"omegaMax", scalar(2)}, {"maxSeconds", scalar(10)}},
      {{"sampler", string("sixPoint")}, {"angularVelocity", empty}, {"matchScores", empty}},
      {{"motionOrder", string("still")}, {"velocity", matrix(3, 1, turned)},
       {"velocityUncertainty", scalar(0.5)}, {"priorPose", matrix(3, 4, prior)},
       {"priorRotationUncertainty", scalar(0.1)}, {"priorCUncertainty", scalar(1)}},
      {{"motionOrder", string("accelerating")}, {"velocity", empty}, {"priorPose", empty}},
  };
  for (size_t i = 0; i < options.size(); ++i) {
    SCOPED_TRACE("options " + std::to_string(i));
    // Built anew for each set, so no options remain from the one before.
    std::vector<Arg> a = args(s);
    a.push_back(structure(options[i]));
    expectShapes(call(6, a), s.n, 6);
  }
  // An empty array in place of the struct is valid and is not a struct at all, so it cannot be a
  // row of the table.
  std::vector<Arg> a = args(s);
  a.push_back(empty);
  SCOPED_TRACE("opts []");
  expectShapes(call(6, a), s.n, 6);
}

// Name-value pairs set the options as a struct of the same fields does: the same outputs.
TEST(RansacMexHost, NameValuePairsAreTheStruct) {
  const Scene s = scene(30, 6, 5);
  // The identity here, not the quarter turn that has this name in the other tests, so it agrees
  // with the scene, whose camera is not turned.
  const double turned[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The seed comes last; the final check below takes the first four by index and replaces the
  // fifth.
  const std::vector<std::pair<std::string, Arg>> options = {
      {"threshold", scalar(2e-3)}, {"maxIterations", as(scalar(40), "int32")},
      {"model", string("exact")}, {"preRotation", matrix(3, 3, turned)}, {"seed", scalar(5)}};
  std::vector<Arg> byStruct = args(s), byPairs = args(s);
  byStruct.push_back(structure(options));
  // Each option becomes two arguments, the name and then its value, in the order of the struct's
  // fields.
  for (const auto& o : options) byPairs.push_back(string(o.first)), byPairs.push_back(o.second);
  // Two separate processes, so equal outputs also need the estimator to repeat itself exactly for
  // the same seed.
  const Result a = call(6, byStruct), b = call(6, byPairs);
  expectShapes(a, s.n, 6);
  expectShapes(b, s.n, 6);
  // expectShapes cannot end this test when the number of outputs is wrong, and the lines below
  // index all six.
  if (a.outputs.size() != 6 || b.outputs.size() != 6) return;
  // Without a pose the outputs would be NaN, which never compare equal, so this line tells that
  // case from a real difference.
  EXPECT_EQ(a.outputs[5]["ok"].values, std::vector<double>{1});
  // Exact on every platform, as both sides come from the plug-in and no library result is
  // involved.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(a.outputs[k].values, b.outputs[k].values) << k + 1;
  EXPECT_EQ(a.outputs[5]["iterations"].values, b.outputs[5]["iterations"].values);
  // A later value replaces an earlier one.
  byPairs.push_back(string("seed"));
  // The list now has seed 5 and, at its end, seed 6.
  byPairs.push_back(scalar(6));
  const Result c = call(6, byPairs);
  ASSERT_EQ(c.error, "");
  // The struct is rebuilt with seed 6 in place of 5, since it should match what the pairs amount
  // to once the later seed has won.
  byStruct.back() =
      structure({options[0], options[1], options[2], options[3], {"seed", scalar(6)}});
  EXPECT_EQ(c.outputs[0].values, call(1, byStruct).outputs[0].values);
}

// Fewer than six points (none at all included) have no pose: NaN, no inlier, ok false.
TEST(RansacMexHost, TooFewPointsGiveNoPose) {
  // No points at all, with X 3x0 and u 2x0, and five, one less than the six needed. Both are valid
  // calls: the result is a status, not an error.
  for (int n : {0, 5}) {
    SCOPED_TRACE(std::to_string(n) + " points");
    const Scene s = scene(n, 0, 3);
    const Result r = call(6, args(s));
    expectShapes(r, n, 6);
    // Skips to the next size, as the checks below read the sixth output.
    if (r.outputs.size() != 6) continue;
    for (int k = 0; k < 4; ++k)
      for (double x : r.outputs[k].values) EXPECT_TRUE(std::isnan(x)) << "output " << k + 1;
    // The mask keeps one entry per point even without a pose; for n = 0 both sides are empty.
    EXPECT_EQ(r.outputs[4].values, std::vector<double>(n, 0.0));
    EXPECT_EQ(r.outputs[5]["ok"].values, std::vector<double>{0});
    EXPECT_TRUE(std::isnan(r.outputs[5]["rms"].values[0]));
    EXPECT_EQ(r.outputs[5]["status"].text, "invalid input");
  }
}

// Bit for bit from the plug-in of this platform. The Windows build's C runtime rounds some
// functions (cbrt, atan2, ...) in its own way, so there the same pose (the same inliers and
// sample counts) agrees to rounding.
void expectSamePose(const std::vector<double>& got, const std::vector<double>& want,
                    const std::string& what) {
#ifdef MEX_OTHER_RUNTIME
  // The loop runs over got and reads want at the same index, so the sizes must agree first.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_LE(std::abs(got[i] - want[i]), 1e-12 * (1 + std::abs(want[i])))
        << what << " [" << i << "]";
#else
  // Compares length and every number at once. An expected NaN would fail here, so this helper
  // suits calls that found a pose.
  EXPECT_EQ(got, want) << what;
#endif
}

// The host provides max(1, nlhs) slots; exactly those are filled, with what dorvakRansac
// returns for the same data and options.
TEST(RansacMexHost, FillsTheRequestedSlotsWithTheEstimatorsPose) {
  // Ten wrong matches among 40, so the estimator has outliers to reject. The points follow the
  // linearised model, while the estimate below uses the exact one; the motion is small enough that
  // all thirty right points are still expected as inliers.
  const Scene s = scene(40, 10, 4);
  DorvakRansacOptions options;
  // The seed and model set here must be the same as in the struct passed to the plug-in further
  // down, or the two estimates are not comparable.
  options.seed = 11;
  options.model = DorvakMotion::Exact;
  const DorvakPose pose = dorvakRansac(s.X.data(), s.u.data(), s.n, s.r0, options);
  // A pose has to exist, or the comparison would be between NaN values.
  ASSERT_TRUE(pose.ok);
  std::vector<double> mask(s.n, 0.0);
  for (int i : pose.inliers) mask[i] = 1;
  // In slot order. The sixth output is a struct and has no entry here; its fields are compared one
  // by one.
  const std::vector<std::vector<double>> want = {
      {pose.R, pose.R + 9}, {pose.C, pose.C + 3}, {pose.w, pose.w + 3}, {pose.t, pose.t + 3}, mask};

  std::vector<Arg> a = args(s);
  a.push_back(structure({{"seed", scalar(11)}, {"model", string("exact")}}));
  // 0 and 1 both mean one output, 5 ends with the mask, and 6 adds the struct.
  for (int nlhs : {0, 1, 4, 5, 6}) {
    SCOPED_TRACE("nlhs " + std::to_string(nlhs));
    const Result r = call(nlhs, a);
    const int slots = std::max(1, nlhs);
    expectShapes(r, s.n, slots);
    if (r.outputs.size() != static_cast<size_t>(slots)) continue;
    // Stops at five because want has no sixth entry.
    for (int k = 0; k < std::min(slots, 5); ++k)
      expectSamePose(r.outputs[k].values, want[k], "output " + std::to_string(k + 1));
    if (slots == 6) {
      const Value& info = r.outputs[5];
      // The counts are compared exactly on every platform: rounding may change the last digits of
      // a pose but must not change how many samples were drawn.
      EXPECT_EQ(info["iterations"].values[0], pose.iterations);
      EXPECT_EQ(info["solverCalls"].values[0], pose.solverCalls);
      expectSamePose(info["rms"].values, {pose.rms}, "rms");
      EXPECT_EQ(info["ok"].values[0], 1);
      EXPECT_EQ(info["status"].text, "ok");
      // A successful estimate gives no reason and, in the next line, leaves out no point.
      EXPECT_EQ(info["reason"].text, "");
      EXPECT_EQ(info["leftOut"].values[0], 0);
      expectSamePose(info["errors"].values, pose.errors, "errors");
    }
  }
  // The wrong matches are the first ten; the others fit the camera.
  for (int i = 0; i < s.n; ++i) EXPECT_EQ(mask[i], i >= 10 ? 1 : 0) << "point " << i;
}

#ifdef MEX_PENDING_INTERRUPT
// In a host that offers MATLAB's interrupt check, here with Ctrl-C pending throughout, a call
// that runs past the estimator's first poll ends with status interrupted and no pose; in our
// host, which offers no check, the same call runs to its time limit.
TEST(RansacMexHost, PendingInterruptEndsTheCall) {
  // All 500 image points are random, so there is no camera to find and the search does not end
  // early with a good pose.
  const Scene s = scene(500, 500, 5);
  std::vector<Arg> a = args(s);
  // 1e9 is below the 2^31 - 1 limit of maxIterations, so the option is accepted and the iterations
  // will not run out first. The half second ends the call when no interrupt does.
  a.push_back(structure({{"maxIterations", scalar(1e9)}, {"threshold", scalar(1e-6)},
                         {"maxSeconds", scalar(0.5)}}));
  // Put before the host's path, this makes a command that starts the host with the library from
  // pending_interrupt.cpp loaded. The space at the end separates it from the path.
  const std::string preloading = std::string("env LD_PRELOAD=") + MEX_PENDING_INTERRUPT + " ";
  for (bool pending : {true, false}) {
    SCOPED_TRACE(pending ? "interrupt pending" : "no interrupt check");
    const Result r = hostcall::call((pending ? preloading : "") + MEX_HOST, MEX_PLUGIN, 6, a);
    // An interrupted or timed-out call is no error: all six outputs still come back in their usual
    // shapes.
    expectShapes(r, s.n, 6);
    if (r.outputs.size() != 6) continue;
    for (int k = 0; k < 4; ++k)
      for (double x : r.outputs[k].values) EXPECT_TRUE(std::isnan(x)) << "output " << k + 1;
    EXPECT_EQ(r.outputs[5]["ok"].values, std::vector<double>{0});
    // Both runs end without a pose, so the status alone shows which of the two stopped the search.
    EXPECT_EQ(r.outputs[5]["status"].text, pending ? "interrupted" : "time limit reached");
  }
}
#endif

}  // namespace

#else
// Shows up as skipped where the plug-in tests above are left out of the build.
TEST(RansacMexHost, NotBuilt) { GTEST_SKIP() << "the plug-in and its host are not built"; }
#endif
