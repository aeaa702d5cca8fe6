// The robust estimator: its projections against the scene's fixed-point rows, its Jacobians
// against differences, and dorvakRansac / dorvakRefine / dorvakProject end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "ransac_scene.h"
#include "dorvak/dorvak_ransac.h"
#include "robust/global_shutter_pose.h"
#include "robust/hypothesis_pose.h"
#include "robust/levenberg_marquardt.h"
#include "robust/motion.h"
#include "robust/msac.h"
#include "robust/observed_line_fit.h"
#include "robust/observations.h"
#include "robust/refinement.h"
#include "robust/search_tuning.h"
#include "robust/stop_check.h"

using namespace dorvak_internal;

using namespace ransac_scene;

namespace {

struct ModelCase {
  const char* name;
  Truth truth;
  DorvakMotion model;
};

const ModelCase kModels[] = {
    {"Linearised", Truth::Linearised, DorvakMotion::Linearised},
    {"Exact", Truth::WorldTurning, DorvakMotion::Exact},
    {"CameraCentred", Truth::CameraTurning, DorvakMotion::CameraCentred},
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class Models : public ::testing::TestWithParam<ModelCase> {};
std::string caseName(const ::testing::TestParamInfo<ModelCase>& i) { return i.param.name; }

CameraModel calibrated(double r0) {
  CameraModel c;
  c.r0 = r0;
  return c;
}

Motion truthMotion(const Scene& sc, DorvakMotion model) {
  Motion m;
  m.model = model;
  m.R = sc.R;
  m.C = sc.C;
  m.t = sc.t;
  m.w = sc.w;
  return m;
}

Setting fastCamera(Truth truth, double outliers = 0, double noisePx = 0) {
  Setting st;
  st.truth = truth;
  st.degreesPerFrame = 30;
  st.outlierShare = outliers;
  st.noisePx = noisePx;
  return st;
}

}  // namespace

// The estimator's rows (closed form or Newton) are the fixed points the scene solves for.
TEST_P(Models, ProjectionIsTheFixedPointRow) {
  const Scene sc = makeScene(fastCamera(GetParam().truth), 11);
  const Motion m = truthMotion(sc, GetParam().model);
  for (int k = 0; k < sc.n(); ++k) {
    Eigen::Vector2d p;
    ASSERT_TRUE(
        projectPoint(m, calibrated(sc.r0), Eigen::Map<const Eigen::Vector3d>(&sc.X[3 * k]), p));
    EXPECT_NEAR(p(0), sc.u[2 * k], 1e-12) << k;
    EXPECT_NEAR(p(1), sc.u[2 * k + 1], 1e-12) << k;
  }
}

// With and without an angular acceleration (a about another axis than w, changing the turn
// rate by about half over the frame).
TEST_P(Models, JacobianMatchesCentralDifferences) {
  Scene sc = makeScene(fastCamera(GetParam().truth), 12);
  sc.r0 = 0.1;  // off the image centre, so that r0 enters the row equation
  for (bool accelerating : {false, true}) {
    Motion m = truthMotion(sc, GetParam().model);
    if (accelerating) m.a = 0.7 * m.w.norm() * Eigen::Vector3d(0.3, -0.8, 0.5).normalized();
    for (int k = 0; k < 10; ++k) {
      const Eigen::Map<const Eigen::Vector3d> X(&sc.X[3 * k]);
      Eigen::Vector2d p;
      PoseJacobian J;
      ASSERT_TRUE(projectPoint(m, calibrated(sc.r0), X, p, &J));
      for (int j = 0; j < 15; ++j) {
        const double h = 1e-6;
        Eigen::Vector2d plus, minus;
        Motion a = m, b = m;
        Eigen::Matrix<double, 15, 1> d = Eigen::Matrix<double, 15, 1>::Zero();
        d(j) = h;
        for (auto* mm : {&a, &b}) {
          const double sgn = mm == &a ? 1 : -1;
          mm->R = rotationExp(sgn * d.segment<3>(0)) * m.R;
          mm->w += sgn * d.segment<3>(3);
          mm->C += sgn * d.segment<3>(6);
          mm->t += sgn * d.segment<3>(9);
          mm->a += sgn * d.segment<3>(12);
        }
        ASSERT_TRUE(projectPoint(a, calibrated(sc.r0), X, plus));
        ASSERT_TRUE(projectPoint(b, calibrated(sc.r0), X, minus));
        const Eigen::Vector2d fd = (plus - minus) / (2 * h);
        EXPECT_NEAR(J(0, j), fd(0), 1e-6 * (1 + std::abs(fd(0))))
            << "point " << k << " param " << j << " accelerating " << accelerating;
        EXPECT_NEAR(J(1, j), fd(1), 1e-6 * (1 + std::abs(fd(1))))
            << "point " << k << " param " << j << " accelerating " << accelerating;
      }
    }
  }
}

// Noise-free data of each model with 30 % outliers: the truth and exactly the true inliers.
TEST_P(Models, NoiseFreeDataGivesTheTruthAndTheTrueInliers) {
  const Scene sc = makeScene(fastCamera(GetParam().truth, 0.3), 13);
  DorvakRansacOptions o;
  o.model = GetParam().model;
  const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.model, GetParam().model);
  const Eigen::Map<const Eigen::Matrix3d> R(p.R);
  EXPECT_LT((R - sc.R).norm(), 1e-6);
  EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.C) - sc.C).norm(), 1e-6);
  EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.w) - sc.w).norm(), 1e-6);
  EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.t) - sc.t).norm(), 1e-6);
  std::vector<int> truth;
  for (int k = 0; k < sc.n(); ++k)
    if (sc.inlier[k]) truth.push_back(k);
  EXPECT_EQ(p.inliers, truth);
  EXPECT_LT(p.rms, 1e-9);
  // Every point of the estimate projects where dorvakProject says.
  double q[2];
  ASSERT_TRUE(dorvakProject(p, &sc.X[3 * truth[0]], q));
  EXPECT_NEAR(q[0], sc.u[2 * truth[0]], 1e-9);
  EXPECT_NEAR(q[1], sc.u[2 * truth[0] + 1], 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Robust, Models, ::testing::ValuesIn(kModels), caseName);

TEST(DorvakRansac, NoOutliersStopsAfterOneSample) {
  const Scene sc = makeScene(fastCamera(Truth::CameraTurning), 21);
  const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.iterations, 1);
  EXPECT_EQ(p.solverCalls, 1);
  EXPECT_EQ(static_cast<int>(p.inliers.size()), sc.n());
}

// The design's hardest motion with noise and outliers: few samples, all true inliers found.
TEST(DorvakRansac, CameraTurningFastIsRecovered) {
  for (std::uint64_t seed = 30; seed < 35; ++seed) {
    const Scene sc = makeScene(fastCamera(Truth::CameraTurning, 0.5, 1.0), seed);
    DorvakRansacOptions o;
    o.seed = seed;
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o);
    ASSERT_TRUE(p.ok) << seed;
    int found = 0, inliers = 0;
    for (int k = 0; k < sc.n(); ++k) inliers += sc.inlier[k];
    for (int k : p.inliers) found += sc.inlier[k];
    EXPECT_GE(found, 0.99 * inliers) << seed;
    const Eigen::Map<const Eigen::Matrix3d> R(p.R);
    const Eigen::Map<const Eigen::Vector3d> C(p.C);
    EXPECT_LT(rotationErrorDeg(R, sc), 0.3) << seed;
    EXPECT_LT(centreError(R, C, sc), 0.01) << seed;
    EXPECT_LE(p.solverCalls, 1000) << seed;
  }
}

TEST(DorvakRansac, SameSeedSameResult) {
  const Scene sc = makeScene(fastCamera(Truth::CameraTurning, 0.5, 1.0), 41);
  DorvakRansacOptions o;
  o.seed = 7;
  const DorvakPose a = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o);
  const DorvakPose b = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.inliers, b.inliers);
  EXPECT_EQ(a.iterations, b.iterations);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(a.R[k], b.R[k]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a.C[k], b.C[k]);
}

// A given pre-rotation replaces the per-sample global-shutter pose.
TEST(DorvakRansac, GivenPreRotation) {
  const Scene sc = makeScene(fastCamera(Truth::CameraTurning, 0.25), 51);
  DorvakRansacOptions o;
  o.preRotation = sc.R.data();
  const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o);
  ASSERT_TRUE(p.ok);
  EXPECT_LT((Eigen::Map<const Eigen::Matrix3d>(p.R) - sc.R).norm(), 1e-6);
}

// Six points of a board seen by a still camera fix its pose exactly; the linear transform of
// general scenes has a second null direction there and gave rotations up to 3 off.
TEST(GlobalShutterPose, PlanarSamplesGiveTheTruth) {
  Setting st;
  st.planar = true;
  st.speedPerFrame = 0;
  const Scene sc = makeScene(st, 90);
  for (int b = 0; b < 60; b += 6) {
    Eigen::Matrix<double, 3, 6> X;
    Eigen::Matrix<double, 2, 6> u;
    for (int k = 0; k < 6; ++k) {
      X.col(k) = Eigen::Map<const Eigen::Vector3d>(&sc.X[3 * (b + k)]);
      u.col(k) = Eigen::Map<const Eigen::Vector2d>(&sc.u[2 * (b + k)]);
    }
    Eigen::Matrix3d R;
    Eigen::Vector3d T;
    ASSERT_TRUE(globalShutterPose(X, u, R, T)) << b;
    EXPECT_LT((R - sc.R).norm(), 1e-9) << b;
    EXPECT_LT((T - sc.C).norm(), 1e-9) << b;
  }
}

namespace {

struct PlanarCase {
  const char* name;
  double degreesPerFrame, noisePx, outliers;
  int scenes;       // seeds 80, 81, ...
  double boundDeg;  // the worst over these scenes, rounded up
};

// Noise-free, a still camera's valley is the flatter; with 1 px noise the pose of a board is
// poorly determined (poses degrees apart fit as well as the truth), its inliers are not.
const PlanarCase kPlanar[] = {
    {"NoiseFreeStill", 0, 0, 0.3, 10, 1.0},
    {"NoiseFreeFast", 30, 0, 0.3, 10, 1e-6},
    {"NoisyStill", 0, 1, 0.25, 5, 10},
    {"NoisyFast", 30, 1, 0.25, 5, 3},
};

void PrintTo(const PlanarCase& c, std::ostream* os) { *os << c.name; }

class PlanarScene : public ::testing::TestWithParam<PlanarCase> {};
std::string planarName(const ::testing::TestParamInfo<PlanarCase>& i) { return i.param.name; }

}  // namespace

// A board with outliers: exactly the true inliers, and the pose within the case's bound.
// Before the planar pre-rotation and the longer refinement 6 of the 20 noise-free scenes ended
// 1-10 deg off.
TEST_P(PlanarScene, GivesTheTrueInliersAndThePose) {
  const PlanarCase& c = GetParam();
  for (std::uint64_t seed = 80; seed < 80u + c.scenes; ++seed) {
    Setting st = fastCamera(Truth::CameraTurning, c.outliers, c.noisePx);
    st.planar = true;
    st.degreesPerFrame = c.degreesPerFrame;
    const Scene sc = makeScene(st, seed);
    DorvakRansacOptions o;
    o.seed = seed;
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o);
    ASSERT_TRUE(p.ok) << seed;
    std::vector<int> truth;
    for (int k = 0; k < sc.n(); ++k)
      if (sc.inlier[k]) truth.push_back(k);
    EXPECT_EQ(p.inliers, truth) << seed;
    EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), c.boundDeg) << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Robust, PlanarScene, ::testing::ValuesIn(kPlanar), planarName);

namespace {

struct Hostile {
  const char* name;
  void (*spoil)(Scene&, int& n, DorvakRansacOptions&);
  DorvakStatus status;
  const char* option;  // that dorvakInvalidOption names
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kBadRotation[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};

const Hostile kHostile[] = {
    {"FivePoints", [](Scene&, int& n, DorvakRansacOptions&) { n = 5; },
     DorvakStatus::InvalidInput, nullptr},
    {"NoPoints", [](Scene&, int& n, DorvakRansacOptions&) { n = 0; },
     DorvakStatus::InvalidInput, nullptr},
    {"NegativeCount", [](Scene&, int& n, DorvakRansacOptions&) { n = -3; },
     DorvakStatus::InvalidInput, nullptr},
    {"AllPointsEqual", [](Scene& s, int&, DorvakRansacOptions&) {
       for (std::size_t k = 0; k < s.X.size(); ++k) s.X[k] = s.X[k % 3];
       for (std::size_t k = 0; k < s.u.size(); ++k) s.u[k] = s.u[k % 2];
     }, DorvakStatus::DegeneratePoints, nullptr},
    {"PointsOnALine", [](Scene& s, int&, DorvakRansacOptions&) {
       for (int k = 0; k < s.n(); ++k)
         for (int i = 0; i < 3; ++i) s.X[3 * k + i] = s.X[i] + 0.01 * k * (i + 1);
     }, DorvakStatus::DegeneratePoints, nullptr},
    {"AllBehindTheCamera", [](Scene& s, int&, DorvakRansacOptions& o) {
       // Mirrored through the camera centre. A camera turned about explains 30 of these points
       // within the threshold, each in front of it at its own row, and bands grown over the
       // image find that pose: the six-point samples are the ones that see only the mirror.
       o.sampler = DorvakSampler::SixPoint;
       o.maxIterations = 1000;
       const Eigen::Vector3d c = s.centre();
       for (int k = 0; k < s.n(); ++k) {
         Eigen::Map<Eigen::Vector3d> X(&s.X[3 * k]);
         X = 2 * c - X;
       }
     }, DorvakStatus::TooFewInliers, nullptr},
    {"AllOutliers", [](Scene& s, int&, DorvakRansacOptions&) {
       std::mt19937_64 rng(3);
       std::uniform_real_distribution<double> uni(-1, 1);
       for (int k = 0; k < s.n(); ++k) {
         s.u[2 * k] = kHalfRows * uni(rng);
         s.u[2 * k + 1] = kHalfCols * uni(rng);
       }
     }, DorvakStatus::TooFewInliers, nullptr},
    {"ZeroThreshold", [](Scene&, int&, DorvakRansacOptions& o) { o.threshold = 0; },
     DorvakStatus::InvalidOptions, "threshold"},
    {"NaNConfidence", [](Scene&, int&, DorvakRansacOptions& o) { o.confidence = kNaN; },
     DorvakStatus::InvalidOptions, "confidence"},
    {"NoIterations", [](Scene&, int&, DorvakRansacOptions& o) { o.maxIterations = 0; },
     DorvakStatus::InvalidOptions, "maxIterations"},
    {"UnknownModel", [](Scene&, int&, DorvakRansacOptions& o) {
       o.model = static_cast<DorvakMotion>(7);
     }, DorvakStatus::InvalidOptions, "model"},
    {"UnknownMotionOrder", [](Scene&, int&, DorvakRansacOptions& o) {
       o.motionOrder = static_cast<DorvakMotionOrder>(7);
     }, DorvakStatus::InvalidOptions, "motionOrder"},
    {"PreRotationNotARotation", [](Scene&, int&, DorvakRansacOptions& o) {
       o.preRotation = kBadRotation;
     }, DorvakStatus::InvalidOptions, "preRotation"},
    {"NaNR0", [](Scene& s, int&, DorvakRansacOptions&) { s.r0 = kNaN; },
     DorvakStatus::InvalidInput, nullptr},
    {"FloorBelowTwelve", [](Scene&, int&, DorvakRansacOptions& o) { o.minInliers = 11; },
     DorvakStatus::InvalidOptions, "minInliers"},
    // Above the points only for these data: no option on its own is out of range.
    {"FloorAboveThePoints", [](Scene& s, int&, DorvakRansacOptions& o) {
       o.minInliers = s.n() + 1;
     }, DorvakStatus::InvalidOptions, nullptr},
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HostileInput : public ::testing::TestWithParam<Hostile> {};
std::string hostileName(const ::testing::TestParamInfo<Hostile>& i) { return i.param.name; }

}  // namespace

// Each case keeps its arrays exactly n points long, so a read past n is a sanitizer report.
TEST_P(HostileInput, GivesNoPose) {
  Scene sc = makeScene(fastCamera(Truth::CameraTurning), 61);
  int n = sc.n();
  DorvakRansacOptions o;
  GetParam().spoil(sc, n, o);
  const int keep = std::max(n, 0);
  std::vector<double> X(sc.X.begin(), sc.X.begin() + 3 * std::min(keep, sc.n()));
  std::vector<double> u(sc.u.begin(), sc.u.begin() + 2 * std::min(keep, sc.n()));
  const DorvakPose p = dorvakRansac(X.data(), u.data(), n, sc.r0, o);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.status, GetParam().status) << dorvakStatusText(p.status);
  EXPECT_TRUE(std::isnan(p.rms));
  const char* invalid = dorvakInvalidOption(o);
  EXPECT_STREQ(invalid ? invalid : "", GetParam().option ? GetParam().option : "");
  EXPECT_TRUE(p.inliers.empty());
  EXPECT_TRUE(std::isnan(p.R[0]));
  EXPECT_LE(p.iterations, o.maxIterations);
  double q[2];
  EXPECT_FALSE(dorvakProject(p, X.empty() ? sc.X.data() : X.data(), q));
  EXPECT_FALSE(dorvakRefine(p, X.data(), u.data(), n, o).ok);
}

INSTANTIATE_TEST_SUITE_P(Robust, HostileInput, ::testing::ValuesIn(kHostile), hostileName);

TEST(DorvakRansac, NullPointersGiveNoPose) {
  EXPECT_FALSE(dorvakRansac(nullptr, nullptr, 100, 0).ok);
  DorvakPose p;
  p.model = DorvakMotion::Exact;
  std::fill(std::begin(p.R), std::end(p.R), 0.0);
  double u[2];
  EXPECT_FALSE(dorvakProject(p, nullptr, u));
}

// dorvakRefine from a perturbed truth, in another model than the start pose's: the truth.
TEST(DorvakRefine, ConvergesFromANearbyPoseOfAnotherModel) {
  const Scene sc = makeScene(fastCamera(Truth::CameraTurning, 0.2), 71);
  DorvakPose start;
  start.ok = true;
  start.model = DorvakMotion::Exact;
  Motion m = truthMotion(sc, DorvakMotion::CameraCentred);
  m = convertMotion(m, DorvakMotion::Exact);
  m.R = rotationExp(Eigen::Vector3d(2e-3, -1e-3, 1e-3)) * m.R;
  m.C += Eigen::Vector3d(0.01, 0.02, -0.01);
  m.w *= 0.9;
  writePose(m, start);
  start.r0 = sc.r0;
  DorvakRansacOptions o;
  o.threshold = 0.05;  // wide enough for the start pose; refining narrows nothing
  const DorvakPose p = dorvakRefine(start, sc.X.data(), sc.u.data(), sc.n(), o);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.model, DorvakMotion::CameraCentred);
  EXPECT_LT((Eigen::Map<const Eigen::Matrix3d>(p.R) - sc.R).norm(), 1e-6);
  EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.C) - sc.C).norm(), 1e-6);
}

namespace {

struct Placement {
  const char* name;
  double offset;  // every point moved by (d, d, d)
  double scale;   // then scaled
  DorvakMotion model;
};

// The Exact model turns the world about its origin, so only its scale is free.
const Placement kPlacements[] = {
    {"Offset1e3", 1e3, 1, DorvakMotion::CameraCentred},
    {"Offset1e4", 1e4, 1, DorvakMotion::CameraCentred},
    {"Offset1e5", 1e5, 1, DorvakMotion::CameraCentred},
    {"Offset1e6", 1e6, 1, DorvakMotion::CameraCentred},
    {"Scale1em150", 0, 1e-150, DorvakMotion::CameraCentred},
    {"Scale1em30", 0, 1e-30, DorvakMotion::CameraCentred},
    {"Scale1em10", 0, 1e-10, DorvakMotion::CameraCentred},
    {"Scale1e10", 0, 1e10, DorvakMotion::CameraCentred},
    {"Scale1e30", 0, 1e30, DorvakMotion::CameraCentred},
    {"Scale1e150", 0, 1e150, DorvakMotion::CameraCentred},
    {"Offset1e6Scale1e30", 1e6, 1e30, DorvakMotion::CameraCentred},
    {"LinearisedOffset1e6", 1e6, 1, DorvakMotion::Linearised},
    {"ExactScale1em30", 0, 1e-30, DorvakMotion::Exact},
    {"ExactScale1e150", 0, 1e150, DorvakMotion::Exact},
};

void PrintTo(const Placement& c, std::ostream* os) { *os << c.name; }

class WorldPlacement : public ::testing::TestWithParam<Placement> {};
std::string placementName(const ::testing::TestParamInfo<Placement>& i) { return i.param.name; }

Truth truthOf(DorvakMotion model) {
  return model == DorvakMotion::Linearised ? Truth::Linearised
         : model == DorvakMotion::Exact    ? Truth::WorldTurning
                                           : Truth::CameraTurning;
}

}  // namespace

// The same images of a scene moved and scaled: the same pose, moved and scaled (the camera
// centre to 1e-6 of the scene's size), exactly the true inliers, from the estimator and from
// dorvakRefine.
TEST_P(WorldPlacement, GivesTheMovedTruthAndTheTrueInliers) {
  const Placement& c = GetParam();
  Setting st = fastCamera(truthOf(c.model), 0.3);
  st.degreesPerFrame = 20;
  for (std::uint64_t seed = 13; seed < 16; ++seed) {
    const Scene sc = makeScene(st, seed);
    // x = R X + C = R X' / k + C - R d: the camera's coordinates scale with the world's.
    std::vector<double> X(sc.X.size());
    for (std::size_t i = 0; i < X.size(); ++i) X[i] = c.scale * (sc.X[i] + c.offset);
    const Eigen::Vector3d C = c.scale * (sc.C - c.offset * sc.R * Eigen::Vector3d::Ones());
    Eigen::Vector3d t = c.scale * sc.t;
    if (c.model == DorvakMotion::Linearised)
      t -= c.scale * c.offset * sc.w.cross(sc.R * Eigen::Vector3d::Ones());
    DorvakRansacOptions o;
    o.model = c.model;
    o.seed = seed;
    const DorvakPose p = dorvakRansac(X.data(), sc.u.data(), sc.n(), sc.r0, o);
    const DorvakPose q = dorvakRefine(p, X.data(), sc.u.data(), sc.n(), o);
    std::vector<int> truth;
    for (int k = 0; k < sc.n(); ++k)
      if (sc.inlier[k]) truth.push_back(k);
    for (const DorvakPose* e : {&p, &q}) {
      const char* which = e == &p ? "dorvakRansac" : "dorvakRefine";
      ASSERT_TRUE(e->ok) << which << " seed " << seed;
      EXPECT_EQ(e->inliers, truth) << which << " seed " << seed;
      EXPECT_LT((Eigen::Map<const Eigen::Matrix3d>(e->R) - sc.R).norm(), 1e-6) << which << seed;
      EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(e->w) - sc.w).norm(), 1e-6) << which << seed;
      // Far from the origin C is R times the offset: relative to its size there.
      const Eigen::Map<const Eigen::Vector3d> Ce(e->C), te(e->t);
      // stableNorm: at 1e-150 the squares of the errors underflow.
      EXPECT_LT((Ce - C).stableNorm(), 1e-6 * (c.scale + C.stableNorm())) << which << seed;
      EXPECT_LT((te - t).stableNorm(), 1e-6 * (c.scale + t.stableNorm())) << which << seed;
      const Eigen::Map<const Eigen::Matrix3d> Re(e->R);
      EXPECT_LT((Re.transpose() * Ce - sc.R.transpose() * C).stableNorm(), 1e-6 * c.scale)
          << which << " seed " << seed << ": the camera centre";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Robust, WorldPlacement, ::testing::ValuesIn(kPlacements), placementName);

// Least squares in world units far from 1, without the estimator's frame: from a nearby pose
// to the truth. A damping floor shared by all parameters froze the translation (large units)
// or the rotation (small ones) and stopped 0.2-0.6 deg off.
TEST(LevenbergMarquardt, ConvergesInAnyUnits) {
  const Scene sc = makeScene(fastCamera(Truth::CameraTurning), 75);
  std::vector<int> all(sc.n());
  for (int k = 0; k < sc.n(); ++k) all[k] = k;
  for (double scale : {1e-30, 1e-10, 1.0, 1e10, 1e30}) {
    std::vector<double> X(sc.X.size());
    for (std::size_t i = 0; i < X.size(); ++i) X[i] = scale * sc.X[i];
    Motion m = truthMotion(sc, DorvakMotion::CameraCentred);
    m.R = rotationExp(Eigen::Vector3d(2e-3, -1e-3, 1e-3)) * m.R;
    m.C = scale * (m.C + Eigen::Vector3d(0.01, 0.02, -0.01));
    m.t *= 0.9 * scale;
    m.w *= 0.9;
    const ObservationSet obs(X.data(), sc.u.data(), sc.n(), sc.r0);
    ASSERT_TRUE(levenbergMarquardt(m, obs.view(), all, 30)) << scale;
    EXPECT_LT(rotationErrorDeg(m.R, sc), 1e-9) << scale;
    EXPECT_LT((m.C / scale - sc.C).norm(), 1e-9) << scale;
    EXPECT_LT((m.w - sc.w).norm(), 1e-9) << scale;
  }
}

// Both screens score a point the motion cannot project (behind the camera) as the threshold
// and leave it out of the support and the inliers, as selectInliers does: the true pose on
// noise-free points of a still camera, moved so that the nearest third lies behind it.
TEST(Screens, PointsBehindTheCameraAreNoInliers) {
  Setting still;
  still.speedPerFrame = 0;
  const Scene sc = makeScene(still, 91);
  const ObservationSet set(sc.X.data(), sc.u.data(), sc.n(), sc.r0);
  std::vector<int> order(sc.n());
  for (int k = 0; k < sc.n(); ++k) order[k] = k;
  const ScoringPoints points(set.view(), order);
  Motion m = truthMotion(sc, DorvakMotion::CameraCentred);
  std::vector<double> depth(sc.n());
  for (int k = 0; k < sc.n(); ++k) depth[k] = (m.R * set.view().point(k) + m.C)(2);
  std::vector<double> sorted = depth;
  std::sort(sorted.begin(), sorted.end());
  // Half-way between two depths: a third of the points behind the camera, none near it.
  const double shift = (sorted[sc.n() / 3] + sorted[sc.n() / 3 + 1]) / 2;
  m.C(2) -= shift;
  const int front = sc.n() - (sc.n() / 3 + 1);
  const double tau2 = 1e200;  // every point in front is an inlier, whatever its error
  std::vector<int> inliers;
  const Screened screened = screenObservedLines(
      m, points, tau2, std::numeric_limits<double>::infinity(), SequentialTest(), &inliers);
  EXPECT_EQ(screened.support, front);
  EXPECT_EQ(static_cast<int>(inliers.size()), front);
  EXPECT_EQ(static_cast<int>(selectInliers(m, set.view(), tau2).size()), front);
}

namespace {

// A still camera's 400 points, half of them wrong, for the sequential test: its observations,
// the true motion and the points laid out for scoring in a random order.
struct HalfWrong {
  explicit HalfWrong(std::uint64_t seed)
      : sc(makeScene(still(), seed)), set(sc.X.data(), sc.u.data(), sc.n(), sc.r0),
        truth(truthMotion(sc, DorvakMotion::Linearised)), rng(seed + 1) {}
  static Setting still() {
    Setting st;
    st.points = 400;
    st.outlierShare = 0.5;
    return st;
  }
  ScoringPoints shuffled() {
    std::vector<int> order(sc.n());
    for (int k = 0; k < sc.n(); ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), rng);
    return ScoringPoints(set.view(), order);
  }
  Scene sc;
  ObservationSet set;
  Motion truth;
  std::mt19937_64 rng;
};

}  // namespace

// The sequential test on points in random order, at a bad hypothesis's inlier share of 1 % and
// a bound of 1000: a wrong pose is rejected after its first two blocks of eight points (each
// block of outliers adds 8 log(0.99 / 0.5) of evidence, log 1000 needs two); the truth, whose
// share it is tested against, passes with all its inliers. Without a share above the rate and
// below 1 there is no test.
TEST(Screens, SequentialTestRejectsAWrongPoseAfterTwoBlocks) {
  HalfWrong h(93);
  const ScoringPoints points = h.shuffled();
  const double tau2 = 1e-6, inf = std::numeric_limits<double>::infinity();
  const SequentialTest test(0.01, 0.5, 1000);
  ASSERT_TRUE(test.active);
  EXPECT_FALSE(SequentialTest(0.01, 0.005, 1000).active);
  EXPECT_FALSE(SequentialTest(0.01, 1, 1000).active);
  Motion wrong = h.truth;
  wrong.R = rotationExp(Eigen::Vector3d(0, 0.1, 0)) * h.truth.R;
  std::vector<int> inliers;
  const Screened good = screenLinearised(h.truth, points, tau2, inf, test, &inliers);
  EXPECT_FALSE(good.rejected);
  EXPECT_EQ(good.support, 200);
  const Screened bad = screenLinearised(wrong, points, tau2, inf, test, &inliers);
  EXPECT_TRUE(bad.rejected);
  EXPECT_EQ(bad.score, 16 * tau2);
  EXPECT_FALSE(screenLinearised(wrong, points, tau2, inf, SequentialTest(), &inliers).rejected);
}

// The estimator's test rejects a hypothesis as good as the best so far about once in
// sequentialBound (1000) random orders of the points: the truth, tested at its own share of
// 1/2, passes in at least 99 of 100 orders.
TEST(Screens, TheTunedSequentialTestRarelyRejectsAGoodPose) {
  HalfWrong h(95);
  const SearchTuning tuning;
  const SequentialTest test(tuning.badInlierShare, 0.5, tuning.sequentialBound);
  int rejected = 0;
  for (int draw = 0; draw < 100; ++draw)
    rejected += screenLinearised(h.truth, h.shuffled(), 1e-6,
                                 std::numeric_limits<double>::infinity(), test, nullptr)
                    .rejected;
  EXPECT_LE(rejected, 1);
}

namespace {

// An interrupt that fires on its fireAt-th ask.
struct FiresOnAsk {
  int fireAt, asked = 0;
  static bool ask(void* context) {
    FiresOnAsk& a = *static_cast<FiresOnAsk*>(context);
    return ++a.asked >= a.fireAt;
  }
};

}  // namespace

// The stop check is asked before each iteration and the fit ends where it is when it fires:
// fired on the k-th ask, 30 iterations give what k - 1 give, and the rounds of the refinement
// end with that fit and its inliers.
TEST(LevenbergMarquardt, EndsWhereTheStopCheckFires) {
  const Scene sc = makeScene(fastCamera(Truth::CameraTurning), 75);
  std::vector<int> all(sc.n());
  for (int k = 0; k < sc.n(); ++k) all[k] = k;
  const ObservationSet obs(sc.X.data(), sc.u.data(), sc.n(), sc.r0);
  Motion start = truthMotion(sc, DorvakMotion::CameraCentred);
  start.R = rotationExp(Eigen::Vector3d(2e-3, -1e-3, 1e-3)) * start.R;
  start.t *= 0.9;
  DorvakRansacOptions o;
  o.interrupt = FiresOnAsk::ask;
  for (int fireAt : {1, 2, 4}) {
    SCOPED_TRACE(fireAt);
    Motion expected = start;
    ASSERT_TRUE(levenbergMarquardt(expected, obs.view(), all, fireAt - 1));
    FiresOnAsk asks{fireAt};
    o.interruptContext = &asks;
    StopCheck stop(o, 0);
    Motion m = start;
    ASSERT_TRUE(levenbergMarquardt(m, obs.view(), all, 30, 1e-10, Residual::Recorded, nullptr,
                                   &stop));
    EXPECT_EQ(stop.status(), DorvakStatus::Interrupted);
    EXPECT_EQ(asks.asked, fireAt);
    EXPECT_EQ(m.R, expected.R);
    EXPECT_EQ(m.t, expected.t);
    asks = FiresOnAsk{fireAt};
    StopCheck again(o, 0);
    Motion r = start;
    double squares = 0, expectedSquares = 0;
    const double tau2 = 1;  // every point, so that the first round fits them all
    const std::vector<int> inliers =
        refineRounds(r, obs.view(), tau2, 30, 3, &squares, &again);
    EXPECT_EQ(r.R, expected.R);
    EXPECT_EQ(r.C, expected.C);
    EXPECT_EQ(inliers, selectInliers(expected, obs.view(), tau2, &expectedSquares));
    EXPECT_EQ(squares, expectedSquares);
  }
}

// A fit told to end once settled stops earlier than the strict one (fewer asks of the stop
// check, one per iteration and block of points) and within a small part of a standard error of
// its minimum: its cost above the minimum's is below (1/20)^2 sigma^2 as the undamped step
// promises, with a margin for the quadratic model, sigma^2 the minimum's cost per degree of
// freedom. From a start a few standard errors off, on 1 px noise.
TEST(LevenbergMarquardt, SettledFitEndsNearTheMinimum) {
  const Scene sc = makeScene(fastCamera(Truth::CameraTurning, 0, 1), 77);
  const ObservationSet obs(sc.X.data(), sc.u.data(), sc.n(), sc.r0);
  std::vector<int> all(sc.n());
  for (int k = 0; k < sc.n(); ++k) all[k] = k;
  Motion start = truthMotion(sc, DorvakMotion::CameraCentred);
  start.R = rotationExp(Eigen::Vector3d(2e-3, -1e-3, 1e-3)) * start.R;
  start.C += Eigen::Vector3d(0.01, 0.02, -0.01);
  DorvakRansacOptions o;
  o.interrupt = FiresOnAsk::ask;
  const auto fit = [&](double settled, double& cost, int& asks) {
    FiresOnAsk never{std::numeric_limits<int>::max()};
    o.interruptContext = &never;
    StopCheck stop(o, 0);
    Motion m = start;
    std::vector<double> errors;
    EXPECT_TRUE(levenbergMarquardt(m, obs.view(), all, 30, 1e-14, Residual::Recorded, &errors,
                                   &stop, settled));
    cost = 0;
    for (double e2 : errors) cost += e2;
    asks = never.asked;
  };
  double minimum = 0, settledCost = 0;
  int strictAsks = 0, settledAsks = 0;
  fit(0, minimum, strictAsks);
  fit(1.0 / 20, settledCost, settledAsks);
  const double sigma2 = minimum / (2.0 * sc.n() - 12);
  EXPECT_LT(settledAsks, strictAsks);
  EXPECT_GE(settledCost, minimum * (1 - 1e-12));
  EXPECT_LT(settledCost - minimum, 2 * sigma2 / 400);
}

// Beyond one block of points the stop is asked within each pass, and a selection it cuts short
// is not used: wherever it fires, the rounds end with a fit whose inliers were selected in full
// (the start's cut short: the start, no inliers).
TEST(LevenbergMarquardt, StopWithinAPassKeepsAFitWithItsInliers) {
  Setting st = fastCamera(Truth::CameraTurning, 0.3, 1);
  st.points = 20000;
  const Scene sc = makeScene(st, 76);
  const ObservationSet obs(sc.X.data(), sc.u.data(), sc.n(), sc.r0);
  Motion start = truthMotion(sc, DorvakMotion::CameraCentred);
  start.R = rotationExp(Eigen::Vector3d(2e-3, -1e-3, 1e-3)) * start.R;
  const double tau2 = 4e-6;  // 2 px: the start misses inliers that its fit finds
  DorvakRansacOptions o;
  o.interrupt = FiresOnAsk::ask;
  int fitted = 0;
  for (int fireAt = 1;; fireAt += 3) {
    SCOPED_TRACE(fireAt);
    FiresOnAsk asks{fireAt};
    o.interruptContext = &asks;
    StopCheck stop(o, 0);
    Motion r = start;
    double squares = -1, expectedSquares = 0;
    const std::vector<int> inliers = refineRounds(r, obs.view(), tau2, 30, 3, &squares, &stop);
    if (!stop.fired()) break;  // asked fewer times
    // The start's selection asks once a block.
    EXPECT_EQ(inliers.empty(), fireAt <= 20000 / kStopBlock);
    if (inliers.empty()) {
      EXPECT_EQ(r.R, start.R);
      continue;
    }
    fitted += r.R != start.R;
    EXPECT_EQ(inliers, selectInliers(r, obs.view(), tau2, &expectedSquares));
    EXPECT_EQ(squares, expectedSquares);
  }
  EXPECT_GT(fitted, 0);
}

// Finite image points so large that the pre-rotation's linear system overflows: the samples
// with them give no hypothesis (no decomposition of non-finite numbers, whose results would be
// read unset: this test also runs under valgrind, memcheck.huge_u), the others the pose.
TEST(DorvakRansac, HugeImagePointsAreOutliers) {
  const Scene sc = makeScene(fastCamera(Truth::CameraTurning, 0.3), 77);
  std::vector<double> u = sc.u;
  std::vector<int> truth;
  for (int k = 0; k < sc.n(); ++k) {
    if (!sc.inlier[k]) u[2 * k + k % 2] = k % 4 < 2 ? 1e300 : -1e300;
    if (sc.inlier[k]) truth.push_back(k);
  }
  const DorvakPose p = dorvakRansac(sc.X.data(), u.data(), sc.n(), sc.r0);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.inliers, truth);
  EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 1e-6);
  for (double& x : u) x *= 1e300;  // every point now huge or infinite
  EXPECT_FALSE(dorvakRansac(sc.X.data(), u.data(), sc.n(), sc.r0).ok);
  for (double& x : u) x = std::isfinite(x) ? x : 1e300;
  EXPECT_FALSE(dorvakRansac(sc.X.data(), u.data(), sc.n(), sc.r0).ok);
  Eigen::Matrix<double, 3, 6> X6 = Eigen::Map<const Eigen::Matrix<double, 3, 6>>(sc.X.data());
  Eigen::Matrix<double, 2, 6> u6 = Eigen::Map<const Eigen::Matrix<double, 2, 6>>(sc.u.data());
  u6(0, 2) = 1e300;
  Eigen::Matrix3d R;
  Eigen::Vector3d T;
  EXPECT_FALSE(globalShutterPose(X6, u6, R, T));
}

// Points spread from 1e-320 to 1e253 (the estimator plug-in's fuzz target found them): the
// pose in the estimator's frame has a translation rate that overflows in world units. The
// call gives no pose then, rather than one with infinite values.
TEST(DorvakRansac, PoseBeyondTheDoubleRangeIsNone) {
  const double X[42] = {
      1.7369343990923917e+98,  1.7369343990923917e+98,  2.0523430657503403e-289,
      6.5440455796569967e-125, 6.5440455822122459e-125, 6.5440455822122627e-125,
      6.5440455822122459e-125, 6.9477366556586757e+98,  -1.2420696315540519e-271,
      9.3728955507128463e+252, 9.3728955506676321e+252, 9.3728955506676321e+252,
      9.3728955506676321e+252, 6.5555881844909349e-125, 6.5440455822122459e-125,
      6.5440455822122459e-125, 1.7215217867547664e+98,  2.8669858646432494e-298,
      6.5024458840226349e-275, 5.3262094353228335e-312, 4.5234442676473121e-307,
      6.5973434037889536e-125, 6.6075223102240334e-125, 3.1621898054080727e-315,
      1.7369346213296467e+98,  6.5971352124413114e-125, 2.0817857909923815e-314,
      1.7369343990923914e+98,  1.7369343990923917e+98,  6.5438781270575986e-125,
      2.1517303492172485e-301, 6.5440449104144177e-125, 6.5440455822122459e-125,
      6.5440455822122459e-125, 4.8250450972856138e-320, 6.5973434038577447e-125,
      1.9085254750389538e-124, 6.5440455822122459e-125, 6.5440455822122459e-125,
      6.5442890298906445e-125, 2.0522762382164389e-289, 5.3802647611586087e-299};
  double u[28] = {8.0550216469820789e-153, -3.7206606699937983e-103, 6.5440455913282736e-125,
                  1.3063095676042559e-320, 4.8051462178736237e-124, 6.5440455822122459e-125,
                  6.5440455822638392e-125, 2.6503515597133308e+93,  6.5961847731937802e-125,
                  -0.12401960784313724,    -0.12401960784313724,    -0.12401960784313724,
                  4.6038288101446406e-310};  // the rest 0
  DorvakRansacOptions o;
  o.maxIterations = 8;
  // Constant: the still pose of these points stays finite.
  o.motionOrder = DorvakMotionOrder::Constant;
  const DorvakPose p = dorvakRansac(X, u, 14, 0.0, o);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.status, DorvakStatus::DegeneratePoints);
  EXPECT_TRUE(p.inliers.empty());
  for (const double* v : {p.R, p.C, p.t, p.w})
    for (int i = 0; i < (v == p.R ? 9 : 3); ++i) EXPECT_TRUE(std::isnan(v[i]));
}

// The global-shutter pose of a rolling-shutter sample (no exact fit) is the same wherever the
// world's origin is: it once turned about the origin and ended tens of degrees off there.
TEST(GlobalShutterPose, IndependentOfTheWorldOrigin) {
  const Scene sc = makeScene(fastCamera(Truth::CameraTurning), 91);
  for (int b = 0; b < 60; b += 6) {
    Eigen::Matrix<double, 3, 6> X = Eigen::Map<const Eigen::Matrix<double, 3, 6>>(&sc.X[3 * b]);
    const Eigen::Matrix<double, 2, 6> u = Eigen::Map<const Eigen::Matrix<double, 2, 6>>(&sc.u[2 * b]);
    Eigen::Matrix3d R, Rd;
    Eigen::Vector3d T, Td;
    ASSERT_TRUE(globalShutterPose(X, u, R, T)) << b;
    for (double d : {1e4, 1e6}) {
      X.array() += d;
      ASSERT_TRUE(globalShutterPose(X, u, Rd, Td)) << b;
      X.array() -= d;
      EXPECT_LT((Rd - R).norm(), 1e-8) << b << " at " << d;
      EXPECT_LT((Rd.transpose() * Td - R.transpose() * T + d * Eigen::Vector3d::Ones()).norm(),
                1e-8 * d)
          << b << " at " << d;
    }
  }
}

// A threshold as large as the spread of the image points makes every point an inlier of
// almost any pose: refused, where the sampling once stopped after a sample or two on a wrong
// hypothesis and returned no pose for too few inliers.
TEST(DorvakRansac, ThresholdsThatSeparateNothingAreRefused) {
  const Scene sc = makeScene(fastCamera(Truth::CameraTurning, 0.3), 78);
  DorvakRansacOptions o;
  for (double threshold : {1.0, 10.0, 1e300}) {
    o.threshold = threshold;
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o);
    EXPECT_EQ(p.status, DorvakStatus::InvalidOptions) << threshold;
    EXPECT_EQ(p.iterations, 0) << threshold;
  }
  o.threshold = 0.05;
  EXPECT_TRUE(dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o).ok);
}

// The solver's (I + [v]x) made a rotation keeps the sample where the solver put it, however far
// from the origin the sample lies: without moving C the points 1,700 units out moved by
// |v|^2 |Y| / 2, about 4 units, for a camera 7 units away.
TEST(HypothesisPose, KeepsTheSamplesPoints) {
  const Eigen::Vector3d v(0.05, -0.03, 0.04), far(1e3, 1e3, 1e3);
  const Eigen::Matrix3d Rpre = rotationExp(Eigen::Vector3d(0.3, -1.2, 0.7));
  const auto cross = [](const Eigen::Vector3d& a) {
    Eigen::Matrix3d K;
    K << 0, -a(2), a(1), a(2), 0, -a(0), -a(1), a(0), 0;
    return K;
  };
  Motion h;
  h.model = DorvakMotion::Linearised;
  h.R = (Eigen::Matrix3d::Identity() + cross(v)) * Rpre;
  h.C = -(Eigen::Matrix3d::Identity() + cross(v)) * far + Eigen::Vector3d(0, 0, 7);
  h.w = Eigen::Vector3d(0.2, 0.1, -0.3);
  h.t = Eigen::Vector3d(0.01, 0.02, 0.03);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> U(-1, 1);
  Eigen::Matrix<double, 3, 6> Y;
  for (int k = 0; k < 6; ++k) Y.col(k) = far + Eigen::Vector3d(U(rng), U(rng), U(rng));
  const Motion p = hypothesisPose(h, v, Rpre, Y.rowwise().mean());
  EXPECT_LT((p.R * p.R.transpose() - Eigen::Matrix3d::Identity()).norm(), 1e-15);
  for (int k = 0; k < 6; ++k) {
    const Eigen::Vector3d X = Rpre.transpose() * Y.col(k);
    for (double s : {-0.3, 0.0, 0.3}) {  // x(s) = (I + s[w]x) R X + C + s t
      const Eigen::Vector3d a = h.R * X + s * h.w.cross(h.R * X) + h.C + s * h.t;
      const Eigen::Vector3d b = p.R * X + s * p.w.cross(p.R * X) + p.C + s * p.t;
      EXPECT_LT((a - b).norm(), 1e-2) << k << " at " << s;
    }
  }
}
