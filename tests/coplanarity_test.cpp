// The coplanarity rule: the points of a plane, to rounding, count as coplanar in any units and
// origin, points off it by more than the ratio do not, and the driver's frame decides as the
// rule does.
#include "pose/coplanarity.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "pose/scene_frame.h"

using namespace dorvak_internal;

namespace {

// n points on the plane through p with unit normal m, each moved off it by offset times its
// (unit RMS) spread, alternating in sign.
std::vector<double> points(int n, const Eigen::Vector3d& m, double offset, std::mt19937_64& rng) {
  std::normal_distribution<double> N;
  const Eigen::Vector3d a = m.unitOrthogonal(), b = m.cross(a);
  std::vector<double> X(3 * n);
  for (int k = 0; k < n; ++k) {
    const Eigen::Vector3d x =
        Eigen::Vector3d(0.3, -2, 5) + N(rng) * a + N(rng) * b + (k % 2 ? offset : -offset) * m;
    for (int i = 0; i < 3; ++i) X[3 * k + i] = x(i);
  }
  return X;
}

bool driverPlanar(const std::vector<double>& X) {
  SceneFrame<double> frame;
  const double u[12] = {0.1, 0.2, -0.1, 0.3, 0.2, -0.2, 0, 0.1, -0.3, 0, 0.25, 0.05};
  double Xn[18], q[12], s[6];
  EXPECT_TRUE(sceneFrame(X.data(), u, 0.0, frame, Xn, q, s));
  return frame.planar;
}

TEST(Coplanarity, PlanesToRoundingInAnyUnitsAndOrigin) {
  std::mt19937_64 rng(7);
  const Eigen::Vector3d tilted = Eigen::Vector3d(1, 2, 3).normalized();
  const struct {
    Eigen::Vector3d normal;
    double offset;
    bool coplanar;
  } cases[] = {{Eigen::Vector3d::UnitZ(), 0, true}, {tilted, 0, true},  {tilted, 1e-12, true},
               {tilted, 1e-10, true},              {tilted, 1e-6, false}, {tilted, 0.3, false}};
  for (const auto& c : cases)
    for (int n : {6, 40, 5000})
      for (double scale : {1e-100, 1.0, 1e100})
        for (double shift : {0.0, 1e3}) {
          std::vector<double> X = points(n, c.normal, c.offset, rng);
          for (double& x : X) x = (x + shift) * scale;
          EXPECT_EQ(coplanarPoints(X.data(), n), c.coplanar)
              << c.offset << " off, " << n << " points, scale " << scale << ", shift " << shift;
          // The estimator's form of the rule, in blocks of points, decides alike.
          EXPECT_EQ(coplanarSet(X.data(), n), c.coplanar)
              << c.offset << " off, " << n << " points, scale " << scale << ", shift " << shift;
          if (n == 6) {
            EXPECT_EQ(driverPlanar(X), c.coplanar) << c.offset << " off";
          }
        }
}

// A long narrow strip: the ratio is the thickness over the length, whatever the width (here a
// thousandth of the length), in both forms of the rule and the driver's; 3e-9 of the length is
// a plane, 2e-8 is not.
TEST(Coplanarity, ElongatedStripIsJudgedByItsThicknessOverItsLength) {
  std::mt19937_64 rng(9);
  std::normal_distribution<double> N;
  const Eigen::Vector3d m = Eigen::Vector3d(1, 2, 3).normalized(), a = m.unitOrthogonal(),
                        b = m.cross(a);
  for (const auto& [thickness, coplanar] : {std::pair{3e-9, true}, std::pair{2e-8, false}})
    for (int n : {6, 40, 5000}) {
      std::vector<double> X(3 * n);
      for (int k = 0; k < n; ++k) {
        const Eigen::Vector3d x = Eigen::Vector3d(0.3, -2, 5) + 100 * N(rng) * a +
                                  0.1 * N(rng) * b + (k % 2 ? 100 : -100) * thickness * m;
        for (int i = 0; i < 3; ++i) X[3 * k + i] = x(i);
      }
      EXPECT_EQ(coplanarPoints(X.data(), n), coplanar) << thickness << ", " << n << " points";
      EXPECT_EQ(coplanarSet(X.data(), n), coplanar) << thickness << ", " << n << " points";
      if (n == 6) {
        EXPECT_EQ(driverPlanar(X), coplanar) << thickness;
      }
    }
}

TEST(Coplanarity, CoincidentOrNonFinitePointsAreNoPlane) {
  std::vector<double> X(18, 1.5);
  EXPECT_FALSE(coplanarPoints(X.data(), 6));
  EXPECT_FALSE(coplanarSet(X.data(), 6));
  X[4] = std::nan("");
  EXPECT_FALSE(coplanarPoints(X.data(), 6));
  EXPECT_FALSE(coplanarSet(X.data(), 6));
  EXPECT_FALSE(coplanarPoints(nullptr, 6));
}

}  // namespace
