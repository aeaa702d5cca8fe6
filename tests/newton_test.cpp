#include "minimal/newton.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <cmath>
#include <limits>
#include <random>

using namespace dorvak_internal;

namespace {

// Six equations x_i * x_{i+3 mod 6} + linear terms + constant, with a known root.
constexpr int kTerms[13][2] = {{0, 3}, {1, 4}, {2, 5}, {0, 6}, {1, 6}, {2, 6}, {3, 6},
                               {4, 6}, {5, 6}, {6, 6}, {0, 1}, {1, 2}, {3, 5}};
constexpr int kN = 13;

double evalTerm(const double* x, int k) {
  const double y[7] = {x[0], x[1], x[2], x[3], x[4], x[5], 1.0};
  return y[kTerms[k][0]] * y[kTerms[k][1]];
}

// Random coefficients and root; the constant term (term 9) is set so that the root solves
// all six equations. With integers everything is exact.
void system(std::mt19937_64& rng, bool integers, double* coeffs, double* root) {
  std::normal_distribution<double> N;
  auto draw = [&] { return integers ? std::round(3 * N(rng)) : N(rng); };
  for (int k = 0; k < 6 * kN; ++k) coeffs[k] = draw();
  for (int i = 0; i < 6; ++i) root[i] = draw();
  for (int e = 0; e < 6; ++e) {
    coeffs[e + 6 * 9] = 0;
    double F = 0;
    for (int k = 0; k < kN; ++k) F += coeffs[e + 6 * k] * evalTerm(root, k);
    coeffs[e + 6 * 9] = -F;
  }
}

double distance(const double* a, const double* b) {
  double s = 0;
  for (int i = 0; i < 6; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(s);
}

TEST(NewtonStep, ConvergesQuadraticallyNearARoot) {
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 20; ++trial) {
    double coeffs[6 * kN], root[6], x[6];
    system(rng, false, coeffs, root);
    for (int i = 0; i < 6; ++i) x[i] = root[i] + 1e-4 * (i + 1);
    const double before = distance(x, root);
    ASSERT_TRUE(newtonStep(coeffs, kTerms, kN, x));
    EXPECT_LT(distance(x, root), 1e3 * before * before) << "trial " << trial;
  }
}

TEST(NewtonStep, KeepsXWhenTheStepDoesNotHelp) {
  std::mt19937_64 rng(8);
  double coeffs[6 * kN], exact[6];  // a zero residual cannot be lowered
  system(rng, true, coeffs, exact);
  const double nan = std::numeric_limits<double>::quiet_NaN();

  double zero[6 * kN] = {};  // J = 0: the step is not finite
  zero[6 * 9] = 1;
  double flat[6] = {1, 2, 3, 4, 5, 6};

  double withNan[6] = {0.5, nan, 0, 0, 0, 0};

  struct Case {
    const double* coeffs;
    double* x;
  } cases[] = {{coeffs, exact}, {zero, flat}, {coeffs, withNan}};
  for (const Case& c : cases) {
    double before[6];
    std::copy(c.x, c.x + 6, before);
    EXPECT_FALSE(newtonStep(c.coeffs, kTerms, kN, c.x));
    for (int i = 0; i < 6; ++i)
      EXPECT_TRUE(c.x[i] == before[i] || (std::isnan(c.x[i]) && std::isnan(before[i])));
  }
}

// x_i^2 = 1 from x_i = 0.01: the step lands near 50, with a far larger residual.
TEST(NewtonStep, RejectsAStepThatRaisesTheResidual) {
  const int terms[7][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
  double coeffs[6 * 7] = {};
  for (int e = 0; e < 6; ++e) {
    coeffs[e + 6 * e] = 1;
    coeffs[e + 6 * 6] = -1;
  }
  double x[6] = {0.01, 0.01, 0.01, 0.01, 0.01, 0.01};
  EXPECT_FALSE(newtonStep(coeffs, terms, 7, x));
  for (double xi : x) EXPECT_EQ(xi, 0.01);

  double near[6] = {0.9, 1.1, 0.9, 1.1, 0.9, 1.1};
  EXPECT_TRUE(newtonStep(coeffs, terms, 7, near));
  for (double xi : near) EXPECT_NEAR(xi, 1.0, 0.01);
}

}  // namespace

namespace {

// The fit measure separates roots (rounding only) from points that are none.
TEST(RelativeResidual, SeparatesRootsFromOtherPoints) {
  std::mt19937_64 rng(9);
  for (int trial = 0; trial < 20; ++trial) {
    double coeffs[6 * kN], root[6];
    system(rng, false, coeffs, root);
    EXPECT_LT(relativeResidual(coeffs, kTerms, kN, root), 1e-14);
    double off[6];
    for (int i = 0; i < 6; ++i) off[i] = root[i] + 0.5;
    EXPECT_GT(relativeResidual(coeffs, kTerms, kN, off), 1e-3);
    off[2] = std::nan("");
    EXPECT_TRUE(std::isnan(relativeResidual(coeffs, kTerms, kN, off)));
  }
}

}  // namespace
