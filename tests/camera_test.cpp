// A real camera's pixels: undistortion, the recorded pixel through the distortion and its
// Jacobians, the six-point solve and the estimator on pixels, and the cameras they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "camera_scene.h"
#include "dorvak/dorvak.h"
#include "pose/polish_pose.h"
#include "pose/camera_model.h"
#include "dorvak/dorvak_ransac.h"
#include "robust/motion.h"
#include "robust/msac.h"
#include "robust/observations.h"

using namespace camera_scene;
using dorvak_internal::CameraModel;
using dorvak_internal::Motion;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Readout {
  const char* name;
  DorvakReadout readout;
  bool reversed;
};

const Readout kReadouts[] = {
    {"Rows", DorvakReadout::Rows, false},
    {"Columns", DorvakReadout::Columns, false},
    {"RowsReversed", DorvakReadout::Rows, true},
    {"ColumnsReversed", DorvakReadout::Columns, true},
};

void PrintTo(const Readout& r, std::ostream* os) { *os << r.name; }
std::string readoutName(const ::testing::TestParamInfo<Readout>& i) { return i.param.name; }

Setting settingOf(const Readout& r, double degreesPerFrame, double outliers = 0) {
  Setting st;
  st.readout = r.readout;
  st.reversed = r.reversed;
  st.degreesPerFrame = degreesPerFrame;
  st.outlierShare = outliers;
  return st;
}

// The scene's truth in the solver's unit (w and t per 1 / f of a line).
Motion truthMotion(const Scene& sc, const CameraModel& cam, DorvakMotion model) {
  Motion m;
  m.model = DorvakMotion::CameraCentred;
  m.R = sc.R;
  m.C = sc.C;
  m.t = sc.t * cam.focal();
  m.w = sc.w * cam.focal();
  return dorvak_internal::convertMotion(m, model);
}

Motion perturbed(const Motion& m, int j, double h) {
  Motion r = m;
  Eigen::Matrix<double, 15, 1> d = Eigen::Matrix<double, 15, 1>::Zero();
  d(j) = h;
  r.R = dorvak_internal::rotationExp(d.segment<3>(0)) * m.R;
  r.w += d.segment<3>(3);
  r.C += d.segment<3>(6);
  r.t += d.segment<3>(9);
  r.a += d.segment<3>(12);
  return r;
}

class Readouts : public ::testing::TestWithParam<Readout> {};

}  // namespace

// Undistortion inverts the distortion to rounding over the whole image, and the distortion's
// Jacobian is its derivative.
TEST(CameraModel, UndistortionInvertsTheDistortionAndTheJacobianIsItsDerivative) {
  Setting st;
  const CameraModel cam = dorvak_internal::cameraModel(sensor(st));
  // A lens of k3 alone is distorted too.
  DorvakCamera k3Only = sensor(st);
  k3Only.k1 = k3Only.k2 = k3Only.p1 = k3Only.p2 = 0;
  k3Only.k3 = 0.2;
  Eigen::Vector2d n3;
  ASSERT_TRUE(dorvak_internal::cameraModel(k3Only).undistort(Eigen::Vector2d(1279, 719), n3));
  EXPECT_LT((pixelOf(k3Only, n3.homogeneous()) - Eigen::Vector2d(1279, 719)).norm(), 1e-9);
  for (double px : {0.0, 333.0, 652.0, 1279.0})
    for (double py : {0.0, 347.0, 719.0}) {
      const Eigen::Vector2d p(px, py);
      Eigen::Vector2d n;
      ASSERT_TRUE(cam.undistort(p, n));
      EXPECT_LT((cam.pixel(n) - p).norm(), 1e-9) << px << " " << py;
      Eigen::Matrix2d D;
      cam.pixel(n, &D);
      for (int j = 0; j < 2; ++j) {
        const double h = 1e-7;
        const Eigen::Vector2d e = Eigen::Vector2d::Unit(j) * h;
        const Eigen::Vector2d fd = (cam.pixel(n + e) - cam.pixel(n - e)) / (2 * h);
        EXPECT_LT((D.col(j) - fd).norm(), 1e-5 * fd.norm());
      }
    }
}

class Lenses : public ::testing::TestWithParam<Lens> {};

void PrintTo(const Lens& lens, std::ostream* os) { *os << lens.name; }
std::string lensName(const ::testing::TestParamInfo<Lens>& i) { return i.param.name; }

Setting lensSetting(const Lens& lens, double degreesPerFrame = 0, double outliers = 0) {
  Setting st = settingOf(kReadouts[0], degreesPerFrame, outliers);
  st.lens = &lens;
  return st;
}

// Every lens model: undistortion inverts its distortion over the image, corners too, and its
// Jacobian is its derivative, on the axis as well (the fisheye's series there).
TEST_P(Lenses, UndistortionInvertsTheDistortionAndTheJacobianIsItsDerivative) {
  const CameraModel cam = dorvak_internal::cameraModel(sensor(lensSetting(GetParam())));
  for (double px : {0.0, 333.0, 652.0, 652.0 + 1e-6, 1279.0})
    for (double py : {0.0, 347.0, 719.0}) {
      const Eigen::Vector2d p(px, py);
      Eigen::Vector2d n;
      ASSERT_TRUE(cam.undistort(p, n)) << px << " " << py;
      EXPECT_LT((cam.pixel(n) - p).norm(), 1e-9) << px << " " << py;
      Eigen::Matrix2d D;
      cam.pixel(n, &D);
      for (int j = 0; j < 2; ++j) {
        const double h = 1e-6;
        const Eigen::Vector2d e = Eigen::Vector2d::Unit(j) * h;
        const Eigen::Vector2d fd = (cam.pixel(n + e) - cam.pixel(n - e)) / (2 * h);
        EXPECT_LT((D.col(j) - fd).norm(), 1e-6 * fd.norm()) << px << " " << py << " " << j;
      }
    }
}

// Noise-free rolling-shutter pixels through each lens, 25 % outliers at 20 deg/frame: the
// truth and exactly the true inliers. With a line time the pose's rates per second are the
// scene's: w / line time, and the camera centre's velocity -R^T t / line time of its
// camera-centred motion.
TEST_P(Lenses, NoiseFreePixelsGiveTheTruthTheTrueInliersAndTheRates) {
  Scene sc = makeScene(lensSetting(GetParam(), 20, 0.25), 29);
  sc.camera.lineTime = 1.0 / 30 / 720;
  const DorvakPose p = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), sc.camera);
  ASSERT_TRUE(p.ok);
  EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 1e-6);
  std::vector<int> truth;
  for (int k = 0; k < sc.n(); ++k)
    if (sc.inlier[k]) truth.push_back(k);
  EXPECT_EQ(p.inliers, truth);
  const Eigen::Vector3d omega = sc.w / sc.camera.lineTime;
  const Eigen::Vector3d velocity = -sc.R.transpose() * sc.t / sc.camera.lineTime;
  EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.angularVelocity) - omega).norm(),
            1e-6 * omega.norm());
  EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.velocity) - velocity).norm(),
            1e-6 * velocity.norm());
}

INSTANTIATE_TEST_SUITE_P(Camera, Lenses, ::testing::ValuesIn(kLenses), lensName);

// The velocity of each model's pose is the derivative of its camera centre, the point that
// x(s) maps to 0, taken from the model's definition by central differences; without a line
// time both rates are NaN.
TEST(CameraRates, TheVelocityIsTheCameraCentresDerivativeInEveryModel) {
  Scene sc = makeScene(settingOf(kReadouts[0], 20, 0), 31);
  sc.camera.lineTime = 2e-5;
  for (DorvakMotion model :
       {DorvakMotion::Linearised, DorvakMotion::Exact, DorvakMotion::CameraCentred}) {
    DorvakRansacOptions o;
    o.model = model;
    // The centre below is that of a constant motion (the scene's camera turning is not one
    // in the Exact model, where Auto keeps an acceleration).
    o.motionOrder = DorvakMotionOrder::Constant;
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), sc.camera, o);
    ASSERT_TRUE(p.ok);
    const Eigen::Map<const Eigen::Matrix3d> R(p.R);
    const Eigen::Map<const Eigen::Vector3d> C(p.C), t(p.t), w(p.w);
    const auto centre = [&](double s) -> Eigen::Vector3d {
      // x(s) = A(s) R X + b(s) = 0.
      const Eigen::Matrix3d W = dorvak_internal::rotationExp(s * w);
      const Eigen::Vector3d b = C + s * t;
      if (model == DorvakMotion::Linearised) {
        Eigen::Matrix3d Wx;
        Wx << 0, -w(2), w(1), w(2), 0, -w(0), -w(1), w(0), 0;
        return -R.transpose() * (Eigen::Matrix3d::Identity() + s * Wx).inverse() * b;
      }
      if (model == DorvakMotion::Exact) return -R.transpose() * W.transpose() * b;
      return -R.transpose() * b;
    };
    const double h = 1;
    const Eigen::Vector3d fd = (centre(h) - centre(-h)) / (2 * h) / sc.camera.lineTime;
    EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.velocity) - fd).norm(), 1e-6 * fd.norm());
    EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.angularVelocity) - w / sc.camera.lineTime)
                  .norm(),
              1e-12 * w.norm() / sc.camera.lineTime);
  }
  sc.camera.lineTime = kNaN;
  const DorvakPose p = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), sc.camera);
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(std::isnan(p.angularVelocity[0]) && std::isnan(p.velocity[2]));
}

// Beyond where a barrel distortion folds over, a pixel has no unique ray: it is left out and
// counted, never given one.
TEST(CameraModel, PixelsBeyondTheFoldAreLeftOutAndCounted) {
  Setting st;
  DorvakCamera strong = sensor(st);
  strong.k1 = -0.9;
  strong.k2 = strong.p1 = strong.p2 = 0;
  const CameraModel cam = dorvak_internal::cameraModel(strong);
  // distort(r) = r (1 - 0.9 r^2) peaks at r = 0.61, where it is 0.385: a pixel farther out
  // than 385 px from the centre along x has no preimage.
  // Newton from n = d takes 5 steps at 300 px and 6 from 370 px up to the fold.
  Eigen::Vector2d n;
  for (double x : {300.0, 380.0, 384.5}) {
    ASSERT_TRUE(cam.undistort(Eigen::Vector2d(652 + x, 347), n)) << x;
    EXPECT_NEAR(pixelOf(strong, n.homogeneous())(0), 652 + x, 1e-9) << x;
  }
  EXPECT_FALSE(cam.undistort(Eigen::Vector2d(652 + 500, 347), n));
  const Scene sc = makeScene(st, 1);
  std::vector<double> pixels = sc.pixels;
  pixels[0] = 652 + 500;
  pixels[1] = 347;
  const dorvak_internal::ObservationSet set(sc.X.data(), pixels.data(), sc.n(), cam);
  EXPECT_EQ(set.leftOut(), sc.n() - set.view().n);
  EXPECT_GE(set.leftOut(), 1);
  EXPECT_NE(set.original(0), 0);
}

// The recorded pixel is the scene's fixed point, in every model of the same motion and along
// either axis and direction, and its Jacobians (recorded and at a fixed time, with and without
// an angular acceleration) are the derivatives.
TEST_P(Readouts, ProjectionIsTheRecordedPixelAndItsJacobiansAreDerivatives) {
  const Scene sc = makeScene(settingOf(GetParam(), 30), 11);
  const CameraModel cam = dorvak_internal::cameraModel(sc.camera);
  for (DorvakMotion model :
       {DorvakMotion::CameraCentred, DorvakMotion::Exact, DorvakMotion::Linearised})
  for (bool accelerating : {false, true}) {
    Motion m = truthMotion(sc, cam, model);
    // The turn rate changing by about half over the frame, about another axis.
    if (accelerating) m.a = 0.7 * m.w.norm() * Eigen::Vector3d(0.3, -0.8, 0.5).normalized();
    for (int k = 0; k < 10; ++k) {
      const Eigen::Map<const Eigen::Vector3d> X(&sc.X[3 * k]);
      Eigen::Vector2d p;
      dorvak_internal::PoseJacobian J, Jt;
      ASSERT_TRUE(dorvak_internal::projectPoint(m, cam, X, p, &J));
      if (model == DorvakMotion::CameraCentred && !accelerating) {
        EXPECT_LT((p - Eigen::Map<const Eigen::Vector2d>(&sc.pixels[2 * k])).norm(), 1e-9);
      }
      const double s = cam.time(p);
      ASSERT_TRUE(dorvak_internal::projectAtTime(m, cam, X, s, p, &Jt));
      for (int j = 0; j < 15; ++j) {
        const double h = 1e-7;
        Eigen::Vector2d a, b;
        ASSERT_TRUE(dorvak_internal::projectPoint(perturbed(m, j, h), cam, X, a));
        ASSERT_TRUE(dorvak_internal::projectPoint(perturbed(m, j, -h), cam, X, b));
        const Eigen::Vector2d fd = (a - b) / (2 * h);
        EXPECT_LT((J.col(j) - fd).norm(), 1e-5 * (1 + fd.norm())) << k << " " << j;
        ASSERT_TRUE(dorvak_internal::projectAtTime(perturbed(m, j, h), cam, X, s, a));
        ASSERT_TRUE(dorvak_internal::projectAtTime(perturbed(m, j, -h), cam, X, s, b));
        const Eigen::Vector2d ft = (a - b) / (2 * h);
        EXPECT_LT((Jt.col(j) - ft).norm(), 1e-5 * (1 + ft.norm())) << k << " " << j;
      }
    }
  }
}

// Noise-free pixels with 25 % outliers at 0 and 30 deg/frame: the truth to 1e-6 (w times the
// frame's lines), exactly the true inliers, and every inlier reprojected to 1e-6 px by the
// pose alone (it knows its camera and reference line).
TEST_P(Readouts, NoiseFreePixelsGiveTheTruthAndTheTrueInliers) {
  for (double speed : {0.0, 30.0}) {
    const Scene sc = makeScene(settingOf(GetParam(), speed, 0.25), 13);
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), sc.camera);
    ASSERT_TRUE(p.ok) << speed;
    EXPECT_TRUE(p.hasCamera);
    EXPECT_EQ(p.r0, sc.camera.r0);
    EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 1e-6);
    EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.C) - sc.C).norm(), 1e-6);
    EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.w) - sc.w).norm() * sc.camera.lines, 1e-6);
    std::vector<int> truth;
    for (int k = 0; k < sc.n(); ++k)
      if (sc.inlier[k]) truth.push_back(k);
    EXPECT_EQ(p.inliers, truth);
    for (int k : truth) {
      double q[2];
      ASSERT_TRUE(dorvakProject(p, &sc.X[3 * k], q));
      EXPECT_LT(std::hypot(q[0] - sc.pixels[2 * k], q[1] - sc.pixels[2 * k + 1]), 1e-6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Camera, Readouts, ::testing::ValuesIn(kReadouts), readoutName);

// Every sampler scores in pixels through the distortion: noise-free distorted pixels at 30
// deg/frame with 25 % outliers give the truth and exactly the true inliers by six-point
// samples, bands, and rays derotated by the true w given per line (as the pose's w).
TEST(CameraSamplers, EachSamplerFindsTheTruthInPixels) {
  const Scene sc = makeScene(settingOf(kReadouts[0], 30, 0.25), 17);
  std::vector<int> truth;
  for (int k = 0; k < sc.n(); ++k)
    if (sc.inlier[k]) truth.push_back(k);
  const double* known = sc.w.data();
  const struct {
    const char* name;
    DorvakSampler sampler;
    const double* angularVelocity;
  } cases[] = {{"six_point", DorvakSampler::SixPoint, nullptr},
               {"band", DorvakSampler::Band, nullptr},
               {"derotated", DorvakSampler::Auto, known},
               {"derotated_band", DorvakSampler::Band, known}};
  for (const auto& c : cases) {
    DorvakRansacOptions o;
    o.sampler = c.sampler;
    o.angularVelocity = c.angularVelocity;
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), sc.camera, o);
    ASSERT_TRUE(p.ok) << c.name;
    EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 1e-6) << c.name;
    EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.w) - sc.w).norm() * sc.camera.lines, 1e-6)
        << c.name;
    EXPECT_EQ(p.inliers, truth) << c.name;
  }
}

// A point moving along the lines faster than the scan is recorded once (g rises through its
// root): it is projected, at the line where its image lies on that line.
TEST(CameraProjection, APointFasterThanTheScanIsRecorded) {
  Setting st;
  st.distorted = false;
  Scene sc = makeScene(st, 21);
  const CameraModel cam = dorvak_internal::cameraModel(sc.camera);
  Motion m;
  m.model = DorvakMotion::CameraCentred;
  m.R = sc.R;
  m.C = sc.C;
  // A turn about the image x axis at -1.5 rad per solver unit moves an image point along y
  // (the lines) 1.5 times as fast as the scan, and in its direction.
  m.w = -1.5 * Eigen::Vector3d::UnitX();
  int faster = 0, projected = 0;
  for (int k = 0; k < sc.n(); ++k) {
    const Eigen::Map<const Eigen::Vector3d> X(&sc.X[3 * k]);
    Eigen::Vector2d p;
    if (!dorvak_internal::projectPoint(m, cam, X, p)) continue;
    ++projected;
    Eigen::Vector2d q;
    ASSERT_TRUE(dorvak_internal::projectAtTime(m, cam, X, cam.time(p), q));
    EXPECT_LT((q - p).norm(), 1e-9);
    EXPECT_GE(cam.time(p), cam.lo);
    EXPECT_LE(cam.time(p), cam.hi);
    // Where the line of the moving point rises faster than the scan.
    Eigen::Vector2d a, b;
    const double h = 1e-6;
    ASSERT_TRUE(dorvak_internal::projectAtTime(m, cam, X, cam.time(p) + h, a));
    ASSERT_TRUE(dorvak_internal::projectAtTime(m, cam, X, cam.time(p) - h, b));
    faster += (cam.time(a) - cam.time(b)) / (2 * h) > 1;
  }
  EXPECT_GT(projected, sc.n() / 4);
  EXPECT_EQ(faster, projected);
}

// A point whose line crosses the scan more than once within the frame (a fast turn) is imaged
// as often: the projection gives the first recording, and an observation's error the
// recording nearest its own line. The fixtures were found by scanning g over the frame; from
// the second one's tangent Newton's method reaches its last root first.
TEST(CameraProjection, APointImagedSeveralTimesIsProjectedAtItsFirstRecording) {
  Setting st;
  st.distorted = false;
  const CameraModel cam = dorvak_internal::cameraModel(sensor(st));
  const struct {
    double w[3], t[3], X[3];
    std::size_t roots;
  } fixtures[] = {
      {{-0.20647567837481512, -0.35191786466003561, -4.369557559692006},
       {0.75208176817253702, -0.072660138203519034, 1.1434630784647246},
       {-2.4217242325979291, 0.49743836458868618, 6.4964655969124019},
       3},
      {{-1.3535552551771759, -0.71407967694696928, 1.5557143610326571},
       {-0.26035480765408003, -0.58370933730206542, 1.084850458994574},
       {-0.20038801370516224, 0.14489796718852643, 4.3468753425735036},
       2},
  };
  for (const auto& f : fixtures) {
    Motion m;
    m.model = DorvakMotion::CameraCentred;
    m.w = Eigen::Vector3d(f.w);
    m.t = Eigen::Vector3d(f.t);
    const Eigen::Vector3d X(f.X);
    // The roots of g(s) = time(pixel at s) - s, bracketed on a fine grid and bisected.
    const auto g = [&](double s) {
      Eigen::Vector2d p;
      EXPECT_TRUE(dorvak_internal::projectAtTime(m, cam, X, s, p));
      return cam.time(p) - s;
    };
    std::vector<double> roots;
    for (int i = 0; i < 1000; ++i) {
      double a = cam.lo + (cam.hi - cam.lo) * i / 1000;
      double b = cam.lo + (cam.hi - cam.lo) * (i + 1) / 1000;
      if ((g(a) > 0) == (g(b) > 0)) continue;
      for (int k = 0; k < 100; ++k) {
        const double c = 0.5 * (a + b);
        ((g(c) > 0) == (g(a) > 0) ? a : b) = c;
      }
      roots.push_back(0.5 * (a + b));
    }
    ASSERT_EQ(roots.size(), f.roots);
    Eigen::Vector2d p;
    ASSERT_TRUE(dorvak_internal::projectPoint(m, cam, X, p));
    EXPECT_NEAR(cam.time(p), roots[0], 1e-9);
    for (double near : roots) {
      ASSERT_TRUE(dorvak_internal::projectPoint(m, cam, X, p, nullptr, &near));
      EXPECT_NEAR(cam.time(p), near, 1e-9);
    }
  }
}

// The six-point solve on pixels: the truth among the candidates, per line, and every candidate
// a root of the ray/time system to the driver's backward-error bound.
TEST(CameraSixPoint, TheTruthIsAmongTheCandidatesAndEveryOneIsARoot) {
  for (const Readout& r : kReadouts) {
    Setting st = settingOf(r, 20);
    st.points = 6;
    for (std::uint64_t seed = 0; seed < 5; ++seed) {
      const Scene sc = makeScene(st, 31 + seed);
      double C[60], t[60], v[60], w[60];
      // The solver's model is the linearised one: a Linearised truth is its root.
      const CameraModel cam = dorvak_internal::cameraModel(sc.camera);
      const Motion lin = truthMotion(sc, cam, DorvakMotion::Linearised);
      std::vector<double> pixels(12);
      for (int k = 0; k < 6; ++k) {
        Eigen::Vector2d p;
        ASSERT_TRUE(dorvak_internal::projectPoint(
            lin, cam, Eigen::Map<const Eigen::Vector3d>(&sc.X[3 * k]), p));
        pixels[2 * k] = p(0);
        pixels[2 * k + 1] = p(1);
      }
      // With v the linearised rotation about the true R: solve on X pre-rotated by R.
      std::vector<double> Y(18);
      for (int k = 0; k < 6; ++k) {
        const Eigen::Map<const Eigen::Vector3d> X(&sc.X[3 * k]);
        Eigen::Vector3d::Map(&Y[3 * k]) = sc.R * X;
      }
      const int count = dorvak(Y.data(), pixels.data(), sc.camera, C, t, v, w);
      ASSERT_GT(count, 0) << r.name << " " << seed;
      double best = std::numeric_limits<double>::infinity();
      double q[12], s[6];
      for (int k = 0; k < 6; ++k) {
        Eigen::Vector2d n;
        ASSERT_TRUE(cam.undistort(Eigen::Vector2d(pixels[2 * k], pixels[2 * k + 1]), n));
        q[2 * k] = n(0), q[2 * k + 1] = n(1);
        s[k] = cam.time(Eigen::Vector2d(pixels[2 * k], pixels[2 * k + 1]));
      }
      for (int c = 0; c < count; ++c) {
        const Eigen::Map<const Eigen::Vector3d> vc(v + 3 * c), wc(w + 3 * c), Cc(C + 3 * c),
            tc(t + 3 * c);
        const double f = cam.focal(), lines = sc.camera.lines;
        best = std::min(best, vc.norm() + (Cc - lin.C).norm() +
                                  (wc - lin.w / f).norm() * lines + (tc - lin.t / f).norm() * lines);
        double pose[12];
        for (int i = 0; i < 3; ++i)
          pose[i] = vc(i), pose[3 + i] = wc(i) * cam.focal(), pose[6 + i] = Cc(i),
          pose[9 + i] = tc(i) * cam.focal();
        EXPECT_LE(dorvak_internal::backwardErrorOfRays(Y.data(), q, s, pose), 1e-9);
      }
      EXPECT_LT(best, 1e-6) << r.name << " " << seed;
    }
  }
}

// Least squares on pixels from a start off the truth returns it, at the pose's own camera.
TEST(CameraRefine, FromAStartOffTheTruthItReturnsTheTruth) {
  const Scene sc = makeScene(settingOf(kReadouts[0], 20), 41);
  DorvakPose start;
  start.hasCamera = true;
  start.camera = sc.camera;
  start.r0 = sc.camera.r0;
  const Eigen::Matrix3d R = rotation(Eigen::Vector3d(0.003, -0.002, 0.001)) * sc.R;
  Eigen::Map<Eigen::Matrix3d>(start.R) = R;
  Eigen::Map<Eigen::Vector3d>(start.C) = sc.C + Eigen::Vector3d(0.01, 0, -0.01);
  Eigen::Map<Eigen::Vector3d>(start.w) = Eigen::Vector3d::Zero();
  Eigen::Map<Eigen::Vector3d>(start.t) = Eigen::Vector3d::Zero();
  DorvakRansacOptions o;
  o.pixelThreshold = 100;
  const DorvakPose p = dorvakRefine(start, sc.X.data(), sc.pixels.data(), sc.n(), o);
  ASSERT_TRUE(p.ok);
  EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 1e-6);
  EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.w) - sc.w).norm() * sc.camera.lines, 1e-6);
  EXPECT_EQ(p.inliers.size(), static_cast<std::size_t>(sc.n()));
  EXPECT_LT(p.rms, 1e-6);
}

// Cameras and Ks the estimator refuses, each with its reason.
TEST(CameraErrors, BadCamerasAreRefusedWithAReason) {
  const Scene sc = makeScene(Setting{}, 51);
  struct Case {
    const char* name;
    void (*spoil)(DorvakCamera&);
  };
  const Case cases[] = {
      {"fx zero", [](DorvakCamera& c) { c.fx = 0; }},
      {"fy negative", [](DorvakCamera& c) { c.fy = -1000; }},
      {"cx NaN", [](DorvakCamera& c) { c.cx = kNaN; }},
      {"k1 infinite", [](DorvakCamera& c) { c.k1 = INFINITY; }},
      {"unknown readout", [](DorvakCamera& c) { c.readout = static_cast<DorvakReadout>(5); }},
      {"r0 infinite", [](DorvakCamera& c) { c.r0 = INFINITY; }},
      {"lines negative", [](DorvakCamera& c) { c.lines = -1; }},
      {"k6 infinite", [](DorvakCamera& c) { c.k6 = INFINITY; }},
      {"tauY NaN", [](DorvakCamera& c) { c.tauY = kNaN; }},
      {"fisheye with p1", [](DorvakCamera& c) { c.fisheye = true; }},
      {"fisheye with a tilt",
       [](DorvakCamera& c) { c.p1 = c.p2 = 0, c.fisheye = true, c.tauX = 0.1; }},
      {"width negative", [](DorvakCamera& c) { c.width = -1280, c.height = 720; }},
      {"height alone", [](DorvakCamera& c) { c.width = 0, c.height = 720; }},
      {"height not lines", [](DorvakCamera& c) { c.width = 1280, c.height = 721; }},
      {"width not the columns' lines",
       [](DorvakCamera& c) { c.readout = DorvakReadout::Columns, c.width = 1281, c.height = 720; }},
      {"line time zero", [](DorvakCamera& c) { c.lineTime = 0; }},
      {"line time negative", [](DorvakCamera& c) { c.lineTime = -1e-5; }},
      {"line time infinite", [](DorvakCamera& c) { c.lineTime = INFINITY; }},
  };
  for (const Case& c : cases) {
    DorvakCamera camera = sc.camera;
    c.spoil(camera);
    EXPECT_NE(dorvakCameraProblem(camera), nullptr) << c.name;
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), camera);
    EXPECT_FALSE(p.ok) << c.name;
    EXPECT_EQ(p.status, DorvakStatus::InvalidInput) << c.name;
    EXPECT_EQ(p.reason, dorvakCameraProblem(camera)) << c.name;
  }
  EXPECT_EQ(dorvakCameraProblem(sc.camera), nullptr);
  // An image size that agrees with lines, or gives them, and a line time are a camera.
  DorvakCamera sized = sc.camera;
  sized.width = 1280;
  sized.height = 720;
  sized.lineTime = 3e-5;
  EXPECT_EQ(dorvakCameraProblem(sized), nullptr);
  sized.lines = 0;
  EXPECT_EQ(dorvakCameraProblem(sized), nullptr);
  EXPECT_EQ(dorvak_internal::cameraModel(sized).hi, dorvak_internal::cameraModel(sc.camera).hi);

  struct KCase {
    const char* name;
    double K[9];
    int distCount;
  };
  const double dist[15] = {-0.25, 0.08, 1e-3, -5e-4, 0};
  const KCase ks[] = {
      {"lower entry", {1000, 0, 652, 3, 1010, 347, 0, 0, 1}, 4},
      {"skew", {1000, 2, 652, 0, 1010, 347, 0, 0, 1}, 4},
      {"fx negative", {-1000, 0, 652, 0, 1010, 347, 0, 0, 1}, 4},
      {"fy zero", {1000, 0, 652, 0, 0, 347, 0, 0, 1}, 4},
      {"NaN", {1000, 0, kNaN, 0, 1010, 347, 0, 0, 1}, 4},
      {"K33 not 1", {1000, 0, 652, 0, 1010, 347, 0, 0, 2}, 4},
      {"three coefficients", {1000, 0, 652, 0, 1010, 347, 0, 0, 1}, 3},
      {"six coefficients", {1000, 0, 652, 0, 1010, 347, 0, 0, 1}, 6},
      {"fifteen coefficients", {1000, 0, 652, 0, 1010, 347, 0, 0, 1}, 15},
      {"transposed", {1000, 0, 0, 0, 1010, 0, 652, 347, 1}, 4},
  };
  for (const KCase& k : ks) {
    DorvakCamera camera;
    const char* reason = nullptr;
    EXPECT_EQ(dorvakCameraFromK(k.K, dist, k.distCount, camera, &reason),
              DorvakStatus::InvalidInput)
        << k.name;
    EXPECT_NE(reason, nullptr) << k.name;
    if (std::string(k.name) == "transposed")
      EXPECT_NE(std::string(reason).find("looks transposed"), std::string::npos);
  }
  const double nanDist[4] = {kNaN, 0, 0, 0};
  const double K[9] = {1000, 0, 652, 0, 1010, 347, 0, 0, 1};
  DorvakCamera camera;
  EXPECT_EQ(dorvakCameraFromK(K, nanDist, 4, camera), DorvakStatus::InvalidInput);
  ASSERT_EQ(dorvakCameraFromK(K, dist, 5, camera), DorvakStatus::Ok);
  EXPECT_EQ(camera.fy, 1010);
  EXPECT_EQ(camera.cx, 652);
  EXPECT_EQ(camera.p2, -5e-4);
  // Every count OpenCV's standard model has, each coefficient into its field; the fisheye's
  // four into k1-k4.
  const double many[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  for (int count : {8, 12, 14}) {
    ASSERT_EQ(dorvakCameraFromK(K, many, count, camera), DorvakStatus::Ok) << count;
    const double fields[14] = {camera.k1, camera.k2, camera.p1, camera.p2, camera.k3,
                               camera.k4, camera.k5, camera.k6, camera.s1, camera.s2,
                               camera.s3, camera.s4, camera.tauX, camera.tauY};
    for (int k = 0; k < 14; ++k) EXPECT_EQ(fields[k], k < count ? many[k] : 0) << count << k;
    EXPECT_FALSE(camera.fisheye);
  }
  ASSERT_EQ(dorvakFisheyeCameraFromK(K, many, camera), DorvakStatus::Ok);
  EXPECT_TRUE(camera.fisheye);
  EXPECT_EQ(camera.k3, 3);
  EXPECT_EQ(camera.k4, 4);
  EXPECT_EQ(camera.p1, 0);
  const char* reason = nullptr;
  EXPECT_EQ(dorvakFisheyeCameraFromK(K, nullptr, camera, &reason), DorvakStatus::InvalidInput);
  EXPECT_NE(reason, nullptr);
  EXPECT_EQ(dorvakFisheyeCameraFromK(K, nanDist, camera), DorvakStatus::InvalidInput);
}

// A camera's pixel units scaled up with K and the threshold give the same inliers while the
// squared errors stay representable; beyond that the call is refused with its reason, by the
// estimator and the refinement alike (at 1e-300 the squares were 0 and every point an inlier).
// Scaled down, the threshold is under a tenth of a pixel and refused for that first.
TEST(CameraErrors, PixelUnitsFarFromOneWorkOrAreRefused) {
  Setting st;
  st.points = 200;
  st.degreesPerFrame = 10;
  st.noisePx = 0.5;
  st.outlierShare = 0.3;
  const Scene sc = makeScene(st, 3);
  const DorvakPose unscaled = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), sc.camera);
  ASSERT_TRUE(unscaled.ok);
  for (double scale : {1e-100, 1e100, 1e-300, 1e300}) {
    SCOPED_TRACE(scale);
    DorvakCamera camera = sc.camera;
    for (double* v : {&camera.fx, &camera.fy, &camera.cx, &camera.cy, &camera.r0}) *v *= scale;
    camera.lines = 0;  // a count of lines does not scale
    std::vector<double> pixels = sc.pixels;
    for (double& x : pixels) x *= scale;
    DorvakRansacOptions o;
    o.pixelThreshold *= scale;
    const DorvakPose p = dorvakRansac(sc.X.data(), pixels.data(), sc.n(), camera, o);
    DorvakPose start = unscaled;  // its w and t per line of the scaled camera
    start.camera = camera;
    start.r0 = camera.r0;
    for (int i = 0; i < 3; ++i) start.w[i] /= scale, start.t[i] /= scale;
    const DorvakPose refined = dorvakRefine(start, sc.X.data(), pixels.data(), sc.n(), o);
    if (scale > 1 && scale < 1e146) {
      EXPECT_TRUE(p.ok);
      EXPECT_EQ(p.inliers, unscaled.inliers);
      EXPECT_TRUE(refined.ok);
    } else {
      for (const DorvakPose& q : {p, refined}) {
        EXPECT_EQ(q.status, DorvakStatus::InvalidOptions);
        EXPECT_NE(q.reason, nullptr);
        EXPECT_TRUE(q.inliers.empty());
      }
    }
  }
}

// A camera as OpenCV describes it, through dorvakCameraFromK: five coefficients (k3 too), fx
// and fy apart, r0 at cy; the estimator finds the exact pose of its pixels.
TEST(CameraFromK, AnOpenCvCameraGivesTheTruth) {
  Setting st;
  st.degreesPerFrame = 20;
  st.k3 = 0.05;
  st.outlierShare = 0.2;
  const Scene sc = makeScene(st, 23);
  const DorvakCamera& c = sc.camera;
  const double K[9] = {c.fx, 0, c.cx, 0, c.fy, c.cy, 0, 0, 1};
  const double dist[5] = {c.k1, c.k2, c.p1, c.p2, c.k3};
  DorvakCamera camera;
  ASSERT_EQ(dorvakCameraFromK(K, dist, 5, camera), DorvakStatus::Ok);
  EXPECT_EQ(camera.readout, DorvakReadout::Rows);
  EXPECT_FALSE(camera.reversed);
  camera.lines = kHeight;
  const DorvakPose p = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), camera);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.r0, c.cy);
  EXPECT_EQ(p.camera.k3, 0.05);
  EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 1e-6);
  EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.w) - sc.w).norm() * kHeight, 1e-6);
  std::vector<int> truth;
  for (int k = 0; k < sc.n(); ++k)
    if (sc.inlier[k]) truth.push_back(k);
  EXPECT_EQ(p.inliers, truth);
}

// A pixel with no ray (beyond where the lens folds, with k3 = -0.1 just outside the image
// corners) is left out and counted; the others keep their indices in the input, for the
// inliers and for the match scores: with the 20 true matches of 99 scored first, three
// six-point samples find the pose.
TEST(CameraLeftOut, ThePointsAfterALeftOutPixelKeepTheirIndices) {
  Setting st;
  st.degreesPerFrame = 20;
  st.k3 = -0.1;
  st.outlierShare = 0.8;
  Scene sc = makeScene(st, 29);
  sc.pixels[0] = 652 + 3000;
  sc.pixels[1] = 347;
  sc.inlier[0] = false;
  std::vector<int> truth;
  std::vector<double> scores(sc.n(), 0.0);
  for (int k = 0; k < sc.n(); ++k)
    if (sc.inlier[k]) truth.push_back(k), scores[k] = 1;
  DorvakRansacOptions o;
  o.sampler = DorvakSampler::SixPoint;
  o.maxIterations = 3;
  o.matchScores = scores.data();
  DorvakCamera camera = sc.camera;
  const DorvakPose p = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), camera, o);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.leftOut, 1);
  EXPECT_EQ(p.inliers, truth);
  EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 1e-6);
}
