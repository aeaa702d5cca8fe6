/*
 * Checks buildCorrespondenceSystem, which turns six point and image pairs into a 12 x 22 matrix,
 * two rows per pair. A worked example pins each coefficient, two tests take image points on an
 * axis or at u1 = r0, and the last multiplies the matrix by the unknowns of random poses and
 * compares with model::moved. The first three tests go through build, so all six pairs of rows
 * there come from the same data.
 */
#include "pose/correspondence_system.h"

#include <gtest/gtest.h>

#include <Eigen/LU>

#include <cmath>
#include <limits>
#include <random>

#include "support/correspondence_system.h"
#include "support/model_problem.h"

using namespace dorvak_internal;

namespace {

using System = Eigen::Matrix<double, 12, 22>;

// Six copies of one correspondence.
System build(const double (&X)[3], const double (&u)[2], double r0) {
  double Xs[18], us[12];
  for (int k = 0; k < 6; ++k) {
    for (int i = 0; i < 3; ++i) Xs[3 * k + i] = X[i];
    us[2 * k] = u[0];
    us[2 * k + 1] = u[1];
  }
  System A;
  // An entry the builder leaves unwritten stays NaN, which equals nothing, so the exact
  // comparisons fail on it.
  A.setConstant(std::nan(""));
  model::buildCorrespondenceSystem(Xs, us, r0, A);
  return A;
}

// Short binary fractions keep every product exact in double, so the rows can be compared with
// EXPECT_EQ. Here s = u1 - r0 = 0.5 - 0.125 = 0.375.
const double kX[3] = {1, 2, 3};
const double kU[2] = {0.5, 0.25};
const double kR0 = 0.125;
// Component 0 of q x P, u2 P3 - P2: the constant is 0.25 * 3 - 2 = -1.25.
const double kForm1[22] = {0, -1, 0.25, 0, -0.375, 0.09375, 0.46875, 0, 0, -0.375, -0.28125,
                           -1.125, 0.09375, 0.1875, 0.75, 3.5, -0.25, -1, 1.3125, -0.09375,
                           -0.375, -1.25};
// Component 1, P1 - u1 P3: the t entries are s (1, 0, -0.5) = (0.375, 0, -0.1875).
const double kForm2[22] = {1, 0, -0.5, 0.375, 0, -0.1875, 0.5625, 0.75, 1.125, 0, 0.1875,
                           0, -0.1875, -0.375, -0.375, -1, 3.5, -2, -0.375, 1.3125, -0.75,
                           -0.5};
void expectRow(const System& A, int row, const double (&want)[22]) {
  for (int j = 0; j < 22; ++j) EXPECT_EQ(A(row, j), want[j]) << "row " << row << " col " << j;
}

TEST(CorrespondenceSystem, WorkedExampleIsExact) {
  const System A = build(kX, kU, kR0);
  for (int k = 0; k < 6; ++k) {
    expectRow(A, 2 * k, kForm2);
    expectRow(A, 2 * k + 1, kForm1);
  }
}

// An image point on either axis: the two rows of its correspondence stay independent (with
// the third component of q x P in place of either, one row would be a multiple of the other).
TEST(CorrespondenceSystem, ImagePointOnAnAxisKeepsTwoIndependentRows) {
  const double onAxis[][2] = {{0.0, 0.25}, {0.5, 0.0}, {0.0, 0.0}};
  for (const auto& u : onAxis) {
    const System A = build(kX, u, kR0);
    using Rows = Eigen::Matrix<double, 2, 22>;
    const Rows rows = A.topRows<2>();
    EXPECT_EQ(Eigen::FullPivLU<Rows>(rows).rank(), 2) << u[0] << ", " << u[1];
  }
}

TEST(CorrespondenceSystem, ZeroOffsetLeavesOnlyPoseAndRotationTerms) {
  // With u1 = r0 the factor s is 0, which clears t (columns 3 to 5), the products of v and w (6 to
  // 14) and w (18 to 20).
  const double u[2] = {kR0, 0.25};
  const System A = build(kX, u, kR0);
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
    const double r0 = 0.3 * U(rng);
    model::Pose p{{U(rng), U(rng), U(rng)}, {U(rng), U(rng), U(rng)},
                  {U(rng), U(rng), U(rng)}, {U(rng), U(rng), U(rng)}};
    Eigen::Matrix<double, 22, 1> z;
    const Eigen::Vector3d& v = p.v;
    const Eigen::Vector3d& w = p.w;
    // The order must match the builder's columns: v(i) * w(j) sits in column 6 + 3i + j, and the
    // closing 1 multiplies the constant.
    z << p.C, p.t, v(0) * w(0), v(0) * w(1), v(0) * w(2), v(1) * w(0), v(1) * w(1),
        v(1) * w(2), v(2) * w(0), v(2) * w(1), v(2) * w(2), v, w, 1.0;

    System A;
    model::buildCorrespondenceSystem(X, u, r0, A);
    const Eigen::Matrix<double, 12, 1> rows = A * z;
    for (int k = 0; k < 6; ++k) {
      const Eigen::Vector3d x(X[3 * k], X[3 * k + 1], X[3 * k + 2]);
      const Eigen::Vector3d q(u[2 * k], u[2 * k + 1], 1.0);
      const Eigen::Vector3d c = q.cross(model::moved(p, x, u[2 * k] - r0));
      EXPECT_NEAR(rows(2 * k), c(1), 1e-12);
      EXPECT_NEAR(rows(2 * k + 1), c(0), 1e-12);
    }
  }
}

}  // namespace
