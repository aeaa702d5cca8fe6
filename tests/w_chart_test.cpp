#include "minimal/general/w_chart.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <cmath>
#include <limits>
#include <random>

#include "support/general_block.h"

using namespace dorvak_internal;

namespace {

// y of w in the chart: (1, y) is proportional to H^-1 (1, w) = H (1, w) / 225.
Eigen::Vector3d chartOf(const double* w) {
  double q[4];
  for (int i = 0; i < 4; ++i)
    q[i] = wChart[i][0] + wChart[i][1] * w[0] + wChart[i][2] * w[1] + wChart[i][3] * w[2];
  return Eigen::Vector3d(q[1], q[2], q[3]) / q[0];
}

// The chart keeps the root: a block with root (v, w) becomes a block of the same form with
// root (v, y), and y maps back to w; for roots near the origin, at w = 0 and far out in w,
// where the way back loses digits in proportion to |w|.
TEST(WChart, BlockInTheChartHasTheMappedRoot) {
  std::mt19937_64 rng(3);
  const double roots[][6] = {{0.1, -0.05, 0.02, 0.03, -0.08, 0.06},
                             {0.5, 1.5, -0.7, 300, -120, 45},
                             {-0.2, 0.3, 0.9, -2e6, 1e6, 3e5},
                             {2, -1, 0.5, 0, 0, 0}};
  for (const double* x : roots) {
    const std::array<double, 60> c = model::generalBlockWithRoot(rng, x);
    double cy[60];
    ASSERT_TRUE(toWChart(c.data(), cy));
    const Eigen::Vector3d y = chartOf(x + 3);
    const double xy[6] = {x[0], x[1], x[2], y(0), y(1), y(2)};
    double scale = 0;
    for (double a : cy) scale = std::max(scale, std::abs(a));
    EXPECT_LT(model::generalResidual(cy, xy).norm(), 1e-12 * scale * (1 + y.squaredNorm()));

    double w[3];
    ASSERT_TRUE(fromWChart(y.data(), w));
    const double size = 1 + Eigen::Vector3d(x[3], x[4], x[5]).norm();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], x[3 + i], 1e-16 * size * size);
  }
}

// Points on the chart's plane at infinity (13 - 6 y1 + 4 y2 - 2 y3 = 0) and points whose w
// overflows have no w.
TEST(WChart, PointsWithoutAFiniteWAreRejected) {
  const double big = std::numeric_limits<double>::max();
  const double onPlane[3] = {0, 0, 6.5}, huge[3] = {big, -big, big};
  double w[3] = {7, 7, 7};
  EXPECT_FALSE(fromWChart(onPlane, w));
  EXPECT_FALSE(fromWChart(huge, w));
}

}  // namespace
