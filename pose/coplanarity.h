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

namespace dorvak_internal {

inline constexpr double kCoplanarRatio = 1e-8;

// normal, when given, receives the unit normal of the plane that fits D best.
template <typename T, int N>
bool coplanar(const Eigen::Matrix<T, 3, N>& D, Eigen::Matrix<T, 3, 1>* normal = nullptr);

// D of X (3 x n, column-major, n >= 4) as the rule takes it, the centre c and the scale k
// (D = (X - c) / k); false when the points coincide or a value is not finite.
bool normalisedPoints(const double* X, int n, Eigen::Matrix3Xd& D, Eigen::Vector3d* c = nullptr,
                      double* k = nullptr);

// The rule on the points themselves: normalisedPoints, then coplanar.
bool coplanarPoints(const double* X, int n);

}  // namespace dorvak_internal
