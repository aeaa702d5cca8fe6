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
