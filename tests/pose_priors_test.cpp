// Priors in the estimator's fits (held values, weighted terms, the prior pose as a hypothesis)
// and the pose's covariance.
#include "robust/pose_priors.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dorvak/dorvak_ransac.h"
#include "ransac_scene.h"
#include "robust/estimation_frame.h"
#include "robust/motion.h"

using namespace dorvak_internal;
using namespace ransac_scene;

namespace {

using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix3d;
using Cov = Eigen::Matrix<double, 15, 15>;

DorvakPose estimate(const Scene& sc, const DorvakRansacOptions& o) {
  return dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o);
}

Vec3 vec(const double* p) { return Eigen::Map<const Vec3>(p); }
Mat3 rot(const DorvakPose& p) { return Eigen::Map<const Mat3>(p.R); }
Cov covariance(const DorvakPose& p) { return Eigen::Map<const Cov>(p.covariance.data()); }

// The truth of a scene as a pose of the estimator (r0 = 0, calibrated).
DorvakPose truthPose(const Scene& sc, DorvakMotion model) {
  DorvakPose p;
  p.ok = true;
  p.model = model;
  Eigen::Map<Mat3>(p.R) = sc.R;
  Eigen::Map<Vec3>(p.C) = sc.C;
  Eigen::Map<Vec3>(p.t) = sc.t;
  Eigen::Map<Vec3>(p.w) = sc.w;
  p.r0 = sc.r0;
  return p;
}

// The pose's parameters' error against the scene, in the public order (d, C, w, t).
Eigen::Matrix<double, 12, 1> error(const DorvakPose& p, const Scene& sc) {
  Eigen::Matrix<double, 12, 1> e;
  const Eigen::AngleAxisd d(sc.R * rot(p).transpose());
  e.head<3>() = d.angle() * d.axis();
  e.segment<3>(3) = sc.C - vec(p.C);
  e.segment<3>(6) = sc.w - vec(p.w);
  e.segment<3>(9) = sc.t - vec(p.t);
  return e;
}

Setting turning(double degrees, int points, double outliers, double noisePx = 1) {
  Setting st;
  st.truth = Truth::CameraTurning;
  st.degreesPerFrame = degrees;
  st.points = points;
  st.outlierShare = outliers;
  st.noisePx = noisePx;
  return st;
}

Motion stepped(const Motion& m, int j, double h) {
  Motion r = m;
  Vec3 d = Vec3::Zero();
  d(j % 3) = h;
  switch (j / 3) {
    case 0:
      r.R = rotationExp(d) * m.R;
      break;
    case 1:
      r.w += d;
      break;
    case 2:
      r.C += d;
      break;
    default:
      r.t += d;
  }
  return r;
}

}  // namespace

// The prior terms and holds see the frame's motion through the values the caller gets back
// (fromFrame, then per line): their Jacobian against differences of those, in every model, in
// a centred and scaled frame with a focal length.
TEST(PosePriors, PublicJacobianIsThatOfTheReturnedPose) {
  EstimationFrame f;
  f.centre = Vec3(0.3, -1.2, 2.0);
  f.scale = 0.25;
  const double focal = 3;
  for (DorvakMotion model :
       {DorvakMotion::Linearised, DorvakMotion::Exact, DorvakMotion::CameraCentred}) {
    Motion m;
    m.model = model;
    m.R = rotationExp(Vec3(0.4, -0.7, 1.1));
    m.C = Vec3(0.2, 0.5, 1.7);
    m.w = Vec3(0.3, -0.2, 0.4);
    m.t = Vec3(-0.1, 0.05, 0.2);
    const PosePriors priors(DorvakRansacOptions{}, f, focal, model, 1);
    const Eigen::MatrixXd Q = priors.publicJacobian(m, 12);
    const auto values = [&](const Motion& x) {
      const Motion w = fromFrame(x, f);
      Eigen::Matrix<double, 12, 1> v;
      const Eigen::AngleAxisd d(x.R * m.R.transpose());
      v << d.angle() * d.axis(), w.C, w.w / focal, w.t / focal;
      return v;
    };
    const double h = 1e-6;
    for (int j = 0; j < 12; ++j) {
      const Eigen::Matrix<double, 12, 1> diff =
          (values(stepped(m, j, h)) - values(stepped(m, j, -h))) / (2 * h);
      EXPECT_LT((diff - Q.col(j)).norm(), 1e-7)
          << "model " << static_cast<int>(model) << ", parameter " << j;
    }
  }
}

// A prior with uncertainty 0 holds its value exactly in the pose returned, in each model; the
// rest of the pose still fits, and the covariance has no variance along what is held. The
// centre held with R free is the case where holding is not fixing a frame parameter (the
// world's C depends on R in the centred frame), t of a Linearised pose likewise (on w and R).
TEST(PosePriors, UncertaintyZeroHoldsTheValue) {
  struct Case {
    const char* name;
    bool w, t, pose;
    double rotationSigma;
    int heldBlocks[3];  // public blocks that must be held, -1 past the end
  };
  const Case cases[] = {
      {"w", true, false, false, 0, {2, -1, -1}},
      {"t", false, true, false, 0, {3, -1, -1}},
      {"wAndT", true, true, false, 0, {2, 3, -1}},
      {"pose", false, false, true, 0, {0, 1, -1}},
      {"centreOnly", false, false, true, 1e-2, {1, -1, -1}},
  };
  const std::pair<Truth, DorvakMotion> models[] = {
      {Truth::Linearised, DorvakMotion::Linearised},
      {Truth::CameraTurning, DorvakMotion::CameraCentred},
      {Truth::WorldTurning, DorvakMotion::Exact}};
  for (const auto& [truth, model] : models)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " model " + std::to_string(static_cast<int>(model)));
      Setting st = turning(15, 200, 0.3);
      st.truth = truth;
      const Scene sc = makeScene(st, 11);
      // The held values are the truth's, rounded: nothing fitted comes out that exact.
      const Vec3 w = (sc.w * 1e4).array().round() / 1e4, t = (sc.t * 1e4).array().round() / 1e4;
      Eigen::Matrix<double, 3, 4> pose;
      pose << sc.R, (sc.C * 1e3).array().round() / 1e3;
      DorvakRansacOptions o;
      o.model = model;
      if (c.w) o.angularVelocity = w.data();
      if (c.t) o.velocity = t.data();
      if (c.pose) {
        o.priorPose = pose.data();
        o.priorRotationUncertainty = c.rotationSigma;
      }
      const DorvakPose p = estimate(sc, o);
      ASSERT_TRUE(p.ok);
      EXPECT_LT(rotationErrorDeg(rot(p), sc), 0.1);
      const double wOff = (vec(p.w) - w).norm(), tOff = (vec(p.t) - t).norm(),
                   cOff = (vec(p.C) - pose.col(3)).norm(), rOff = (rot(p) - sc.R).norm();
      EXPECT_TRUE(!c.w || wOff < 1e-12 * w.norm()) << wOff;
      EXPECT_TRUE(!c.t || tOff < 1e-12 * t.norm()) << tOff;
      EXPECT_TRUE(!c.pose || cOff < 1e-12 * pose.col(3).norm()) << cOff;
      EXPECT_TRUE(!c.pose || c.rotationSigma > 0 || rOff < 1e-12) << rOff;
      ASSERT_EQ(p.covariance.size(), 225u);
      const Cov cov = covariance(p);
      for (int b : c.heldBlocks) {
        if (b < 0) break;
        EXPECT_EQ(cov.middleRows<3>(3 * b).cwiseAbs().maxCoeff(), 0) << "block " << b;
        EXPECT_EQ(cov.middleCols<3>(3 * b).cwiseAbs().maxCoeff(), 0) << "block " << b;
      }
      EXPECT_GT(cov.diagonal().maxCoeff(), 0);
    }
}

// A prior with an uncertainty pulls its value by its weight: a gyroscope 2 deg/frame off the
// truth, or a velocity 0.05 per frame off, wins when it is sure and loses to the points when
// it is not, in the estimator and in dorvakRefine.
TEST(PosePriors, UncertaintyWeighsThePriorAgainstThePoints) {
  const Scene sc = makeScene(turning(15, 200, 0.3), 5);
  const Vec3 wOff = sc.w + 2 * kPi / 180 / kFrame * Vec3(0, 1, 0);
  const Vec3 tOff = sc.t + 0.05 / kFrame * Vec3(1, 0, 0);
  for (bool refine : {false, true})
    for (bool onW : {true, false}) {
      SCOPED_TRACE(std::string(refine ? "refine " : "ransac ") + (onW ? "w" : "t"));
      const Vec3 truth = onW ? sc.w : sc.t, prior = onW ? wOff : tOff;
      for (double sigma : {1e-7, 1e3}) {
        DorvakRansacOptions o;
        if (onW) {
          o.angularVelocity = prior.data();
          o.angularVelocityUncertainty = sigma;
        } else {
          o.velocity = prior.data();
          o.velocityUncertainty = sigma;
        }
        const DorvakPose p =
            refine ? dorvakRefine(truthPose(sc, o.model), sc.X.data(), sc.u.data(), sc.n(), o)
                   : estimate(sc, o);
        ASSERT_TRUE(p.ok);
        const Vec3 got = onW ? vec(p.w) : vec(p.t);
        const double off = (prior - truth).norm();
        if (sigma < 1)
          EXPECT_LT((got - prior).norm(), 0.01 * off);
        else
          EXPECT_LT((got - truth).norm(), 0.2 * off);
      }
    }
}

// The prior pose is a hypothesis of its own: one sample finds nothing at 85 % outliers (a camera
// turning slowly, so that the prior pose without w explains more than a band); with the last
// frame's pose, a degree and a few pixels' worth of C off (17 px at the image's edge, four
// thresholds), and its uncertainty, it is found; a prior pose far off loses to the samples.
TEST(PosePriors, PriorPoseIsTheFirstHypothesis) {
  const Scene sc = makeScene(turning(2, 300, 0.85), 3);
  DorvakRansacOptions o;
  o.maxIterations = 1;
  const DorvakPose none = estimate(sc, o);
  EXPECT_FALSE(none.ok && rotationErrorDeg(rot(none), sc) < 1);
  const Mat3 near = rotationExp(Vec3(0, 1 * kPi / 180, 0)) * sc.R;
  Eigen::Matrix<double, 3, 4> pose;
  pose << near, sc.C + Vec3(0.02, 0, 0);
  o.priorPose = pose.data();
  o.priorRotationUncertainty = 0.02;
  o.priorCUncertainty = 0.05;
  const DorvakPose found = estimate(sc, o);
  ASSERT_TRUE(found.ok);
  EXPECT_LT(rotationErrorDeg(rot(found), sc), 0.1);
  // 40 deg off, uncertain: the search replaces it.
  const Scene easy = makeScene(turning(10, 300, 0.5), 3);
  pose << rotationExp(Vec3(0.7, 0, 0)) * easy.R, easy.C;
  o.maxIterations = 10000;
  o.priorRotationUncertainty = 10;
  o.priorCUncertainty = 100;
  const DorvakPose replaced = estimate(easy, o);
  ASSERT_TRUE(replaced.ok);
  EXPECT_LT(rotationErrorDeg(rot(replaced), easy), 0.2);
}

// A gyroscope reading 0 +- 0 on cameras that do not turn: w is exactly 0 in every stage, so
// the pose comes back with w = 0, and every scene the call without it solves (within 1 deg) is
// solved with it: at 70 % outliers, on a camera at rest before a building corner, and on few
// points of a camera translating fast (its derotated rays still move over the rows: the band
// sampler's narrow threshold lost half of those).
TEST(PosePriors, GyroscopeZeroLosesNoScene) {
  struct Case {
    const char* name;
    int points;
    double outliers, speed;
    bool corner;
  };
  const Case cases[] = {{"moving", 400, 0.7, 0.1, false},
                        {"corner", 400, 0.7, 0, true},
                        {"fastFewPoints", 20, 0.3, 0.5, false}};
  const Vec3 zero = Vec3::Zero();
  for (const Case& c : cases)
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      Setting st = turning(0, c.points, c.outliers);
      st.speedPerFrame = c.speed;
      Scene sc = makeScene(st, seed);
      if (c.corner) placeOnCorner(sc, 1, seed);
      DorvakRansacOptions o;
      o.seed = seed;
      const DorvakPose plain = estimate(sc, o);
      o.angularVelocity = zero.data();
      const DorvakPose held = estimate(sc, o);
      if (!plain.ok || !(rotationErrorDeg(rot(plain), sc) < 1)) continue;
      ASSERT_TRUE(held.ok);
      EXPECT_EQ(vec(held.w).norm(), 0);
      EXPECT_LT(rotationErrorDeg(rot(held), sc), 1);
    }
}

// The covariance of a well-determined scene: symmetric, positive semi-definite, of the size of
// the errors it predicts (the variances within a factor of two of those over 60 noise draws of
// one scene), a block 0; inliers fewer than the parameters need: NaN; no pose: none.
TEST(PoseCovariance, PredictsTheErrorsOverNoise) {
  const Scene clean = makeScene(turning(15, 150, 0, 0), 21);
  std::mt19937_64 rng(4);
  std::normal_distribution<double> noise(0, 1.0 / kFocal);
  const int draws = 60;
  Eigen::Matrix<double, 12, 12> empirical = Eigen::Matrix<double, 12, 12>::Zero(),
                                predicted = Eigen::Matrix<double, 12, 12>::Zero();
  for (int k = 0; k < draws; ++k) {
    Scene sc = clean;
    for (double& u : sc.u) u += noise(rng);
    const DorvakPose p = dorvakRefine(truthPose(sc, DorvakMotion::CameraCentred), sc.X.data(),
                                      sc.u.data(), sc.n(), DorvakRansacOptions{});
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.covariance.size(), 225u);
    const Cov cov = covariance(p);
    ASSERT_TRUE(cov.allFinite());
    EXPECT_LT((cov - cov.transpose()).norm(), 1e-12 * cov.norm());
    EXPECT_EQ(cov.bottomRows<3>().norm() + cov.rightCols<3>().norm(), 0);
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 12, 12>> eig(
        cov.topLeftCorner<12, 12>());
    EXPECT_GE(eig.eigenvalues().minCoeff(), -1e-12 * eig.eigenvalues().maxCoeff());
    const Eigen::Matrix<double, 12, 1> e = error(p, sc);
    empirical += e * e.transpose() / draws;
    predicted += cov.topLeftCorner<12, 12>() / draws;
  }
  for (int i = 0; i < 12; ++i) {
    const double ratio = empirical(i, i) / predicted(i, i);
    EXPECT_GT(ratio, 0.5) << "parameter " << i;
    EXPECT_LT(ratio, 2.0) << "parameter " << i;
  }
  // Six points, twelve parameters: no estimate of the noise.
  const DorvakPose six = dorvakRefine(truthPose(clean, DorvakMotion::CameraCentred), clean.X.data(),
                                      clean.u.data(), 6, DorvakRansacOptions{});
  ASSERT_TRUE(six.ok);
  ASSERT_EQ(six.covariance.size(), 225u);
  for (double v : six.covariance) EXPECT_TRUE(std::isnan(v));
  const Scene junk = makeScene(turning(15, 50, 1), 2);
  const DorvakPose nothing = estimate(junk, DorvakRansacOptions{});
  ASSERT_FALSE(nothing.ok);
  EXPECT_TRUE(nothing.covariance.empty());
}

// Where the data do not determine a direction the variance along it is infinite, never a
// finite guess, and no entry is NaN: points on one world line leave the turn of the camera
// about that line free. A board determines the pose, but its rolling-shutter parameters far
// less than a scene in depth does.
TEST(PoseCovariance, UndeterminedDirectionsAreInfinite) {
  Scene sc = makeScene(turning(10, 40, 0, 0.5), 8);
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> along(-1, 1);
  const Vec3 a = sc.R.transpose() * (Vec3(0, 0, 7) - sc.C), dir(0.3, 1, 0.2);
  Scene line = sc;
  int kept = 0;
  for (int k = 0; k < 200 && kept < 30; ++k) {
    const Vec3 X = a + along(rng) * dir;
    Eigen::Vector2d u;
    if (!observe(sc, Truth::CameraTurning, X, u)) continue;
    Eigen::Map<Vec3>(&line.X[3 * kept]) = X;
    Eigen::Map<Eigen::Vector2d>(&line.u[2 * kept]) =
        u + 0.5 / kFocal * Eigen::Vector2d(along(rng), along(rng));
    ++kept;
  }
  ASSERT_GE(kept, 20);
  const DorvakPose p = dorvakRefine(truthPose(line, DorvakMotion::CameraCentred), line.X.data(),
                                    line.u.data(), kept, DorvakRansacOptions{});
  ASSERT_TRUE(p.ok);
  const Cov cov = covariance(p);
  for (double v : p.covariance) EXPECT_FALSE(std::isnan(v));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isinf(cov(i, i))) << "parameter " << i;

  Setting st = turning(10, 200, 0, 1);
  const Scene depth = makeScene(st, 9);
  st.planar = true;
  const Scene board = makeScene(st, 9);
  const auto sdOfW = [](const Scene& s) {
    const DorvakPose q = estimate(s, DorvakRansacOptions{});
    EXPECT_TRUE(q.ok);
    return std::sqrt(covariance(q).block<3, 3>(6, 6).trace());
  };
  EXPECT_GT(sdOfW(board), 3 * sdOfW(depth));
}

// Bad priors are refused by dorvakRefine as by the estimator, also beside an option out of
// range that it does not read (which is no reason to refuse it).
TEST(PosePriors, RefineRefusesABadPrior) {
  const Scene sc = makeScene(turning(10, 50, 0), 1);
  DorvakRansacOptions o;
  o.maxIterations = 0;
  EXPECT_TRUE(dorvakRefine(truthPose(sc, o.model), sc.X.data(), sc.u.data(), sc.n(), o).ok);
  o.velocityUncertainty = -1;
  const DorvakPose p = dorvakRefine(truthPose(sc, o.model), sc.X.data(), sc.u.data(), sc.n(), o);
  EXPECT_EQ(p.status, DorvakStatus::InvalidOptions);
}

// With a camera the priors and the covariance are per line, as the pose's w and t: the same
// scene as pixels (f = 1000 px, lines along x) holds w given per line, and its covariance of w
// is the calibrated call's over f^2.
TEST(PosePriors, WithACameraPerLine) {
  const Scene sc = makeScene(turning(15, 200, 0.3), 12);
  DorvakCamera cam;
  cam.fx = cam.fy = kFocal;
  cam.cx = 360;
  cam.cy = 640;
  cam.readout = DorvakReadout::Columns;
  cam.r0 = 360;
  cam.lines = 720;
  std::vector<double> px(sc.u.size());
  for (int k = 0; k < sc.n(); ++k) {
    px[2 * k] = kFocal * sc.u[2 * k] + cam.cx;
    px[2 * k + 1] = kFocal * sc.u[2 * k + 1] + cam.cy;
  }
  const Vec3 wLine = sc.w / kFocal;
  DorvakRansacOptions o;
  const DorvakPose calibrated = estimate(sc, o);
  const DorvakPose plain = dorvakRansac(sc.X.data(), px.data(), sc.n(), cam, o);
  o.angularVelocity = wLine.data();
  const DorvakPose held = dorvakRansac(sc.X.data(), px.data(), sc.n(), cam, o);
  ASSERT_TRUE(calibrated.ok && plain.ok && held.ok);
  EXPECT_LT((vec(held.w) - wLine).norm(), 1e-12 * wLine.norm());
  EXPECT_LT(rotationErrorDeg(rot(held), sc), 0.1);
  const double ratio = covariance(plain).block<3, 3>(6, 6).trace() /
                       covariance(calibrated).block<3, 3>(6, 6).trace();
  EXPECT_NEAR(ratio * kFocal * kFocal, 1, 0.1);
}
