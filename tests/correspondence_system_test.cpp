#include "pose/correspondence_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/model_problem.h"

namespace {

using System = Eigen::Matrix<double, 12, 22>;

// Six copies of one correspondence, with the first coordinate of point 5 set to x15.
System build(const double (&X)[3], const double (&u)[2], double r0, double x15) {
  double Xs[18], us[12];
  for (int k = 0; k < 6; ++k) {
    for (int i = 0; i < 3; ++i) Xs[3 * k + i] = X[i];
    us[2 * k] = u[0];
    us[2 * k + 1] = u[1];
  }
  Xs[15] = x15;
  System A;
  A.setConstant(std::nan(""));
  buildCorrespondenceSystem(Xs, us, r0, A);
  return A;
}

const double kX[3] = {1, 2, 3};
const double kU[2] = {0.5, 0.25};
const double kR0 = 0.125;
const double kForm1[22] = {0, -1, 0.25, 0, -0.375, 0.09375, 0.46875, 0, 0, -0.375, -0.28125,
                           -1.125, 0.09375, 0.1875, 0.75, 3.5, -0.25, -1, 1.3125, -0.09375,
                           -0.375, -1.25};
const double kForm2[22] = {1, 0, -0.5, 0.375, 0, -0.1875, 0.5625, 0.75, 1.125, 0, 0.1875,
                           0, -0.1875, -0.375, -0.375, -1, 3.5, -2, -0.375, 1.3125, -0.75,
                           -0.5};
const double kForm3[22] = {-0.25, 0.5, 0, -0.09375, 0.1875, 0, -0.375, -0.1875, -0.28125,
                           0.1875, 0.09375, 0.5625, 0, 0, -0.28125, -1.5, -0.75, 1, -0.5625,
                           -0.28125, 0.375, 0.75};

void expectRow(const System& A, int row, const double (&want)[22]) {
  for (int j = 0; j < 22; ++j) EXPECT_EQ(A(row, j), want[j]) << "row " << row << " col " << j;
}

TEST(CorrespondenceSystem, WorkedExampleIsExact) {
  const System A = build(kX, kU, kR0, kX[0]);
  for (int k = 0; k < 6; ++k) {
    expectRow(A, 2 * k, kForm2);
    expectRow(A, 2 * k + 1, kForm3);
  }
}

TEST(CorrespondenceSystem, RowFormSwitchOnFirstCoordinate) {
  struct Case {
    double x15;
    bool switched;
  } cases[] = {{0.0, true},   {1e-10, true},  {-1e-10, true},
               {1.1e-10, false}, {std::nan(""), false}, {5.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x15);
    const System A = build(kX, kU, kR0, c.x15);
    // Correspondences 0 to 4 keep X1 = 1: their form follows the switch set by point 5.
    for (int k = 0; k < 5; ++k) {
      expectRow(A, 2 * k, c.switched ? kForm1 : kForm2);
      expectRow(A, 2 * k + 1, kForm3);
    }
    EXPECT_EQ(A(10, 0), c.switched ? 0.0 : 1.0);
    EXPECT_EQ(A(10, 1), c.switched ? -1.0 : 0.0);
  }
}

TEST(CorrespondenceSystem, ZeroOffsetLeavesOnlyPoseAndRotationTerms) {
  const double u[2] = {kR0, 0.25};
  const System A = build(kX, u, kR0, kX[0]);
  for (int row = 0; row < 12; ++row) {
    for (int j = 3; j <= 14; ++j) EXPECT_EQ(A(row, j), 0.0);
    for (int j = 18; j <= 20; ++j) EXPECT_EQ(A(row, j), 0.0);
  }
}

// Every row, evaluated on the 22 unknowns of a random pose, is the matching component of
// q x P(X) computed from the model directly.
TEST(CorrespondenceSystem, RowsAreComponentsOfTheProjectionCondition) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int trial = 0; trial < 50; ++trial) {
    double X[18], u[12];
    for (double& x : X) x = 3 * U(rng);
    for (double& x : u) x = U(rng);
    const bool switched = trial % 2 == 1;
    if (switched) X[6] = 0.0;
    const double r0 = 0.3 * U(rng);
    model::Pose p{{U(rng), U(rng), U(rng)}, {U(rng), U(rng), U(rng)},
                  {U(rng), U(rng), U(rng)}, {U(rng), U(rng), U(rng)}};
    Eigen::Matrix<double, 22, 1> z;
    const Eigen::Vector3d& v = p.v;
    const Eigen::Vector3d& w = p.w;
    z << p.C, p.t, v(0) * w(0), v(0) * w(1), v(0) * w(2), v(1) * w(0), v(1) * w(1),
        v(1) * w(2), v(2) * w(0), v(2) * w(1), v(2) * w(2), v, w, 1.0;

    System A;
    buildCorrespondenceSystem(X, u, r0, A);
    const Eigen::Matrix<double, 12, 1> rows = A * z;
    for (int k = 0; k < 6; ++k) {
      const Eigen::Vector3d x(X[3 * k], X[3 * k + 1], X[3 * k + 2]);
      const Eigen::Vector3d q(u[2 * k], u[2 * k + 1], 1.0);
      const Eigen::Vector3d c = q.cross(model::moved(p, x, u[2 * k] - r0));
      EXPECT_NEAR(rows(2 * k), switched ? c(0) : c(1), 1e-12);
      EXPECT_NEAR(rows(2 * k + 1), c(2), 1e-12);
    }
  }
}

TEST(CorrespondenceSystem, FromRaysWithOwnOffsetsMatchesImagePoints) {
  std::mt19937_64 rng(3);
  const model::Problem pr = model::draw(rng, model::Scene::General);
  double s[6];
  for (int k = 0; k < 6; ++k) s[k] = pr.u[2 * k] - pr.r0;
  System A, B;
  buildCorrespondenceSystem(pr.X, pr.u, pr.r0, A);
  buildCorrespondenceSystemFromRays(pr.X, pr.u, s, B);
  EXPECT_EQ(A, B);
}

}  // namespace
