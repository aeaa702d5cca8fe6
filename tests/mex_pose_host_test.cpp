// The MATLAB-ABI plug-ins dorvak_project and dorvak_refine run through our host, one process
// per call: their outputs equal what dorvakProject and dorvakRefine return for the same pose,
// points and options, calibrated and through a camera, and the errors of the pose arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mex/host_call.h"
#include "dorvak/dorvak_ransac.h"

#if defined(MEX_HOST) && defined(MEX_PROJECT) && defined(MEX_REFINE)

namespace {

using hostcall::Arg;
using hostcall::matrix;
using hostcall::Message;
using hostcall::Result;
using hostcall::scalar;
using hostcall::string;
using hostcall::structure;

// A turning, moving pose and n points before it; with a camera its w and t are per line.
struct Scene {
  int n;
  DorvakPose pose;
  // Three coordinates per point, point after point, which is also the column order of a 3xn
  // matrix.
  std::vector<double> X;
  std::vector<Arg> where;  // r0, or the camera struct
};

// The seed is fixed, so the calibrated and the camera scene have the same points and differ in the
// units of the motion and in what where holds.
Scene scene(int n, bool withCamera) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  Scene s{n, {}, std::vector<double>(3 * n), {}};
  DorvakPose& p = s.pose;
  const double c = std::cos(0.2), si = std::sin(0.2);
  const double R[9] = {c, si, 0, -si, c, 0, 0, 0, 1};  // column-major
  const double C[3] = {0.2, -0.1, 0.3}, w[3] = {0.3, -0.2, 0.1}, t[3] = {0.05, 0.02, -0.04};
  // With a camera, w and t are scaled to a step of one image line: 0.3 becomes 0.0003, which over
  // 720 lines adds up to 0.216.
  const double perLine = withCamera ? 1e-3 : 1;
  for (int k = 0; k < 9; ++k) p.R[k] = R[k];
  for (int k = 0; k < 3; ++k) p.C[k] = C[k], p.w[k] = w[k] * perLine, p.t[k] = t[k] * perLine;
  p.model = DorvakMotion::Exact;
  for (int k = 0; k < n; ++k)
    s.X[3 * k] = 2 * U(rng), s.X[3 * k + 1] = 2 * U(rng), s.X[3 * k + 2] = 7 + 3 * U(rng);
  // Depths are drawn between 4 and 10, so changing the sign puts point 0 well behind the camera.
  // The projection test relies on it being this point.
  s.X[2] = -s.X[2];  // behind the camera: no projection
  if (withCamera) {
    // The same matrix in two layouts: K column by column for the plug-in, Krows row by row for
    // dorvakCameraFromK. The 652 is therefore at index 6 in one and index 2 in the other; a change
    // to one must be made in both.
    const double K[9] = {1000, 0, 0, 0, 1010, 0, 652, 347, 1}, dist[5] = {-0.25, 0.08, 1e-3, -5e-4, 0};
    const double Krows[9] = {1000, 0, 652, 0, 1010, 347, 0, 0, 1};
    EXPECT_EQ(dorvakCameraFromK(Krows, dist, 5, p.camera), DorvakStatus::Ok);
    p.camera.lines = 720;
    p.hasCamera = true;
    // The struct passed to the plug-in has no r0 field. The expected pose uses 347, the same
    // number as K's entry in row two, column three.
    p.r0 = p.camera.r0 = 347;
    s.where = {structure({{"K", matrix(3, 3, K)}, {"dist", matrix(1, 5, dist)},
                          {"lines", scalar(720)}})};
  } else {
    p.r0 = 0.1;
    s.where = {scalar(0.1)};
  }
  return s;
}

// The four leading arguments shared by dorvak_project and dorvak_refine, in their order: R, C, w,
// t.
std::vector<Arg> poseArgs(const DorvakPose& p) {
  return {matrix(3, 3, p.R), matrix(3, 1, p.C), matrix(3, 1, p.w), matrix(3, 1, p.t)};
}

// The reference for the plug-in's projection: two numbers per point, and a pair of NaN where
// dorvakProject returns false.
std::vector<double> projected(const DorvakPose& pose, const std::vector<double>& X) {
  std::vector<double> u(2 * (X.size() / 3));
  for (size_t k = 0; k < X.size() / 3; ++k)
    if (!dorvakProject(pose, &X[3 * k], &u[2 * k])) u[2 * k] = u[2 * k + 1] = NAN;
  return u;
}

// Bit for bit on this platform; the Windows build's C runtime rounds some functions in its
// own way, so there to rounding.
void expectSame(const std::vector<double>& got, const std::vector<double>& want,
                const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    // NaN compares unequal even to itself, so an expected NaN is tested by kind and skips the
    // numeric comparison.
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << what << " [" << i << "]";
      continue;
    }
#ifdef MEX_OTHER_RUNTIME
    // The bound is absolute near zero and relative for large numbers: an expected 999 allows a
    // difference of 1e-9.
    EXPECT_LE(std::abs(got[i] - want[i]), 1e-12 * (1 + std::abs(want[i]))) << what << " [" << i << "]";
#else
    EXPECT_EQ(got[i], want[i]) << what << " [" << i << "]";
#endif
  }
}

// Each round checks the projection first and then feeds the projected points, partly disturbed, to
// the refinement. The library gets the same inputs as the plug-in, so its result is the reference.
TEST(PoseMexHost, ProjectAndRefineAsTheLibrary) {
  for (bool withCamera : {false, true}) {
    SCOPED_TRACE(withCamera ? "camera" : "calibrated");
    const Scene s = scene(30, withCamera);
    const Arg X = matrix(3, s.n, s.X.data());
    std::vector<Arg> a = poseArgs(s.pose);
    // After the pose come the points, then r0 or the camera struct, then name-value pairs.
    a.push_back(X);
    a.insert(a.end(), s.where.begin(), s.where.end());
    a.insert(a.end(), {string("model"), string("exact")});
    const std::vector<double> u = projected(s.pose, s.X);
    const Result p = hostcall::call(MEX_HOST, MEX_PROJECT, 1, a);
    ASSERT_EQ(p.outputs.size(), 1u) << p.error;
    EXPECT_EQ(p.outputs[0].rows, 2);
    expectSame(p.outputs[0].values, u, "projection");
    // Makes sure the scene really covers a point without a projection, which the NaN branch of
    // expectSame would otherwise never meet.
    ASSERT_TRUE(std::isnan(u[0]));

    // From a start off the pose, the points projected with the first ten moved.
    DorvakPose start = s.pose;
    start.C[0] += 1e-3, start.w[1] *= 1.01;
    std::vector<double> image = u;
    // The NaN pair must go before image is passed on as measured points.
    image[0] = image[1] = 0;  // the point behind the camera: finite, no inlier
    // Entries 2 to 19 are both coordinates of points 1 to 9, which with point 0 makes ten.
    // Calibrated, 0.3 is thirty times the threshold of 1e-2; in pixels it is well inside 4.
    for (int k = 2; k < 20; ++k) image[k] += 0.3;
    DorvakRansacOptions options;
    options.model = DorvakMotion::Exact;
    options.threshold = 1e-2, options.pixelThreshold = 4;
    const DorvakPose want = dorvakRefine(start, s.X.data(), image.data(), s.n, options);
    ASSERT_TRUE(want.ok);
    // The library lists inliers by index from 0, the plug-in returns one logical value per point,
    // so the list is spread out into zeros and ones.
    std::vector<double> mask(s.n, 0.0);
    for (int i : want.inliers) mask[i] = 1;
    std::vector<Arg> b = poseArgs(start);
    b.insert(b.end(), {X, matrix(2, s.n, image.data())});
    b.insert(b.end(), s.where.begin(), s.where.end());
    // With a camera no threshold is passed, though the library side has pixelThreshold 4, so the
    // plug-in has to arrive at the same result without being told.
    b.push_back(withCamera ? structure({{"model", string("exact")}})
                           : structure({{"model", string("exact")}, {"threshold", scalar(1e-2)}}));
    const Result r = hostcall::call(MEX_HOST, MEX_REFINE, 6, b);
    ASSERT_EQ(r.outputs.size(), 6u) << r.error;
    expectSame(r.outputs[0].values, {want.R, want.R + 9}, "R");
    expectSame(r.outputs[1].values, {want.C, want.C + 3}, "C");
    expectSame(r.outputs[2].values, {want.w, want.w + 3}, "w");
    expectSame(r.outputs[3].values, {want.t, want.t + 3}, "t");
    EXPECT_EQ(r.outputs[4].cls, "logical");
    EXPECT_EQ(r.outputs[4].values, mask);
    expectSame(r.outputs[5]["rms"].values, {want.rms}, "rms");
    EXPECT_EQ(r.outputs[5]["ok"].values, std::vector<double>{1});
    EXPECT_EQ(r.outputs[5]["status"].text, "ok");
  }
}

// C stands in for w and t as well, since any real 3-vector passes there. Each row then has one
// argument at fault, or a wrong number of inputs or outputs.
TEST(PoseMexHost, PoseArgumentErrors) {
  const Scene s = scene(10, false);
  const Arg X = matrix(3, s.n, s.X.data()), r0 = scalar(0.1);
  const Arg R = matrix(3, 3, s.pose.R), C = matrix(3, 1, s.pose.C), R32 = matrix(3, 2, s.pose.R);
  const Arg c4{{4, 1}, {0, 0, 0, 0}};
  const Message notEnough{"dorvak:notEnoughInputs", "not enough input arguments"};
  const Message badR{"dorvak:badPose", "R must be a 3x3 real double matrix"};
  const Message badW{"dorvak:badPose", "w must be a real double 3-vector"};
  const Message badX{"dorvak:badX", "X must be a 3xN matrix of 3D points"};
  const Message tooMany{"dorvak:tooManyOutputs", "too many output arguments"};
  // The 2x15 X uses all 30 numbers of the ten points, so its shape is wrong but its data is
  // complete.
  hostcall::expectErrors(MEX_HOST, MEX_PROJECT, {
      {"five inputs", 1, {R, C, C, C, X}, notEnough},
      {"R 3x2", 1, {R32, C, C, C, X, r0}, badR},
      {"R a struct", 1, {structure({}), C, C, C, X, r0}, badR},
      {"w of four", 1, {R, C, c4, C, X, r0}, badW},
      {"X 2xN", 1, {R, C, C, C, matrix(2, 15, s.X.data()), r0}, badX},
      {"two outputs", 2, {R, C, C, C, X, r0}, tooMany},
  });
  // With six inputs the last X sits where u belongs and has the wrong shape, yet the count must be
  // reported first. In the other row u is the first 20 numbers of X, a well-formed 2x10.
  hostcall::expectErrors(MEX_HOST, MEX_REFINE, {
      {"six inputs", 1, {R, C, C, C, X, X}, notEnough},
      {"seven outputs", 7, {R, C, C, C, X, matrix(2, s.n, s.X.data()), r0}, tooMany},
  });
}

}  // namespace

#endif
