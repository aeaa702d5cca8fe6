// Three-point pose: the quartic's roots, and random poses recovered from three of their points.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "robust/p3p.h"

using dorvak_internal::p3p;
using dorvak_internal::P3PPose;
using dorvak_internal::quarticRoots;

namespace {

// lead (x^2 + p1 x + q1)(x^2 + p2 x + q2) and its distinct real roots, ascending.
struct QuarticCase {
  const char* name;
  double lead, p1, q1, p2, q2;
  std::vector<double> roots;
  double tolerance;
};

const QuarticCase kQuartics[] = {
    {"FourDistinct", 1, 3.5, 1.5, -9, 14, {-3, -0.5, 2, 7}, 1e-12},
    {"TinyLead", -1e-8, -0.3, 0.02, -40.3, 12, {0.1, 0.2, 0.3, 40}, 1e-12},
    {"TwoAndAPair", 3, -3, -4, 1, 5, {-1, 4}, 1e-12},
    {"DoubleRoot", 1, -2, 1, -1, -6, {-2, 1, 3}, 1e-7},
    {"Biquadratic", 1, 0, -1, 0, -4, {-2, -1, 1, 2}, 1e-12},
    {"NoRealRoot", 1, 0, 1, 2, 5, {}, 0},
};

}  // namespace

TEST(P3P, QuarticRootsOfKnownFactors) {
  for (const QuarticCase& c : kQuartics) {
    SCOPED_TRACE(c.name);
    const double k[5] = {c.lead, c.lead * (c.p1 + c.p2), c.lead * (c.q1 + c.q2 + c.p1 * c.p2),
                         c.lead * (c.p1 * c.q2 + c.p2 * c.q1), c.lead * c.q1 * c.q2};
    double roots[4];
    const int count = quarticRoots(k[0], k[1], k[2], k[3], k[4], roots);
    std::vector<double> got(roots, roots + count);
    std::sort(got.begin(), got.end());
    got.erase(std::unique(got.begin(), got.end(),
                          [](double a, double b) { return std::abs(a - b) < 1e-6; }),
              got.end());
    ASSERT_EQ(got.size(), c.roots.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.roots[i], c.tolerance * std::max(1.0, std::abs(c.roots[i])));
  }
}

namespace {

struct Problem {
  Eigen::Matrix3d R, X, q;
  Eigen::Vector3d T;
};

// A random camera and three points in its 90-degree field of view, 2-10 units deep, in a world
// of the given scale and offset.
Problem randomProblem(std::mt19937_64& rng, double scale = 1, double offset = 0) {
  std::uniform_real_distribution<double> u(-1, 1), depth(2, 10);
  Problem p;
  p.R = Eigen::Quaterniond(u(rng), u(rng), u(rng), u(rng)).normalized().toRotationMatrix();
  p.T = scale * Eigen::Vector3d(u(rng), u(rng), u(rng));
  for (int i = 0; i < 3; ++i) {
    const double z = depth(rng);
    const Eigen::Vector3d x(u(rng) * z, u(rng) * z, z);
    p.q.col(i) = x / z;
    p.X.col(i) = p.R.transpose() * (scale * x - p.T);
  }
  p.X.array() += offset;
  p.T -= p.R * Eigen::Vector3d::Constant(offset);
  return p;
}

// How well the three points determine the pose: the conditioning of the laws of cosines in
// the distances at the truth (singular on the cylinder through the points that the pose's
// solutions merge on).
double conditioning(const Problem& p) {
  Eigen::Vector3d d;
  Eigen::Matrix3d f;
  for (int i = 0; i < 3; ++i) {
    const Eigen::Vector3d x = p.R * p.X.col(i) + p.T;
    d(i) = x.norm();
    f.col(i) = x / d(i);
  }
  const double c12 = f.col(0).dot(f.col(1)), c13 = f.col(0).dot(f.col(2)),
               c23 = f.col(1).dot(f.col(2));
  Eigen::Matrix3d J;
  J << d(0) - c12 * d(1), d(1) - c12 * d(0), 0, d(0) - c13 * d(2), 0, d(2) - c13 * d(0), 0,
      d(1) - c23 * d(2), d(2) - c23 * d(1);
  const Eigen::Vector3d sv = Eigen::JacobiSVD<Eigen::Matrix3d>(J).singularValues();
  return sv(0) / sv(2);
}

// The smallest distance of the truth to a solution: rotation (Frobenius) and translation
// relative to the scene's size.
double distanceToTruth(const Problem& p, const P3PPose* poses, int count) {
  const double size = std::max(p.T.norm(), (p.X.colwise() - p.X.rowwise().mean()).norm());
  double best = std::numeric_limits<double>::infinity();
  for (int k = 0; k < count; ++k)
    best = std::min(best, std::max((poses[k].R - p.R).norm(), (poses[k].T - p.T).norm() / size));
  return best;
}

}  // namespace

// Every pose that its three points determine is among the solutions, in any unit and away
// from the origin; each solution is a rotation that maps the points onto their rays.
TEST(P3P, RandomPosesAreRecovered) {
  struct World {
    double scale, offset;
  };
  for (const World world : {World{1, 0}, World{1e-6, 0}, World{1e6, 0}, World{1, 1e3}}) {
    SCOPED_TRACE(world.scale);
    // Coordinates 1e3 from the origin carry three digits fewer of the scene's own shape.
    const double tolerance = 1e-10 * (1 + world.offset);
    std::mt19937_64 rng(7);
    int determined = 0, missed = 0;
    double worst = 0;
    for (int trial = 0; trial < 20000; ++trial) {
      const Problem p = randomProblem(rng, world.scale, world.offset);
      P3PPose poses[4];
      const int count = p3p(p.X, p.q, poses);
      for (int k = 0; k < count; ++k) {
        EXPECT_NEAR((poses[k].R.transpose() * poses[k].R - Eigen::Matrix3d::Identity()).norm(),
                    0, 1e-12);
        EXPECT_GT(poses[k].R.determinant(), 0);
        for (int i = 0; i < 3; ++i) {
          const Eigen::Vector3d x = poses[k].R * p.X.col(i) + poses[k].T;
          EXPECT_NEAR((x / x(2) - p.q.col(i)).norm(), 0, 1e-6);
        }
      }
      if (conditioning(p) > 1e4) continue;
      ++determined;
      const double e = distanceToTruth(p, poses, count);
      worst = std::max(worst, e);
      if (!(e < tolerance)) ++missed;
    }
    EXPECT_EQ(missed, 0) << "worst " << worst;
    EXPECT_GT(determined, 19000);
  }
}

TEST(P3P, DegeneratePointsGiveNone) {
  std::mt19937_64 rng(3);
  Problem p = randomProblem(rng);
  P3PPose poses[4];
  ASSERT_GT(p3p(p.X, p.q, poses), 0);
  Problem collinear = p;
  collinear.X.col(2) = 0.3 * p.X.col(0) + 0.7 * p.X.col(1);
  EXPECT_EQ(p3p(collinear.X, collinear.q, poses), 0);
  Problem coincident = p;
  coincident.X.col(1) = p.X.col(0);
  EXPECT_EQ(p3p(coincident.X, coincident.q, poses), 0);
  Problem parallel = p;
  parallel.q.col(1) = 2 * p.q.col(0);
  EXPECT_EQ(p3p(parallel.X, parallel.q, poses), 0);
  Problem nan = p;
  nan.q(0, 2) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(p3p(nan.X, nan.q, poses), 0);
}
