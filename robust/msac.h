#pragma once
// Scoring a motion on all correspondences by its truncated squared reprojection error, and
// the inliers it selects. X: 3xn, u: 2xn, column-major; tau2 the squared threshold. A point the
// motion cannot project scores tau2 and is no inlier.
#include <Eigen/Core>

#include <vector>

#include "robust/motion.h"

namespace dorvak_internal {

// The correspondences with each coordinate contiguous (columns X1, X2, X3, u1, u2), so that
// the solver's hypotheses are scored on blocks of points at once.
struct ScoringPoints {
  ScoringPoints(const double* X, const double* u, int n);
  Eigen::Matrix<double, Eigen::Dynamic, 5> P;
};

// Sum over all points of min(e^2, tau2); stops as soon as the partial sum exceeds bound and
// returns that partial sum.
double msacScore(const Motion& m, const double* X, const double* u, int n, double r0, double tau2,
                 double bound);

// The same for a Linearised motion on the points laid out for it.
double msacScore(const Motion& m, const ScoringPoints& points, double r0, double tau2,
                 double bound);

// The points with e^2 <= tau2, ascending, and the sum of their e^2.
std::vector<int> selectInliers(const Motion& m, const double* X, const double* u, int n, double r0,
                               double tau2, double* sumSquares = nullptr);

}  // namespace dorvak_internal
