#include "robust/global_shutter_pose.h"

#include <Eigen/Dense>

#include <cmath>

#include "pose/coplanarity.h"
#include "robust/motion.h"

namespace dorvak_internal {

namespace {

// The rotation of a camera seeing the plane of six points, from their homography: the
// points Xn (centred, unit RMS) in the plane's own frame B (columns: two directions in it,
// then its normal), a normalised linear fit of H with (u, 1) ~ H (a, b, 1), and the rotation
// nearest to its first two columns, scaled to unit length, and their cross product.
bool planarRotation(const Eigen::Matrix<double, 3, 6>& Xn, const Eigen::Matrix<double, 2, 6>& u,
                    Eigen::Matrix3d B, Eigen::Matrix3d& R) {
  if (B.determinant() < 0) B.col(2) = -B.col(2);
  const Eigen::Matrix<double, 2, 6> a = (B.transpose() * Xn).topRows<2>();
  // The image points centred and scaled to unit RMS as well.
  const Eigen::Vector2d um = u.rowwise().mean();
  const double us = std::sqrt((u.colwise() - um).squaredNorm() / 6);
  if (!(us > 0) || !std::isfinite(us)) return false;
  Eigen::Matrix<double, 12, 9> A = Eigen::Matrix<double, 12, 9>::Zero();
  for (int k = 0; k < 6; ++k) {
    const Eigen::Vector3d p(a(0, k), a(1, k), 1);
    const Eigen::Vector2d q = (u.col(k) - um) / us;
    A.block<1, 3>(2 * k, 3) = -p.transpose();
    A.block<1, 3>(2 * k, 6) = q(1) * p.transpose();
    A.block<1, 3>(2 * k + 1, 0) = p.transpose();
    A.block<1, 3>(2 * k + 1, 6) = -q(0) * p.transpose();
  }
  if (!A.allFinite()) return false;
  const Eigen::JacobiSVD<Eigen::Matrix<double, 12, 9>> svd(A, Eigen::ComputeFullV);
  if (svd.info() != Eigen::Success) return false;
  const Eigen::Matrix<double, 9, 1> h = svd.matrixV().col(8);
  Eigen::Matrix3d Hn;
  Hn << h.segment<3>(0).transpose(), h.segment<3>(3).transpose(), h.segment<3>(6).transpose();
  Eigen::Matrix3d N;  // (u, 1) from the normalised image point
  N << us, 0, um(0), 0, us, um(1), 0, 0, 1;
  Eigen::Matrix3d H = N * Hn;
  const double norm = (H.col(0).norm() + H.col(1).norm()) / 2;
  if (!(norm > 0) || !std::isfinite(norm)) return false;
  H /= norm;
  // The sign of H is arbitrary: most points are in front of the camera.
  int front = 0;
  for (int k = 0; k < 6; ++k) front += (H.row(2) * Eigen::Vector3d(a(0, k), a(1, k), 1)) > 0;
  if (front < 3) H = -H;
  Eigen::Matrix3d Rp;
  Rp << H.col(0), H.col(1), H.col(0).cross(H.col(1));
  if (!nearestRotation(Rp, R)) return false;
  R = R * B.transpose();
  return true;
}

}  // namespace

bool globalShutterPose(const Eigen::Matrix<double, 3, 6>& X, const Eigen::Matrix<double, 2, 6>& u,
                       Eigen::Matrix3d& R, Eigen::Vector3d& T) {
  if (!X.allFinite() || !u.allFinite()) return false;
  // Everything below works on the points centred and scaled to unit RMS, Xn = (X - mean) /
  // scale, with the camera's coordinates scaled alike: x / scale = R Xn + Tn. That keeps the
  // linear system well conditioned and makes the pose independent of the world's origin and
  // units (a rotation step about the origin of points far from it moves them mostly sideways).
  const Eigen::Vector3d mean = X.rowwise().mean();
  const Eigen::Matrix<double, 3, 6> Xc = X.colwise() - mean;
  const double largest = Xc.cwiseAbs().maxCoeff();
  if (!(largest > 0) || !std::isfinite(largest)) return false;
  const double scale = largest * std::sqrt((Xc / largest).squaredNorm() / 6);
  // On a plane the linear transform below has a second null direction (any multiple of the
  // plane's equation added to p3 fits as well) and gives an arbitrary rotation; there the
  // homography of the plane fixes it.
  const Eigen::Matrix<double, 3, 6> Xn = Xc / scale;
  if (coplanarPoints(X.data(), 6)) {
    // The plane's frame: two directions in it, then its normal.
    const Eigen::JacobiSVD<Eigen::Matrix<double, 3, 6>> plane(Xn, Eigen::ComputeFullU);
    if (plane.info() != Eigen::Success) return false;
    if (!planarRotation(Xn, u, plane.matrixU(), R)) return false;
  } else {
    // The direct linear transform h . p_i = u_i h . p3 (h = (X, 1), P = [p1 p2 p3]^T), with p1
    // and p2 eliminated by least squares: what remains is p3^T M p3 over unit p3, a 4x4
    // eigenproblem in place of the 12x12 one.
    Eigen::Matrix<double, 6, 4> H;
    H.leftCols<3>() = Xn.transpose();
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
    // Finite image points can still overflow here (|u| ~ 1e300).
    if (!M4.allFinite()) return false;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> eig(M4);
    if (eig.info() != Eigen::Success) return false;
    const Eigen::Vector4d p3 = eig.eigenvectors().col(0);
    Eigen::Matrix<double, 3, 4> P;
    for (int i = 0; i < 2; ++i) P.row(i) = qr.solve(G[i] * p3).transpose();
    P.row(2) = p3.transpose();
    Eigen::Matrix3d M = P.leftCols<3>();
    // The sign of p3 is arbitrary: most points are in front of the camera.
    int front = 0;
    for (int k = 0; k < 6; ++k) front += (M.row(2) * Xn.col(k) + P(2, 3)) > 0;
    if (front < 3) M = -M;
    if (!nearestRotation(M, R)) return false;
  }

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
  Eigen::Vector3d Tn;
  for (int it = 0; it < 3; ++it) {
    Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
    for (int k = 0; k < 6; ++k) rhs += (V[k] - Eigen::Matrix3d::Identity()) * R * Xn.col(k);
    Tn = Tmap * rhs;
    Eigen::Matrix<double, 3, 6> q;
    for (int k = 0; k < 6; ++k) q.col(k) = V[k] * (R * Xn.col(k) + Tn);
    const Eigen::Matrix<double, 3, 6> qc = q.colwise() - q.rowwise().mean();
    Eigen::Matrix3d next;
    if (!nearestRotation(qc * Xn.transpose(), next)) return false;
    const double change = (next - R).norm();
    R = next;
    if (change < 1e-10) break;
  }
  Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
  for (int k = 0; k < 6; ++k) rhs += (V[k] - Eigen::Matrix3d::Identity()) * R * Xn.col(k);
  Tn = Tmap * rhs;

  for (int it = 0; it < 5; ++it) {
    Eigen::Matrix<double, 6, 6> H = Eigen::Matrix<double, 6, 6>::Zero();
    Eigen::Matrix<double, 6, 1> g = Eigen::Matrix<double, 6, 1>::Zero();
    for (int k = 0; k < 6; ++k) {
      const Eigen::Vector3d RX = R * Xn.col(k), x = RX + Tn;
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
    if (!H.allFinite() || !g.allFinite()) break;
    const Eigen::LDLT<Eigen::Matrix<double, 6, 6>> ldlt(H);
    if (ldlt.info() != Eigen::Success) break;
    const Eigen::Matrix<double, 6, 1> d = -ldlt.solve(g);
    if (!d.allFinite()) break;
    R = rotationExp(d.head<3>()) * R;
    Tn += d.tail<3>();
    if (d.norm() < 1e-10) break;
  }
  T = scale * Tn - R * mean;
  return R.allFinite() && T.allFinite();
}

}  // namespace dorvak_internal
