/*
 * Decides whether points lie on a plane or a line from ratios of singular values. Small sets go
 * straight to an SVD; whole sets are first reduced block by block to triangular factors with the
 * same singular values. The plane tests work on centred and scaled points, the line test on points
 * that are only centred. A failed decomposition counts as not coplanar, but as collinear.
 */
#include "pose/coplanarity.h"

#include <Eigen/Geometry>
#include <Eigen/QR>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dorvak_internal {

template <typename T, int N>
T planarity(const Eigen::Matrix<T, 3, N>& D, Eigen::Matrix<T, 3, 1>* normal) {
  if (D.cols() < 4) return std::numeric_limits<T>::quiet_NaN();
  Eigen::Matrix<T, 4, N> H(4, D.cols());
  H.template topRows<3>() = D;
  H.row(3).setOnes();
  const Eigen::JacobiSVD<Eigen::Matrix<T, 4, N>> svd(H, Eigen::ComputeFullU);
  if (svd.info() != Eigen::Success) return std::numeric_limits<T>::quiet_NaN();
  // Singular values come in decreasing order, so the last column of U goes with the smallest; on a
  // plane its fourth entry is 0 to rounding and the first three are the normal.
  if (normal) *normal = svd.matrixU().col(3).template head<3>();
  return svd.singularValues()(3) / svd.singularValues()(0);
}

template <typename T, int N>
bool coplanar(const Eigen::Matrix<T, 3, N>& D, Eigen::Matrix<T, 3, 1>* normal) {
  return planarity(D, normal) < T(kCoplanarRatio);  // NaN: not coplanar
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
  // A power of two changes only exponents, so the division adds no rounding short of underflow: an
  // RMS of 5 gives scale 4 and leaves 1.25.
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

namespace {

constexpr int kSetBlock = 4096;

// The singular values of the Rows x n matrix whose column k is column(k) (a Rows-vector),
// from the Rows x Rows triangular factor of each block's transpose, stacked. Not ok when the
// decomposition fails; halted (and not ok) once stopped.
template <int Rows, class Column>
Eigen::Matrix<double, Rows, 1> setSingularValues(int n, const Column& column,
                                                 const std::function<bool()>& stopped, bool& ok,
                                                 bool& halted) {
  const int blocks = (n + kSetBlock - 1) / kSetBlock;
  Eigen::Matrix<double, Eigen::Dynamic, Rows> stacked(Rows * blocks, Rows);
  Eigen::Matrix<double, Eigen::Dynamic, Rows> B;
  stacked.setZero();
  ok = halted = false;
  for (int b = 0; b < blocks; ++b) {
    // Not asked before the first block, so a set of up to 4096 points is never halted.
    if (b > 0 && stopped && stopped()) {
      halted = true;
      return {};
    }
    const int first = b * kSetBlock, count = std::min(kSetBlock, n - first);
    B.resize(count, Rows);
    for (int k = 0; k < count; ++k) B.row(k) = column(first + k).transpose();
    // Each block is Q R with Q orthonormal, so R^T R equals B^T B and the stacked factors keep the
    // singular values of the whole.
    const Eigen::HouseholderQR<Eigen::Matrix<double, Eigen::Dynamic, Rows>> qr(B);
    // The last block may hold fewer points than Rows: n = 4097 leaves one, which fills one row,
    // and the others stay at the zeros set above.
    const int r = std::min(count, Rows);
    stacked.block(Rows * b, 0, r, Rows) =
        qr.matrixQR().topRows(r).template triangularView<Eigen::Upper>();
  }
  if (!stacked.allFinite()) return {};
  const Eigen::JacobiSVD<Eigen::Matrix<double, Eigen::Dynamic, Rows>> svd(stacked);
  if (svd.info() != Eigen::Success) return {};
  ok = true;
  return svd.singularValues();
}

}  // namespace

bool collinearSet(const double* X, int n, const std::function<bool()>& stopped) {
  const Eigen::Map<const Eigen::Matrix3Xd> P(X, 3, n);
  const Eigen::Vector3d mean = P.rowwise().mean();
  if (!mean.allFinite()) return true;
  bool ok = false, halted = false;
  const Eigen::Vector3d sv = setSingularValues<3>(
      n, [&](int k) -> Eigen::Vector3d { return P.col(k) - mean; }, stopped, ok, halted);
  // sv is unset when ok is false, so this return has to come before the ratio.
  if (!ok) return !halted;
  // Negated so that coinciding points, where both values are 0, count as collinear.
  return !(sv(1) > 1e-9 * sv(0));
}

bool coplanarSet(const double* X, int n, const std::function<bool()>& stopped) {
  Eigen::Matrix3Xd D;
  if (n < 4 || !normalisedPoints(X, n, D)) return false;
  bool ok = false, halted = false;
  const auto homogeneous = [&](int k) -> Eigen::Vector4d { return D.col(k).homogeneous(); };
  const Eigen::Vector4d sv = setSingularValues<4>(n, homogeneous, stopped, ok, halted);
  return ok && sv(3) / sv(0) < kCoplanarRatio;
}

// The templates are defined in this source file, so other source files rely on these instances; a
// new size needs its own line or fails to link.
template bool coplanar<double, 6>(const Eigen::Matrix<double, 3, 6>&, Eigen::Vector3d*);
template double planarity<double, 6>(const Eigen::Matrix<double, 3, 6>&, Eigen::Vector3d*);
template bool coplanar<double, Eigen::Dynamic>(const Eigen::Matrix3Xd&, Eigen::Vector3d*);

}  // namespace dorvak_internal
