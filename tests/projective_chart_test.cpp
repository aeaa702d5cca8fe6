#include "minimal/planar/projective_chart.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <cmath>
#include <limits>
#include <random>

using namespace dorvak_internal;

namespace {

const Eigen::Matrix4d kG = (Eigen::Matrix4d() << 8, -2, -2, -3, -2, 5, -4, -6, -2, -4, 5, -6, -3,
                            -6, -6, 0).finished();

// sum_t q[t] p_i p_j over the pairs (i, j) of the term order.
double homogeneous(const double* q, const Eigen::Vector4d& p) {
  const int pair[10][2] = {{1, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3},
                           {3, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 0}};
  double s = 0;
  for (int t = 0; t < 10; ++t) s += q[t] * p(pair[t][0]) * p(pair[t][1]);
  return s;
}

// qz(z) = q(G y) with y = (1, z), and fromChart sends z to the v of p = G y.
TEST(ProjectiveChart, QuadricsAndPointsMoveTogether) {
  std::mt19937_64 rng(3);
  std::normal_distribution<double> N;
  for (int trial = 0; trial < 20; ++trial) {
    double q[30], qz[30];
    for (double& a : q) a = N(rng);
    toChart(q, qz);
    const double z[3] = {N(rng), N(rng), N(rng)};
    const Eigen::Vector4d p = kG * Eigen::Vector4d(1, z[0], z[1], z[2]);
    for (int e = 0; e < 3; ++e) {
      const double expected = homogeneous(q + 10 * e, p);
      EXPECT_NEAR(homogeneous(qz + 10 * e, Eigen::Vector4d(1, z[0], z[1], z[2])), expected,
                  1e-12 * (1 + p.squaredNorm()) * 30);
    }
    double v[3];
    ASSERT_TRUE(fromChart(z, v));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], p(i + 1) / p(0), 1e-13 * (1 + std::abs(v[i])));
  }
}

TEST(ProjectiveChart, RootsAtInfinityInVAreDropped) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // p0 = 8 - 2 z1 - 2 z2 - 3 z3.
  const double cases[][3] = {{1, 0, 2},          // p0 = 0 exactly
                             {1e308, -1e308, 0},  // p1 overflows
                             {nan, 0, 0},
                             {inf, 0, 0}};
  for (const auto& z : cases) {
    double v[3];
    EXPECT_FALSE(fromChart(z, v)) << z[0] << " " << z[1] << " " << z[2];
  }
}

}  // namespace
