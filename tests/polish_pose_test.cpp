#include "pose/polish_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "support/model_problem.h"
#include "support/polish_pose.h"

using namespace dorvak_internal;

namespace {

void stack(const model::Pose& p, double* x) {
  Eigen::Map<Eigen::Matrix<double, 12, 1>>(x) << p.v, p.w, p.C, p.t;
}

double relativeDistance(const double* x, const model::Pose& truth) {
  double y[12], d = 0, n = 0;
  stack(truth, y);
  for (int i = 0; i < 12; ++i) d += (x[i] - y[i]) * (x[i] - y[i]), n += y[i] * y[i];
  return std::sqrt(d / n);
}

// The convergence of Newton's method: from 1e-4 off the truth one step lands near 1e-8 and the
// next at rounding. A wrong Jacobian entry converges linearly at best. After a step the polish
// knows the residuals from their change alone: the backward error it returns must be the one
// measured afresh on the pose it leaves.
TEST(PolishPose, ConvergesQuadraticallyOntoTheTruth) {
  const RefineOptions oneStep = {1, 0, 0, 0};
  for (model::Scene scene : {model::Scene::General, model::Scene::PlaneX3, model::Scene::TiltedPlane}) {
    std::mt19937_64 rng(17);
    std::normal_distribution<double> g;
    for (int trial = 0; trial < 20; ++trial) {
      const model::Problem pr = model::draw(rng, scene, trial % 2 == 0);
      double x[12];
      stack(pr.truth, x);
      for (double& a : x) a *= 1 + 1e-4 * g(rng);
      const double e1 = model::polishPose(pr.X, pr.u, pr.r0, oneStep, x);
      const double measured = backwardError(pr.X, pr.u, pr.r0, x);
      const double first = relativeDistance(x, pr.truth);
      const double e = model::polishPose(pr.X, pr.u, pr.r0, oneStep, x);
      EXPECT_NEAR(e1, measured, 0.05 * measured) << "scene " << int(scene) << " trial " << trial;
      EXPECT_LT(first, 1e-6) << "scene " << int(scene) << " trial " << trial;
      EXPECT_LT(relativeDistance(x, pr.truth), 1e-9) << "scene " << int(scene) << " trial " << trial;
      EXPECT_LT(e, 1e-13);
    }
  }
}

// In the long flat valleys of nearly coplanar scenes (points 1e-5 off a plane) a full step from
// 10 % off the truth can raise the residual: it is halved until one lowers it, and the polish
// moves every one of 100 such poses (two of them need the halvings).
TEST(PolishPose, AStepThatOvershootsIsHalvedUntilItLowersTheResidual) {
  const RefineOptions oneStep = {1, 0, 0, 0};
  std::mt19937_64 rng(43);
  std::normal_distribution<double> g;
  for (int trial = 0; trial < 100; ++trial) {
    const model::Problem pr = model::draw(rng, model::Scene::NearlyPlanar, trial % 2 == 0, 0.1, 1e-5);
    double x[12], start[12];
    stack(pr.truth, x);
    for (double& a : x) a *= 1 + 0.1 * g(rng);
    std::memcpy(start, x, sizeof x);
    const double before = backwardError(pr.X, pr.u, pr.r0, start);
    const double after = model::polishPose(pr.X, pr.u, pr.r0, oneStep, x);
    EXPECT_NE(std::memcmp(x, start, sizeof x), 0) << "trial " << trial;
    EXPECT_LT(after, before) << "trial " << trial;
  }
}

// The candidates of one call share what depends on the data alone: polished together, each
// ends exactly as when polished alone.
TEST(PolishPose, PolishingTogetherIsPolishingEachAlone) {
  std::mt19937_64 rng(29);
  std::normal_distribution<double> g;
  const model::Problem pr = model::draw(rng, model::Scene::TiltedPlane, true);
  constexpr int n = 5;
  double together[12 * n], alone[12 * n], fit[n];
  for (int k = 0; k < n; ++k) {
    stack(pr.truth, together + 12 * k);
    for (int i = 0; i < 12; ++i) together[12 * k + i] *= 1 + std::pow(10.0, -2 - k) * g(rng);
  }
  std::memcpy(alone, together, sizeof alone);
  polishPoses(pr.X, pr.u, pr.r0, polishDefaults, n, together, fit);
  for (int k = 0; k < n; ++k) {
    const double e = model::polishPose(pr.X, pr.u, pr.r0, polishDefaults, alone + 12 * k);
    EXPECT_EQ(e, fit[k]) << "pose " << k;
  }
  EXPECT_EQ(std::memcmp(alone, together, sizeof alone), 0);
}

TEST(PolishPose, BackwardErrorOfTheTruthIsRoundingAndOfAnotherPoseIsNot) {
  std::mt19937_64 rng(3);
  const model::Problem pr = model::draw(rng, model::Scene::General);
  double x[12];
  stack(pr.truth, x);
  EXPECT_LT(backwardError(pr.X, pr.u, pr.r0, x), 1e-15);
  x[6] += 1e-6;  // C1 off by 1e-6: a residual of that order against |X| + |C| of about 7
  const double e = backwardError(pr.X, pr.u, pr.r0, x);
  EXPECT_GT(e, 1e-8);
  EXPECT_LT(e, 1e-6);
}

// X, C and t times 2^e round nothing, and the equations and the backward error are
// homogeneous in them: the polish and the backward error are the same to the bit at every
// scale from 2^-1000 to 2^1020 (points within a factor of 8 of the largest double).
TEST(PolishPose, IsTheSameAtEveryScaleOfTheData) {
  std::mt19937_64 rng(8);
  std::normal_distribution<double> g;
  for (model::Scene scene : {model::Scene::General, model::Scene::TiltedPlane}) {
    const model::Problem pr = model::draw(rng, scene);
    double start[12];
    stack(pr.truth, start);
    for (double& a : start) a *= 1 + 1e-5 * g(rng);
    double base[12];
    std::memcpy(base, start, sizeof base);
    const double fit = polishPose(pr.X, pr.u, pr.r0, polishDefaults, base);
    ASSERT_LT(fit, 1e-14);
    for (int e : {-1000, -500, 500, 1000, 1020}) {
      double X[18], x[12];
      for (int i = 0; i < 18; ++i) X[i] = std::ldexp(pr.X[i], e);
      std::memcpy(x, start, sizeof x);
      for (int i = 6; i < 12; ++i) x[i] = std::ldexp(x[i], e);
      EXPECT_EQ(backwardError(X, pr.u, pr.r0, x), backwardError(pr.X, pr.u, pr.r0, start)) << e;
      EXPECT_EQ(polishPose(X, pr.u, pr.r0, polishDefaults, x), fit) << e;
      for (int i = 0; i < 12; ++i)
        EXPECT_EQ(x[i], i < 6 ? base[i] : std::ldexp(base[i], e)) << "scale 2^" << e << " entry " << i;
    }
  }
}

TEST(PolishPose, NonFinitePoseStaysBitForBit) {
  std::mt19937_64 rng(4);
  const model::Problem pr = model::draw(rng, model::Scene::General);
  double x[12], before[12];
  stack(pr.truth, x);
  x[4] = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(before, x, sizeof x);
  EXPECT_TRUE(std::isnan(model::polishPose(pr.X, pr.u, pr.r0, polishDefaults, x)));
  EXPECT_EQ(std::memcmp(before, x, sizeof x), 0);
}

}  // namespace
