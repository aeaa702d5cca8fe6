#include "minimal/general/solve_vw.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "minimal/action_matrix_solver.h"
#include "minimal/elimination_template.h"
#include "minimal/general/uv_tables.h"
#include "minimal/general/vw_action_basis.h"

namespace {

using Root = std::array<double, 6>;  // v1, v2, v3, w1, w2, w3

struct Lists {
  std::vector<double> v1, v2, v3, w1, w2, w3;
  int solve(const double* c) { return solveVW(c, v1, v2, v3, w1, w2, w3); }
  Root at(size_t k) const { return {v1[k], v2[k], v3[k], w1[k], w2[k], w3[k]}; }
  bool equalLengths() const {
    const size_t n = v1.size();
    return v2.size() == n && v3.size() == n && w1.size() == n && w2.size() == n &&
           w3.size() == n;
  }
};

// Six equations of solveVW's form with the given real root: the non-pivot coefficients are
// drawn, then each constant term is set so that the root satisfies its equation.
std::array<double, 60> blockWithRoot(std::mt19937_64& rng, const Root& x) {
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  const double v1 = x[0], v2 = x[1], v3 = x[2], w1 = x[3], w2 = x[4], w3 = x[5];
  const double pivot[6] = {v1 * w1, v1 * w2, v1 * w3, v2 * w1, v2 * w2, v2 * w3};
  const double m[9] = {v3 * w1, v3 * w2, v3 * w3, v1, v2, v3, w1, w2, w3};
  std::array<double, 60> c;
  for (int e = 0; e < 6; ++e) {
    double sum = pivot[e];
    for (int j = 0; j < 9; ++j) {
      c[10 * e + j] = U(rng);
      sum += c[10 * e + j] * m[j];
    }
    c[10 * e + 9] = -sum;
  }
  return c;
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
  splitTemplate(templ, vwBasisColumns, 20, A, B);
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
    splitTemplate(templ, vwBasisColumns, 20, A, B);
    ASSERT_TRUE(reduceTemplate(A, B, X));
    Eigen::Matrix<double, 20, 20> M;
    actionMatrix(X, vwTimesW1, M);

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

// Numerical quality over many random known-root problems; prints the figures.
//   solve_vw_test --gtest_also_run_disabled_tests --gtest_filter='*Quality*'
TEST(SolveVW, DISABLED_KnownRootQuality) {
  std::mt19937_64 rng(1);
  const int trials = 1000;
  std::vector<double> logErr;
  int missed = 0, failed = 0;
  size_t solutions = 0;
  for (int i = 0; i < trials; ++i) {
    const Root x = drawRoot(rng);
    const std::array<double, 60> c = blockWithRoot(rng, x);
    Lists l;
    if (l.solve(c.data()) == 0) ++failed;
    solutions += l.v1.size();
    const double err = nearest(l, 0, x);
    if (!(err < 1e-8)) ++missed;
    logErr.push_back(std::isfinite(err) ? std::log10(std::max(err, 1e-17)) : 0.0);
  }
  std::sort(logErr.begin(), logErr.end());
  std::printf("known roots: %d trials, %.1f %% not recovered to 1e-8, %d failed factorisations, "
              "median log10 error %.2f, 90th percentile %.2f, %.2f real solutions per call\n",
              trials, 100.0 * missed / trials, failed, logErr[trials / 2],
              logErr[trials * 9 / 10], double(solutions) / trials);
}

}  // namespace
