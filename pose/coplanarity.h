#pragma once
// coplanar: the one rule by which points count as lying on a plane, wherever that is decided
// (the six-point driver's choice of the planar solver, the global-shutter pose's homography,
// the estimator's longer final refinement).
//
// D (3 x n, column-major): the points less their centre (their mean), divided by a power of
// two k no larger than their RMS distance from it (normalisedPoints gives that). The points
// are coplanar when the smallest singular value of the 4 x n matrix [D; 1] is below 1e-8 times
// its largest. On a plane D has rank 2, and the row of ones, orthogonal to the rows of D,
// stands for the scale of the points; so the rule does not depend on units or origin.
// A decomposition that fails, or anything not finite, counts as not coplanar.
#include <Eigen/Core>
#include <Eigen/SVD>

#include <functional>

namespace dorvak_internal {

inline constexpr double kCoplanarRatio = 1e-8;

// normal, when given, receives the unit normal of the plane that fits D best.
template <typename T, int N>
bool coplanar(const Eigen::Matrix<T, 3, N>& D, Eigen::Matrix<T, 3, 1>* normal = nullptr);

// The ratio the rule compares with kCoplanarRatio: the smallest singular value of [D; 1] over
// its largest (NaN when the decomposition fails or D has fewer than 4 columns).
template <typename T, int N>
T planarity(const Eigen::Matrix<T, 3, N>& D, Eigen::Matrix<T, 3, 1>* normal = nullptr);

// D of X (3 x n, column-major, n >= 4) as the rule takes it, the centre c and the scale k
// (D = (X - c) / k); false when the points coincide or a value is not finite.
bool normalisedPoints(const double* X, int n, Eigen::Matrix3Xd& D, Eigen::Vector3d* c = nullptr,
                      double* k = nullptr);

// The rule on the points themselves: normalisedPoints, then coplanar.
bool coplanarPoints(const double* X, int n);

// Points on a line (or one point) determine no pose: the estimator's rule for a sample of six,
// and for the whole set when no sample of it can. X: 3 x N points in any units; true also when
// they are not finite or the decomposition fails.
template <int N>
bool collinear(const Eigen::Matrix<double, 3, N>& X) {
  const Eigen::Matrix<double, 3, N> Xc = X.colwise() - X.rowwise().mean();
  if (!Xc.allFinite()) return true;
  const Eigen::JacobiSVD<Eigen::Matrix<double, 3, N>> svd(Xc);
  if (svd.info() != Eigen::Success) return true;
  const Eigen::Vector3d sv = svd.singularValues();
  return !(sv(1) > 1e-9 * sv(0));
}

// The same two rules on a whole set of points (X: 3 x n, column-major), at a cost that is a
// pass over them in blocks: the singular values are those of the stacked triangular factors of
// blocks of points (equal to rounding). stopped, when given, is asked between blocks; once it
// is true the answer is false and means nothing.
bool collinearSet(const double* X, int n, const std::function<bool()>& stopped = {});
bool coplanarSet(const double* X, int n, const std::function<bool()>& stopped = {});

}  // namespace dorvak_internal
