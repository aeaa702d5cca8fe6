#pragma once
// Scoring a motion on all observations (robust/observations.h) by its truncated squared
// reprojection error, and the inliers it selects; tau2 the squared threshold, in the camera's
// pixels (obs.pixels). A point the motion cannot project scores tau2 and is no inlier.
//
// The error of a point is that of its recorded pixel (projectPoint) or, for local
// optimisation, of its pixel at the observation's own time (projectAtTime). A Linearised
// motion's recorded pixel is taken with the camera linear about each observed ray n_k (its
// time c_k + dT_k . n and its pixel error D_k (n - n_k), D_k = d pixel / dn at n_k), which
// makes the row a closed form; it is exact without distortion and off by the square of the
// error with it.
#include <Eigen/Core>

#include <vector>

#include "robust/motion.h"
#include "robust/observations.h"

namespace dorvak_internal {

enum class Residual { Recorded, AtObservedTime };

// The observations with each coordinate contiguous, so that the solver's hypotheses are
// scored on blocks of points at once: columns X1, X2, X3, n1, n2, c, dT1, dT2, D11, D21, D12,
// D22.
struct ScoringPoints {
  explicit ScoringPoints(const Observations& obs);
  Eigen::Matrix<double, Eigen::Dynamic, 12> P;
};

// Sum over all points of min(e^2, tau2) for a Linearised motion on the points laid out for
// it; stops as soon as the partial sum exceeds bound and returns that partial sum.
double msacScore(const Motion& m, const ScoringPoints& points, double tau2, double bound);

// The points with e^2 <= tau2, ascending, and the sum of their e^2.
std::vector<int> selectInliers(const Motion& m, const Observations& obs, double tau2,
                               double* sumSquares = nullptr,
                               Residual residual = Residual::Recorded);

}  // namespace dorvak_internal
