#include "minimal/row_elimination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "minimal/general/uv_tables.h"
#include "minimal/general/w_chart.h"
#include "minimal/planar/planar_quadrics.h"
#include "minimal/planar/projective_chart.h"
#include "minimal/planar/pv_tables.h"
#include "pose/correspondence_system.h"
#include "pose/driver_solver_options.h"
#include "pose/reduced_system.h"
#include "pose/scene_frame.h"
#include "support/general_block.h"
#include "support/planar_block.h"

using namespace dorvak_internal;

namespace {

// What the general template is filled with: camera-model blocks moved to the chart of w.
std::vector<std::vector<double>> generalInputs(int count) {
  std::mt19937_64 rng(41);
  std::vector<std::vector<double>> out;
  while (int(out.size()) < count) {
    double c[60];
    model::generalBlock(model::draw(rng, model::Scene::General), c);
    std::vector<double> cy(60);
    if (toWChart(c, cy.data())) out.push_back(cy);
  }
  return out;
}

// What the planar template is filled with: the quadrics of camera-model planar blocks in
// their chart.
std::vector<std::vector<double>> planarInputs(int count) {
  std::mt19937_64 rng(42);
  std::vector<std::vector<double>> out;
  for (int i = 0; i < count; ++i) {
    double c[48], q[30];
    model::planarBlock(model::draw(rng, model::Scene::PlaneX3), c);
    planarQuadrics(c, q);
    std::vector<double> qz(30);
    toChart(q, qz.data());
    out.push_back(qz);
  }
  return out;
}

// The roots of the action matrix (D.readOutCount values each).
template <const TemplateDescriptor& D>
std::vector<std::vector<double>> rootsOf(const Eigen::Matrix<double, D.basisCount, D.basisCount>& M) {
  double out[D.basisCount * 6];
  const int n = realActionRoots(M, true, D.readOut, D.readOutCount, out);
  std::vector<std::vector<double>> roots;
  for (int s = 0; s < n; ++s)
    roots.emplace_back(out + D.readOutCount * s, out + D.readOutCount * (s + 1));
  return roots;
}

double relativeDistance(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0, n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    d += (a[i] - b[i]) * (a[i] - b[i]);
    n += b[i] * b[i];
  }
  return std::sqrt(d / std::max(n, 1.0));
}

// A pool of 4 rows overflows at once, so templateActionMatrix takes the sparse LU; both paths
// must give the same roots. These are the roots before any Newton step, and rounding differs
// between the paths: an ill-conditioned root moves by more than the rest (over 200 problems
// the median distance was 2e-11, the 99th percentile 5e-7, the largest 6e-4).
template <const TemplateDescriptor& D>
void fallbackGivesTheSameRoots(const std::vector<std::vector<double>>& inputs) {
  constexpr int N = D.basisCount;
  std::vector<double> distances;
  for (std::size_t p = 0; p < inputs.size(); ++p) {
    const double* c = inputs[p].data();
    Eigen::Matrix<double, N, N> fast, fallback;
    ASSERT_TRUE(rowEliminationActionMatrix<D>(c, fast)) << "problem " << p;
    ASSERT_FALSE((rowEliminationActionMatrix<D, 4>(c, fallback)));
    ASSERT_TRUE((templateActionMatrix<D, 4>(c, fallback)));
    const auto a = rootsOf<D>(fast), b = rootsOf<D>(fallback);
    ASSERT_EQ(a.size(), b.size()) << "problem " << p;
    for (const auto& x : a) {
      double best = std::numeric_limits<double>::infinity();
      for (const auto& y : b) best = std::min(best, relativeDistance(x, y));
      distances.push_back(best);
    }
  }
  ASSERT_FALSE(distances.empty());
  std::sort(distances.begin(), distances.end());
  EXPECT_LT(distances[distances.size() / 2], 1e-10);
  EXPECT_LT(distances[distances.size() * 99 / 100], 1e-5);
  EXPECT_LT(distances.back(), 1e-2);
}

TEST(RowElimination, GeneralFallbackGivesTheSameRoots) {
  fallbackGivesTheSameRoots<uvTemplate>(generalInputs(200));
}

TEST(RowElimination, PlanarFallbackGivesTheSameRoots) {
  fallbackGivesTheSameRoots<pvTemplate>(planarInputs(200));
}

// The action matrix carries the action basis, evaluated at a root of the equations, to the
// action variable times it: w1 for six general equations through a known root.
TEST(RowElimination, ActionMatrixMultipliesByW1AtTheRoot) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  for (int i = 0; i < 50; ++i) {
    double r[6];
    for (double& x : r) x = U(rng);
    const std::array<double, 60> c = model::generalBlockWithRoot(rng, r);
    Eigen::Matrix<double, 20, 20> M;
    ASSERT_TRUE(rowEliminationActionMatrix<uvTemplate>(c.data(), M)) << "trial " << i;
    const double v1 = r[0], v2 = r[1], v3 = r[2], w1 = r[3], w2 = r[4], w3 = r[5];
    Eigen::Matrix<double, 20, 1> x;
    x << 1, w3, w2, w1, v3, v2, v1, w3 * w3, w2 * w3, w1 * w3, v3 * w3, v2 * w3, v1 * w3,
        w2 * w2, w1 * w2, w1 * w1, v3 * v3, v2 * v3, v1 * v3, w3 * w3 * w3;
    EXPECT_LT((M * x - w1 * x).norm() / (M.norm() * x.norm()), 1e-10) << "trial " << i;
  }
}

// Blocks of nearly planar scenes in the general frame (points off a plane by 1e-10 .. 1e-5 of
// their spread, where the driver runs the general solver too) are ill-conditioned, and the
// pivot floor decides how often the elimination gives up there and leaves the block to the
// sparse LU. Measured at the driver's pivot threshold: none of 400 (13 with a floor 1e3 times
// higher).
TEST(RowElimination, GivesUpRarelyOnNearlyPlanarBlocks) {
  std::mt19937_64 rng(43);
  int blocks = 0, givenUp = 0;
  while (blocks < 400) {
    const double tau = std::pow(10.0, -10.0 + 5.0 * (blocks % 26) / 25);
    const model::Problem pr = model::draw(rng, model::Scene::NearlyPlanar, blocks % 2 == 0, 0.1, tau);
    SceneFrame<double> frame;
    double Xn[18], q[12], s[6], c[60], cy[60];
    Eigen::Matrix<double, 12, 22> A, R;
    if (!sceneFrame(pr.X, pr.u, pr.r0, frame, Xn, q, s, Route::General)) continue;
    buildCorrespondenceSystemFromRays(Xn, q, s, A);
    if (!reduceSystem(A, false, R)) continue;
    coefficientBlock(R, false, c);
    if (!toWChart(c, cy)) continue;
    ++blocks;
    Eigen::Matrix<double, 20, 20> M;
    givenUp += !rowEliminationActionMatrix<uvTemplate>(cy, M, kGeneralInDriver.pivotThreshold);
  }
  EXPECT_LE(givenUp, 4);
}

// The safeguards give up rather than divide by nothing or carry NaN: all-zero coefficients
// leave slots without a usable pivot, a NaN or infinite coefficient makes the largest
// candidate not finite, and a tiny pivot threshold is no way around them.
TEST(RowElimination, SafeguardsGiveUp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Eigen::Matrix<double, 20, 20> M;
  const double zero[60] = {};
  EXPECT_FALSE(rowEliminationActionMatrix<uvTemplate>(zero, M));
  EXPECT_FALSE(templateActionMatrix<uvTemplate>(zero, M));  // the sparse LU fails as well
  for (double bad : {nan, inf}) {
    std::vector<double> c = generalInputs(1)[0];
    for (int k : {0, 13, 59}) {
      std::vector<double> b = c;
      b[k] = bad;
      EXPECT_FALSE(rowEliminationActionMatrix<uvTemplate>(b.data(), M, 1e-300)) << k;
    }
  }
  Eigen::Matrix<double, 8, 8> P;
  const double zeros[30] = {};
  EXPECT_FALSE((rowEliminationActionMatrix<pvTemplate, pvRows>(zeros, P)));
}

}  // namespace
