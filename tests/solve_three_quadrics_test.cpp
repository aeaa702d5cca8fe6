/*
 * Checks the three-quadric solver on systems built to vanish at a chosen point, and on all-zero
 * and NaN input. A system is 30 coefficients, ten per quadric in the order in which terms() writes
 * the monomials, so planting the root relies on the solver reading that same layout.
 */
#include "minimal/planar/solve_three_quadrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace dorvak_internal;

namespace {

void terms(const double* z, double* m) {
  const double t[10] = {z[0] * z[0], z[0] * z[1], z[1] * z[1], z[0] * z[2], z[1] * z[2],
                        z[2] * z[2], z[0],        z[1],        z[2],        1.0};
  for (int k = 0; k < 10; ++k) m[k] = t[k];
}

// Dense random quadrics through a chosen real root. Unrefined roots: most agree to 1e-12,
// a few only to 1e-9.
TEST(SolveThreeQuadrics, KnownRootOfDenseQuadricsIsFound) {
  std::mt19937_64 rng(21);
  std::normal_distribution<double> N;
  for (int trial = 0; trial < 100; ++trial) {
    double qz[30], root[3], m[10];
    for (double& a : qz) a = N(rng);
    for (double& a : root) a = N(rng);
    terms(root, m);
    for (int e = 0; e < 3; ++e) {
      double value = 0;
      for (int k = 0; k < 10; ++k) value += qz[10 * e + k] * m[k];
      // The last monomial is 1, so lowering its coefficient by the quadric's value at root makes
      // the quadric vanish there: a value of 2.5 with a constant of 0.7 leaves -1.8.
      qz[10 * e + 9] -= value;
    }
    double z[8 * 3];
    const int n = solveThreeQuadrics(qz, z);
    ASSERT_GE(n, 0);
    // With n = 0 this stays infinite and the bound below fails.
    double best = INFINITY;
    for (int s = 0; s < n; ++s)
      best = std::min(best, std::hypot(z[3 * s] - root[0], z[3 * s + 1] - root[1],
                                       z[3 * s + 2] - root[2]));
    EXPECT_LT(best, 1e-6 * std::hypot(root[0], root[1], root[2])) << "trial " << trial;
  }
}

TEST(SolveThreeQuadrics, DegenerateQuadricsGiveNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double zero[30] = {}, nans[30];
  for (double& a : nans) a = nan;
  double z[8 * 3];
  EXPECT_EQ(solveThreeQuadrics(zero, z), -1);  // the template is singular
  EXPECT_LE(solveThreeQuadrics(nans, z), 0);
}

}  // namespace
