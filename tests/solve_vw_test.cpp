#include "minimal/general/solve_vw.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/LU>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "minimal/action_matrix_solver.h"
#include "minimal/elimination_template.h"
#include "minimal/general/uv_tables.h"
#include "minimal/general/w_chart.h"
#include "minimal/newton.h"
#include "support/general_block.h"
#include "support/solution_lists.h"

using namespace dorvak_internal;

namespace {

using Root = std::array<double, 6>;  // v1, v2, v3, w1, w2, w3

struct Lists {
  std::vector<double> v1, v2, v3, w1, w2, w3;
  int solve(const double* c) { return solveVW(c, v1, v2, v3, w1, w2, w3); }
  int solve(const double* c, const VWSolveOptions& o) {
    return solveVW(c, o, v1, v2, v3, w1, w2, w3);
  }
  Root at(size_t k) const { return {v1[k], v2[k], v3[k], w1[k], w2[k], w3[k]}; }
  bool equalLengths() const {
    const size_t n = v1.size();
    return v2.size() == n && v3.size() == n && w1.size() == n && w2.size() == n &&
           w3.size() == n;
  }
};

std::array<double, 60> blockWithRoot(std::mt19937_64& rng, const Root& x) {
  return model::generalBlockWithRoot(rng, x.data());
}

Root drawRoot(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  Root x;
  for (double& xi : x) xi = U(rng);
  return x;
}

double norm(const Root& x) {
  double s = 0;
  for (double xi : x) s += xi * xi;
  return std::sqrt(s);
}

// Relative distance from the root to the nearest appended solution (from index first on).
double nearest(const Lists& l, size_t first, const Root& x) {
  double best = std::numeric_limits<double>::infinity();
  for (size_t k = first; k < l.v1.size(); ++k) {
    const Root y = l.at(k);
    Root d;
    for (int i = 0; i < 6; ++i) d[i] = y[i] - x[i];
    best = std::min(best, norm(d) / norm(x));
  }
  return best;
}

TEST(SolveVW, ZeroBlockFailsAndLeavesTheListsAlone) {
  const double c[60] = {};
  Lists l;
  l.v1 = {7};
  l.w3 = {8, 9};
  EXPECT_EQ(l.solve(c), 0);
  EXPECT_EQ(l.v1, std::vector<double>{7});
  EXPECT_TRUE(l.v2.empty() && l.v3.empty() && l.w1.empty() && l.w2.empty());
  EXPECT_EQ(l.w3, (std::vector<double>{8, 9}));
}

// A few hundred random equations with a known real root: the root is recovered nearly always,
// earlier list entries stay in front, and every call appends at most 20 solutions to all six
// lists alike.
TEST(SolveVW, RecoversKnownRoots) {
  std::mt19937_64 rng(20240601);
  const int trials = 300;
  int recovered = 0, close = 0;
  Lists l;
  l.v1 = l.v2 = l.v3 = l.w1 = l.w2 = l.w3 = {42.0};
  for (int i = 0; i < trials; ++i) {
    const Root x = drawRoot(rng);
    const std::array<double, 60> c = blockWithRoot(rng, x);
    const size_t before = l.v1.size();
    ASSERT_EQ(l.solve(c.data()), 1) << "trial " << i;
    ASSERT_TRUE(l.equalLengths());
    EXPECT_LE(l.v1.size() - before, 20u);
    const double err = nearest(l, before, x);
    recovered += err < 1e-8;
    close += err < 1e-3;
  }
  EXPECT_EQ(l.at(0), (Root{42, 42, 42, 42, 42, 42}));
  // Random coefficients make some instances ill-conditioned: a few roots come out with only a
  // handful of digits, but none is lost.
  EXPECT_GE(recovered, trials * 85 / 100) << recovered << " of " << trials;
  EXPECT_GE(close, trials * 99 / 100) << close << " of " << trials;
}

TEST(SolveVW, SplitKeepsEveryWrittenEntry) {
  double c[60];
  for (int k = 0; k < 60; ++k) c[k] = k + 2;
  Eigen::MatrixXd templ, B;
  Eigen::SparseMatrix<double> A;
  fillTemplate(uvTables, 66, c, uvRows, uvCols, templ);
  splitTemplate(templ, uvBasisColumns, 20, A, B);
  EXPECT_EQ(A.rows(), 196);
  EXPECT_EQ(A.cols(), 196);
  EXPECT_EQ(A.nonZeros(), 1890);
  EXPECT_EQ((B.array() != 0).count(), 266);
}

// The action matrix carries the action basis x, evaluated at a root, to w1 x.
TEST(SolveVW, ActionMatrixMultipliesByW1AtTheRoot) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20; ++i) {
    const Root r = drawRoot(rng);
    const std::array<double, 60> c = blockWithRoot(rng, r);
    Eigen::MatrixXd templ, B, X;
    Eigen::SparseMatrix<double> A;
    fillTemplate(uvTables, 66, c.data(), uvRows, uvCols, templ);
    splitTemplate(templ, uvBasisColumns, 20, A, B);
    ASSERT_TRUE(reduceTemplate(A, B, X));
    Eigen::Matrix<double, 20, 20> M;
    actionMatrix(X, uvActionRows, M);

    const double v1 = r[0], v2 = r[1], v3 = r[2], w1 = r[3], w2 = r[4], w3 = r[5];
    Eigen::Matrix<double, 20, 1> x;
    x << 1, w3, w2, w1, v3, v2, v1, w3 * w3, w2 * w3, w1 * w3, v3 * w3, v2 * w3, v1 * w3,
        w2 * w2, w1 * w2, w1 * w1, v3 * v3, v2 * v3, v1 * v3, w3 * w3 * w3;
    const double residual = (M * x - w1 * x).norm() / (M.norm() * x.norm());
    EXPECT_LT(residual, 1e-10) << "trial " << i;
  }
}

// Non-finite coefficients are not screened; whatever the outcome, the lists stay aligned and
// hold no NaN.
TEST(SolveVW, NonFiniteCoefficientKeepsTheListsAligned) {
  std::mt19937_64 rng(3);
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    std::array<double, 60> c = blockWithRoot(rng, drawRoot(rng));
    c[14] = bad;
    Lists l;
    l.solve(c.data());
    EXPECT_TRUE(l.equalLengths());
    for (size_t k = 0; k < l.v1.size(); ++k) EXPECT_FALSE(std::isnan(l.v1[k]));
  }
}

// The (v, w) of a camera-model problem in general position, and its 60-value block.
Root modelRoot(const model::Problem& pr, double* c) {
  model::generalBlock(pr, c);
  return {pr.truth.v(0), pr.truth.v(1), pr.truth.v(2), pr.truth.w(0), pr.truth.w(1), pr.truth.w(2)};
}

// On blocks of camera-model problems the ground truth is among the solutions to about the
// accuracy the block itself allows (1e-10 to 1e-12). About one problem in 4,000 keeps a worse
// root (another root lies near the chart's plane at infinity, or two real roots nearly
// coincide), so one problem is allowed to miss.
TEST(SolveVW, RecoversCameraModelRoots) {
  std::mt19937_64 rng(20240611);
  const int trials = 200;
  std::vector<double> errors;
  for (int i = 0; i < trials; ++i) {
    double c[60];
    const Root x = modelRoot(model::draw(rng, model::Scene::General, i % 2 == 0), c);
    Lists l;
    ASSERT_EQ(l.solve(c), 1);
    errors.push_back(nearest(l, 0, x));
  }
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(errors[trials / 2], 1e-10);
  EXPECT_LT(errors[trials - 2], 1e-8);  // all but one
}

// The Newton steps change no solution's presence or order, never raise a solution's residual,
// and never move the solutions away from the block's own root (the ground truth, which the
// block misses by its rounding, polished on the block).
TEST(SolveVW, NewtonStepsOnlyPolishTheSolutions) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 40; ++i) {
    double c[60];
    Root x = modelRoot(model::draw(rng, model::Scene::General), c);
    for (int k = 0; k < 3; ++k) newtonStepOnBlock<double, 10>(c, uvBlockTerms, x.data());
    Lists l[3];
    for (int steps = 0; steps < 3; ++steps) {
      VWSolveOptions o;
      o.refine.steps = steps;
      o.refine.extraSteps = 0;
      o.refine.fitTolerance = std::numeric_limits<double>::infinity();
      ASSERT_EQ(l[steps].solve(c, o), 1);
    }
    ASSERT_EQ(l[1].v1.size(), l[0].v1.size());
    ASSERT_EQ(l[2].v1.size(), l[0].v1.size());
    for (size_t k = 0; k < l[0].v1.size(); ++k) {
      double residual[3];
      for (int steps = 0; steps < 3; ++steps)
        residual[steps] = model::generalResidual(c, l[steps].at(k).data()).norm();
      EXPECT_LE(residual[1], residual[0]) << "problem " << i << ", solution " << k;
      EXPECT_LE(residual[2], residual[1]) << "problem " << i << ", solution " << k;
    }
    // Down at the block's rounding (about 1e-11) a step may trade digits of the residual for
    // digits of the root.
    EXPECT_LE(nearest(l[1], 0, x), std::max(nearest(l[0], 0, x), 1e-11)) << "problem " << i;
    EXPECT_LE(nearest(l[2], 0, x), std::max(nearest(l[1], 0, x), 1e-11)) << "problem " << i;
  }
}

// The 6x6 matrix of the pivot terms v1y1 .. v2y3 once the block is moved to the chart: row e
// is (c_v1 h + [e < 3] r_e, c_v2 h + [e >= 3] r_(e-3)), with h and r_i the last three entries
// of rows 0 and 1 + i of the chart matrix and c_v1, c_v2 = c[10e + 3], c[10e + 4].
Eigen::Matrix<double, 6, 6> chartPivots(const double* c) {
  Eigen::Matrix<double, 6, 6> P;
  for (int e = 0; e < 6; ++e)
    for (int k = 0; k < 3; ++k) {
      P(e, k) = c[10 * e + 3] * wChart[0][1 + k] + (e < 3 ? wChart[1 + e][1 + k] : 0.0);
      P(e, 3 + k) = c[10 * e + 4] * wChart[0][1 + k] + (e >= 3 ? wChart[e - 2][1 + k] : 0.0);
    }
  return P;
}

// When the pivot terms cannot be solved for in the chart, the equations are solved as given:
// the solutions are exactly those of the plain path, and the root is among them.
TEST(SolveVW, SingularChartFallsBackToThePlainEquations) {
  std::mt19937_64 rng(17);
  for (int trial = 0; trial < 5; ++trial) {
    const Root x = drawRoot(rng);
    std::array<double, 60> c = blockWithRoot(rng, x);
    // The determinant is affine in c[3]: choose c[3] at its zero.
    c[3] = 0;
    const double d0 = chartPivots(c.data()).determinant();
    c[3] = 1;
    const double d1 = chartPivots(c.data()).determinant() - d0;
    c[3] = -d0 / d1;
    c[9] -= model::generalResidual(c.data(), x.data())(0);

    double cy[60];
    EXPECT_FALSE(toWChart(c.data(), cy));
    Lists chart, plain;
    VWSolveOptions o;
    o.chart = false;
    ASSERT_EQ(chart.solve(c.data()), 1);
    ASSERT_EQ(plain.solve(c.data(), o), 1);
    EXPECT_EQ(chart.v1, plain.v1);
    EXPECT_EQ(chart.w3, plain.w3);
    EXPECT_LT(nearest(chart, 0, x), 1e-8) << "trial " << trial;
  }
}

}  // namespace
