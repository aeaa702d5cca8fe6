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
  // The observations in the given order of their indices (e.g. random, for a sequential test).
  ScoringPoints(const Observations& obs, const std::vector<int>& order);
  Eigen::Matrix<double, Eigen::Dynamic, 12> P;
  std::vector<int> index;  // the observation of each row
};

// Wald's sequential test of a hypothesis on points in random order, decided in blocks: each
// point adds log(rate / share) when it is an inlier and log((1 - rate) / (1 - share)) when not;
// the hypothesis is rejected once the sum exceeds log(bound). rate is the inlier share of a bad
// hypothesis, share that of the best one so far.
struct SequentialTest {
  bool active = false;
  double inlierStep = 0, outlierStep = 0, logBound = 0;
  SequentialTest() = default;
  SequentialTest(double rate, double share, double bound);
};

struct Screened {
  double score = 0;       // as msacScore; partial when stopped
  int support = 0;        // points within the threshold
  bool rejected = false;  // stopped by the bound or the sequential test
};

// One pass of a Linearised motion over the points laid out for it: its MSAC score, its support
// and (inliers given) the indices of its inliers, in the layout's order. Stops once the score
// exceeds bound or the test rejects the motion.
Screened screenLinearised(const Motion& m, const ScoringPoints& points, double tau2, double bound,
                          const SequentialTest& test, std::vector<int>* inliers);

// Sum over all points of min(e^2, tau2) for a Linearised motion on the points laid out for
// it; stops as soon as the partial sum exceeds bound and returns that partial sum.
double msacScore(const Motion& m, const ScoringPoints& points, double tau2, double bound);

// The points with e^2 <= tau2, ascending, and the sum of their e^2.
std::vector<int> selectInliers(const Motion& m, const Observations& obs, double tau2,
                               double* sumSquares = nullptr,
                               Residual residual = Residual::Recorded);
// The same by the recorded pixel, with the e^2 at m of the points known (ascending) given in
// knownErrors (-1 where unknown; robust/levenberg_marquardt.h leaves them), which are not
// computed again.
std::vector<int> selectInliers(const Motion& m, const Observations& obs, double tau2,
                               double* sumSquares, const std::vector<int>& known,
                               const std::vector<double>& knownErrors);

}  // namespace dorvak_internal
