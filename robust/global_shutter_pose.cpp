#include "robust/global_shutter_pose.h"

#include <Eigen/Dense>

#include <cmath>

#include "robust/motion.h"

bool globalShutterPose(const Eigen::Matrix<double, 3, 6>& X, const Eigen::Matrix<double, 2, 6>& u,
                       Eigen::Matrix3d& R, Eigen::Vector3d& T) {
  // Centred and scaled points keep the linear system well conditioned.
  const Eigen::Vector3d mean = X.rowwise().mean();
  const Eigen::Matrix<double, 3, 6> Xc = X.colwise() - mean;
  const double scale = std::sqrt(Xc.squaredNorm() / 6);
  if (!(scale > 0) || !std::isfinite(scale)) return false;
  // The direct linear transform h . p_i = u_i h . p3 (h = (X, 1), P = [p1 p2 p3]^T), with p1
  // and p2 eliminated by least squares: what remains is p3^T M p3 over unit p3, a 4x4
  // eigenproblem in place of the 12x12 one.
  Eigen::Matrix<double, 6, 4> H;
  H.leftCols<3>() = (Xc / scale).transpose();
  H.col(3).setOnes();
  const Eigen::HouseholderQR<Eigen::Matrix<double, 6, 4>> qr(H);
  const Eigen::Matrix<double, 6, 4> Q = qr.householderQ() * Eigen::Matrix<double, 6, 4>::Identity();
  Eigen::Matrix<double, 6, 4> G[2];
  Eigen::Matrix4d M4 = Eigen::Matrix4d::Zero();
  for (int i = 0; i < 2; ++i) {
    G[i] = u.row(i).transpose().asDiagonal() * H;
    const Eigen::Matrix4d QG = Q.transpose() * G[i];
    M4 += G[i].transpose() * G[i] - QG.transpose() * QG;
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> eig(M4);
  const Eigen::Vector4d p3 = eig.eigenvectors().col(0);
  Eigen::Matrix<double, 3, 4> P;
  for (int i = 0; i < 2; ++i) P.row(i) = qr.solve(G[i] * p3).transpose();
  P.row(2) = p3.transpose();
  Eigen::Matrix3d M = P.leftCols<3>() / scale;
  Eigen::Vector3d m = P.col(3) - M * mean;
  // The sign of p3 is arbitrary: most points are in front of the camera.
  int front = 0;
  for (int k = 0; k < 6; ++k) front += (M.row(2) * X.col(k) + m(2)) > 0;
  if (front < 3) {
    M = -M;
    m = -m;
  }
  R = nearestRotation(M);
  if (!R.allFinite()) return false;

  // Six points fix a projective camera, whose rotation part is far from metric under noise or
  // motion. Object-space iterations from it: for R, the best T, then the points moved onto
  // their rays and R fitted to them; this settles from poor starts too. Three bring it within
  // reach of Gauss-Newton: over 2,000 samples at 0-30 deg/frame forty gave the same mean error
  // at three times the cost, and this runs on every sample.
  Eigen::Matrix3d V[6], sumV = Eigen::Matrix3d::Zero();
  for (int k = 0; k < 6; ++k) {
    const Eigen::Vector3d b(u(0, k), u(1, k), 1);
    V[k] = b * b.transpose() / b.squaredNorm();
    sumV += V[k];
  }
  const Eigen::Matrix3d Tmap = (6 * Eigen::Matrix3d::Identity() - sumV).inverse();
  if (!Tmap.allFinite()) return false;
  for (int it = 0; it < 3; ++it) {
    Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
    for (int k = 0; k < 6; ++k) rhs += (V[k] - Eigen::Matrix3d::Identity()) * R * X.col(k);
    T = Tmap * rhs;
    Eigen::Matrix<double, 3, 6> q;
    for (int k = 0; k < 6; ++k) q.col(k) = V[k] * (R * X.col(k) + T);
    const Eigen::Matrix<double, 3, 6> qc = q.colwise() - q.rowwise().mean();
    const Eigen::Matrix3d next = nearestRotation(qc * Xc.transpose());
    const double change = (next - R).norm();
    R = next;
    if (change < 1e-10) break;
  }
  Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
  for (int k = 0; k < 6; ++k) rhs += (V[k] - Eigen::Matrix3d::Identity()) * R * X.col(k);
  T = Tmap * rhs;

  for (int it = 0; it < 5; ++it) {
    Eigen::Matrix<double, 6, 6> H = Eigen::Matrix<double, 6, 6>::Zero();
    Eigen::Matrix<double, 6, 1> g = Eigen::Matrix<double, 6, 1>::Zero();
    for (int k = 0; k < 6; ++k) {
      const Eigen::Vector3d RX = R * X.col(k), x = RX + T;
      if (!(x(2) > 0)) continue;
      Eigen::Matrix<double, 2, 3> dudx;
      dudx << 1 / x(2), 0, -x(0) / (x(2) * x(2)), 0, 1 / x(2), -x(1) / (x(2) * x(2));
      Eigen::Matrix3d K;
      K << 0, -RX(2), RX(1), RX(2), 0, -RX(0), -RX(1), RX(0), 0;
      Eigen::Matrix<double, 2, 6> J;
      J << -dudx * K, dudx;
      const Eigen::Vector2d r = x.head<2>() / x(2) - u.col(k);
      H += J.transpose() * J;
      g += J.transpose() * r;
    }
    const Eigen::Matrix<double, 6, 1> d = -H.ldlt().solve(g);
    if (!d.allFinite()) break;
    R = rotationExp(d.head<3>()) * R;
    T += d.tail<3>();
    if (d.norm() < 1e-10) break;
  }
  return R.allFinite() && T.allFinite();
}
