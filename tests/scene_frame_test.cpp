#include "pose/scene_frame.h"

#include "pose/coplanarity.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

#include "support/model_problem.h"

using namespace dorvak_internal;

namespace {

using M36 = Eigen::Matrix<double, 3, 6>;

// The solver frame's points are the caller's, centred on their centroid and divided by a
// power of two that leaves their RMS in [1, 2), and turned only for the planar solver.
TEST(SceneFrame, CentresOnTheCentroidAndScalesToUnitRms) {
  std::mt19937_64 rng(6);
  for (model::Scene scene : {model::Scene::General, model::Scene::TiltedPlane}) {
    for (int trial = 0; trial < 20; ++trial) {
      const model::Problem pr = model::draw(rng, scene);
      SceneFrame<double> f;
      double Xn[18], q[12], s[6];
      ASSERT_TRUE(sceneFrame(pr.X, pr.u, pr.r0, f, Xn, q, s));
      const M36 X = Eigen::Map<const M36>(pr.X), P = Eigen::Map<const M36>(Xn);
      const Eigen::Vector3d centroid = X.rowwise().mean();
      EXPECT_LT((f.c - centroid).norm(), 1e-15 * centroid.norm()) << trial;
      EXPECT_LT(P.rowwise().mean().norm(), 1e-14) << trial;
      const double rms = std::sqrt(P.squaredNorm() / 6);
      EXPECT_GE(rms, 1.0 - 1e-15) << trial;
      EXPECT_LT(rms, 2.0) << trial;
      // Xn = R (X - c) / 2^k, up to the projection of a planar scene on its plane.
      const M36 back = std::ldexp(1.0, f.k) * f.R.transpose() * P;
      EXPECT_LT((back.colwise() + f.c - X).norm(), 1e-6 * X.norm()) << trial;
    }
  }
}

// A plane is turned onto X3 = 0 by the smaller of the two rotations, less than 90 degrees,
// whichever sign the decomposition gives its normal: planes facing the camera (normals near
// +X3 or -X3) and planes seen edge-on.
TEST(SceneFrame, TurnsAPlaneByLessThanNinetyDegrees) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> U(-1, 1);
  const Eigen::Vector3d normals[] = {{0.1, 0.2, 1}, {0.1, 0.2, -1}, {1, 0.3, 0.05},
                                     {-1, 0.3, -0.05}, {0, 1, 0}, {0.3, -0.4, 0.6}};
  for (const Eigen::Vector3d& n0 : normals) {
    const Eigen::Vector3d n = n0.normalized(), e1 = n.unitOrthogonal(), e2 = n.cross(e1);
    double X[18], u[12];
    for (int k = 0; k < 6; ++k) {
      const Eigen::Vector3d x = Eigen::Vector3d(0.5, -1, 7) + 2 * U(rng) * e1 + 2 * U(rng) * e2;
      for (int i = 0; i < 3; ++i) X[3 * k + i] = x(i);
      u[2 * k] = x(0) / x(2), u[2 * k + 1] = x(1) / x(2);
    }
    SceneFrame<double> f;
    double Xn[18], q[12], s[6];
    if (!sceneFrame(X, u, 0.0, f, Xn, q, s)) {
      ADD_FAILURE() << "normal " << n.transpose();
      continue;
    }
    ASSERT_TRUE(f.planar);
    EXPECT_GT(f.R.trace(), 1.0) << "normal " << n.transpose();  // angle below 90 degrees
    EXPECT_GT(std::abs((f.R * n)(2)), 1 - 1e-12) << "normal " << n.transpose();
  }
}

// The planarity test: planar below 1e-8 and not above it, on scenes whose ratio lies on both
// sides of the threshold; either frame when it is named.
TEST(SceneFrame, PlanarBelowTheRatioAndOnRequest) {
  std::mt19937_64 rng(8);
  int below = 0, above = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const double tau = std::pow(10.0, -9.5 + 3.0 * (trial % 20) / 19);
    const model::Problem pr = model::draw(rng, model::Scene::NearlyPlanar, false, 0.1, tau);
    SceneFrame<double> f, g, h;
    double Xn[18], q[12], s[6];
    ASSERT_TRUE(sceneFrame(pr.X, pr.u, pr.r0, f, Xn, q, s));
    EXPECT_EQ(f.planar, f.planarity < kCoplanarRatio) << f.planarity;
    below += f.planarity < 0.5 * kCoplanarRatio;
    above += f.planarity > 2 * kCoplanarRatio;
    ASSERT_TRUE(sceneFrame(pr.X, pr.u, pr.r0, g, Xn, q, s, Route::Planar));
    EXPECT_TRUE(g.planar);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(Xn[3 * k + 2], 0.0);
    ASSERT_TRUE(sceneFrame(pr.X, pr.u, pr.r0, h, Xn, q, s, Route::General));
    EXPECT_FALSE(h.planar);
    EXPECT_EQ(h.planarity, f.planarity);
  }
  EXPECT_GT(below, 20);
  EXPECT_GT(above, 20);
}

}  // namespace
