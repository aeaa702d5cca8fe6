/*
 * Decides whether points lie on a plane by comparing the smallest and largest singular values of
 * the centred, scaled points with a row of ones beneath. normalisedPoints prepares the matrix and
 * coplanar judges it; coplanarPoints chains the two, so input that cannot be normalised counts as
 * not coplanar.
 */
#include "pose/coplanarity.h"

#include <Eigen/SVD>

#include <cmath>

namespace dorvak_internal {

template <typename T, int N>
bool coplanar(const Eigen::Matrix<T, 3, N>& D, Eigen::Matrix<T, 3, 1>* normal) {
  // Fewer than four columns give fewer than four singular values, so index 3 below would not
  // exist.
  if (D.cols() < 4) return false;
  Eigen::Matrix<T, 4, N> H(4, D.cols());
  H.template topRows<3>() = D;
  H.row(3).setOnes();
  const Eigen::JacobiSVD<Eigen::Matrix<T, 4, N>> svd(H, Eigen::ComputeFullU);
  if (svd.info() != Eigen::Success) return false;
  if (normal) *normal = svd.matrixU().col(3).template head<3>();
  return T(kCoplanarRatio) * svd.singularValues()(0) > svd.singularValues()(3);
}

bool normalisedPoints(const double* X, int n, Eigen::Matrix3Xd& D, Eigen::Vector3d* c,
                      double* k) {
  if (!X || n < 1) return false;
  const Eigen::Map<const Eigen::Matrix3Xd> P(X, 3, n);
  if (!P.allFinite()) return false;
  const Eigen::Vector3d centre = P.rowwise().mean();
  D = P.colwise() - centre;
  // RMS without overflow, rounded down to a power of two.
  const double largest = D.cwiseAbs().maxCoeff();
  if (!(largest > 0) || !std::isfinite(largest)) return false;
  const double rms = largest * std::sqrt((D / largest).squaredNorm() / n);
  // With RMS 5, ilogb gives 2 and the scale is 4, leaving D an RMS of 1.25.
  const double scale = std::ldexp(1.0, std::ilogb(rms));
  D /= scale;
  if (c) *c = centre;
  if (k) *k = scale;
  return true;
}

bool coplanarPoints(const double* X, int n) {
  Eigen::Matrix3Xd D;
  return normalisedPoints(X, n, D) && coplanar(D);
}

template bool coplanar<double, 6>(const Eigen::Matrix<double, 3, 6>&, Eigen::Vector3d*);
template bool coplanar<double, Eigen::Dynamic>(const Eigen::Matrix3Xd&, Eigen::Vector3d*);

}  // namespace dorvak_internal
