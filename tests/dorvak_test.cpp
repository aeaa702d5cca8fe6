#include "pose/dorvak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "support/model_problem.h"

namespace {

struct Candidates {
  double C[60], t[60], v[60], w[60];
  int n;
  model::Pose pose(int k) const {
    return {{v[3 * k], v[3 * k + 1], v[3 * k + 2]}, {w[3 * k], w[3 * k + 1], w[3 * k + 2]},
            {C[3 * k], C[3 * k + 1], C[3 * k + 2]}, {t[3 * k], t[3 * k + 1], t[3 * k + 2]}};
  }
};

constexpr double kSentinel = 12345.678;

Candidates solve(const double* X, const double* u, double r0) {
  Candidates c;
  std::fill_n(c.C, 60, kSentinel), std::fill_n(c.t, 60, kSentinel);
  std::fill_n(c.v, 60, kSentinel), std::fill_n(c.w, 60, kSentinel);
  c.n = dorvak(X, u, r0, c.C, c.t, c.v, c.w);
  return c;
}

void expectTailUntouched(const Candidates& c) {
  ASSERT_GE(c.n, 0);
  ASSERT_LE(c.n, 20);
  for (int i = 3 * c.n; i < 60; ++i) {
    EXPECT_EQ(c.C[i], kSentinel);
    EXPECT_EQ(c.t[i], kSentinel);
    EXPECT_EQ(c.v[i], kSentinel);
    EXPECT_EQ(c.w[i], kSentinel);
  }
}

struct SceneCase {
  model::Scene scene;
  const char* name;
  int maxCandidates;
  double recoveredBelow;  // relative error at which the truth counts as found
  double minRecoveredFraction;
  double maxResidual;  // of every candidate: each must fit the six correspondences
};

class DorvakScenes : public ::testing::TestWithParam<SceneCase> {};

// The truth is among the candidates, and every candidate fits the six correspondences.
TEST_P(DorvakScenes, RecoversGroundTruth) {
  const SceneCase& sc = GetParam();
  std::mt19937_64 rng(2024);
  const int trials = 200;
  int recovered = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const model::Problem pr = model::draw(rng, sc.scene, trial % 2 == 0);
    const Candidates c = solve(pr.X, pr.u, pr.r0);
    expectTailUntouched(c);
    EXPECT_LE(c.n, sc.maxCandidates);
    double best = std::numeric_limits<double>::infinity();
    for (int k = 0; k < c.n; ++k) best = std::min(best, model::poseError(c.pose(k), pr.truth));
    if (best < sc.recoveredBelow) ++recovered;
    for (int k = 0; k < c.n; ++k) {
      EXPECT_LT(model::modelResidual(pr.X, pr.u, pr.r0, c.pose(k)), sc.maxResidual)
          << sc.name << " trial " << trial << " candidate " << k;
    }
  }
  EXPECT_GE(recovered, sc.minRecoveredFraction * trials) << sc.name;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, DorvakScenes,
    ::testing::Values(SceneCase{model::Scene::General, "general", 20, 1e-6, 0.99, 1e-6},
                      SceneCase{model::Scene::PlaneX3, "plane X3 = h", 8, 1e-6, 0.97, 1e-4},
                      SceneCase{model::Scene::TiltedPlane, "tilted plane", 8, 1e-6, 0.97, 1e-4}),
    [](const auto& info) {
      std::string name;
      for (const char* ch = info.param.name; *ch; ++ch)
        if (('a' <= *ch && *ch <= 'z') || ('A' <= *ch && *ch <= 'Z') || ('0' <= *ch && *ch <= '9'))
          name += *ch;
      return name;
    });

TEST(Dorvak, DegenerateInputsWriteNothingPastTheCandidates) {
  std::mt19937_64 rng(5);
  const model::Problem base = model::draw(rng, model::Scene::General);
  double same[18];
  for (int k = 0; k < 6; ++k) std::copy_n(base.X, 3, same + 3 * k);
  double zeros[18] = {};
  const double* scenes[] = {same, zeros};
  for (const double* X : scenes) expectTailUntouched(solve(X, base.u, base.r0));
}

TEST(Dorvak, IsDeterministic) {
  std::mt19937_64 rng(11);
  const model::Problem pr = model::draw(rng, model::Scene::TiltedPlane);
  const Candidates a = solve(pr.X, pr.u, pr.r0), b = solve(pr.X, pr.u, pr.r0);
  ASSERT_EQ(a.n, b.n);
  for (int i = 0; i < 3 * a.n; ++i) EXPECT_EQ(a.v[i], b.v[i]);
}

}  // namespace
