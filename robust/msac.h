#pragma once
// Scoring a motion on all observations (robust/observations.h) by its truncated squared
// reprojection error, and the inliers it selects; tau2 the squared threshold, in the units of
// obs.pixels. A point the motion cannot project scores tau2 and is no inlier.
#include <Eigen/Core>

#include <vector>

#include "robust/motion.h"
#include "robust/observations.h"

namespace dorvak_internal {

// The observations with each coordinate contiguous (columns X1, X2, X3, ray1, ray2), so that
// the solver's hypotheses are scored on blocks of points at once.
struct ScoringPoints {
  explicit ScoringPoints(const Observations& obs);
  Eigen::Matrix<double, Eigen::Dynamic, 5> P;
  CameraModel camera;
};

// Sum over all points of min(e^2, tau2) for a Linearised motion on the points laid out for
// it; stops as soon as the partial sum exceeds bound and returns that partial sum.
double msacScore(const Motion& m, const ScoringPoints& points, double tau2, double bound);

// The points with e^2 <= tau2, ascending, and the sum of their e^2.
std::vector<int> selectInliers(const Motion& m, const Observations& obs, double tau2,
                               double* sumSquares = nullptr);

}  // namespace dorvak_internal
