/*
 * Turns a fitted motion into the covariance of its public parameters. poseCovariance adds the
 * priors' information to the points' normal matrix, restricts the sum to the free parameters
 * through PosePriors::freeMap, inverts it by eigenvalues and carries the inverse to the public
 * values through PosePriors::publicJacobian. addCovariance applies this to a finished pose, whose
 * sum of squares it rebuilds from the rms. Failure shows as a matrix of NaN, not as an error.
 */
#include "robust/pose_covariance.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>

#include "dorvak/dorvak_ransac.h"


namespace dorvak_internal {

std::vector<double> poseCovariance(const Motion& m, const Observations& obs,
                                   const std::vector<int>& inliers, double sumSquares,
                                   const PosePriors& given, const FullNormal* pointsH) {
  // The order's parameters: a Still pose's w and t are held at 0 as priors hold a value.
  const bool accelerating = m.order == DorvakMotionOrder::Accelerating;
  const int n = accelerating ? 15 : 12;
  const PosePriors priors = m.order == DorvakMotionOrder::Still ? given.still() : given;
  const int N = kCovarianceSize;
  std::vector<double> none(N * N, std::numeric_limits<double>::quiet_NaN());
  const int k = static_cast<int>(inliers.size());
  const int p = priors.freeParameters(n);
  // The two residuals per inlier must outnumber the free parameters, or sigma2 would divide by
  // zero or turn negative: with 12 free, 6 inliers give 12 - 12 = 0 and so NaN, 7 give 2.
  if (2 * k - p <= 0) return none;
  Eigen::MatrixXd H;
  if (pointsH && pointsH->valid && pointsH->ofInliers) {
    H = pointsH->H.topLeftCorner(n, n);
  } else {
    Eigen::Matrix<double, 15, 15> H15;
    Eigen::Matrix<double, 15, 1> g15;
    double squares = 0;
    if (!normalEquations15(m, obs, inliers, Residual::Recorded, H15, g15, squares)) return none;
    H = H15.topLeftCorner(n, n);
  }
  const double sigma2 = sumSquares / (2 * k - p);
  // sigma^2 times the inverse of H + sigma^2 Hp (the information times sigma^2): finite at a
  // noise-free fit, whose covariance is 0.
  Eigen::MatrixXd Hp = Eigen::MatrixXd::Zero(n, n);
  Eigen::VectorXd gp = Eigen::VectorXd::Zero(n);
  // At weight 1 / noise a row is scaled by 1 / sigma alone. gp is not read afterwards, but its
  // size n is what makes add form the normal equations.
  priors.add(m, Hp, gp, 1 / priors.noise());
  const Eigen::MatrixXd A = H + sigma2 * Hp;
  const Eigen::MatrixXd T = priors.freeMap(m, n);
  // Blocks are visited in public order but index the motion's parameters, so C takes columns 6 to
  // 8 and w columns 3 to 5.
  std::vector<int> free;
  for (int b = 0; b < kPublicBlocks; ++b)
    if (!priors.held(b))
      for (int j = 0; j < 3; ++j) free.push_back(3 * parameterBlock(b) + j);
  for (int j = 12; j < n; ++j) free.push_back(j);
  const int f = static_cast<int>(free.size());
  Eigen::MatrixXd Tf(n, f);
  for (int j = 0; j < f; ++j) Tf.col(j) = T.col(free[j]);
  Eigen::MatrixXd Af = Tf.transpose() * A * Tf;
  if (!Af.allFinite() || !std::isfinite(sigma2)) return none;
  // Scaled to a unit diagonal, so that the tolerance compares directions, not units.
  Eigen::VectorXd d(f);
  for (int j = 0; j < f; ++j) d(j) = Af(j, j) > 0 ? 1 / std::sqrt(Af(j, j)) : 1;
  const Eigen::MatrixXd S = d.asDiagonal() * Af * d.asDiagonal();
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(S);
  if (eig.info() != Eigen::Success) return none;
  const Eigen::VectorXd& lambda = eig.eigenvalues();
  const double largest = lambda.maxCoeff();
  // B maps the scaled free parameters to the public ones.
  const Eigen::MatrixXd B = priors.publicJacobian(m, n) * Tf * d.asDiagonal();
  Eigen::MatrixXd inverse = Eigen::MatrixXd::Zero(f, f);
  std::vector<bool> infinite(n, false);
  for (int j = 0; j < f; ++j) {
    const Eigen::VectorXd v = eig.eigenvectors().col(j);
    // With a largest eigenvalue of 4 the limit is 4e-10: 1e-3 is inverted to 1000, while 1e-10 is
    // left out.
    if (lambda(j) > kUndetermined * largest) {
      inverse += v * v.transpose() / lambda(j);
      continue;
    }
    const Eigen::VectorXd moved = B * v;
    for (int i = 0; i < n; ++i)
      if (std::abs(moved(i)) > 1e-6 * B.row(i).norm()) infinite[i] = true;
  }
  const Eigen::MatrixXd C = sigma2 * B * inverse * B.transpose();
  if (!C.allFinite()) return none;
  Eigen::MatrixXd out = Eigen::MatrixXd::Zero(N, N);
  out.topLeftCorner(n, n) = 0.5 * (C + C.transpose());
  // What is held varies by nothing (its rows of B are 0 but for rounding).
  for (int b = 0; b < kPublicBlocks; ++b)
    if (priors.held(b)) {
      out.middleRows<3>(3 * b).setZero();
      out.middleCols<3>(3 * b).setZero();
    }
  // The infinities go in last: within the products above, infinity times 0 would give NaN.
  for (int i = 0; i < n; ++i)
    if (infinite[i]) out(i, i) = std::numeric_limits<double>::infinity();
  return std::vector<double>(out.data(), out.data() + N * N);
}

}  // namespace dorvak_internal

namespace dorvak_internal {

void addCovariance(DorvakPose& p, const Observations& obs, const PosePriors& priors,
                   const FullNormal* information) {
  if (!std::isfinite(p.R[0])) return;
  if (!p.ok) {
    p.covariance.assign(kCovarianceSize * kCovarianceSize,
                        std::numeric_limits<double>::quiet_NaN());
    return;
  }
  // Undoes the mean: an rms of 0.5 over 40 inliers gives back 0.25 * 40 = 10.
  const double squares = p.rms * p.rms * static_cast<double>(p.inliers.size());
  p.covariance =
      poseCovariance(motionOf(p, obs.camera->focal()), obs, p.inliers, squares, priors, information);
}

}  // namespace dorvak_internal
