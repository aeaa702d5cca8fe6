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
      qz[10 * e + 9] -= value;
    }
    std::vector<double> z1, z2, z3;
    ASSERT_EQ(solveThreeQuadrics(qz, z1, z2, z3), 1);
    ASSERT_LE(z1.size(), 8u);
    ASSERT_EQ(z2.size(), z1.size());
    ASSERT_EQ(z3.size(), z1.size());
    double best = INFINITY;
    for (std::size_t s = 0; s < z1.size(); ++s)
      best = std::min(best, std::hypot(z1[s] - root[0], z2[s] - root[1], z3[s] - root[2]));
    EXPECT_LT(best, 1e-6 * std::hypot(root[0], root[1], root[2])) << "trial " << trial;
  }
}

TEST(SolveThreeQuadrics, DegenerateQuadricsGiveNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double zero[30] = {}, nans[30];
  for (double& a : nans) a = nan;
  for (const double* qz : {zero, nans}) {
    std::vector<double> z1, z2, z3;
    solveThreeQuadrics(qz, z1, z2, z3);
    EXPECT_TRUE(z1.empty() && z2.empty() && z3.empty());
  }
  std::vector<double> z1, z2, z3;
  EXPECT_EQ(solveThreeQuadrics(zero, z1, z2, z3), 0);  // the template is singular
}

}  // namespace
