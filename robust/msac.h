#pragma once
// Scoring a motion on all correspondences by its truncated squared reprojection error, and
// the inliers it selects. X: 3xn, u: 2xn, column-major; tau2 the squared threshold. A point the
// motion cannot project scores tau2 and is no inlier.
#include <Eigen/Core>

#include <vector>

#include "robust/motion.h"

// The correspondences with each coordinate contiguous (columns X1, X2, X3, u1, u2), so that
// the solver's hypotheses are scored on blocks of points at once.
struct ScoringPoints {
  ScoringPoints(const double* X, const double* u, int n);
  // The same in the given order of the indices (e.g. random, for a sequential test).
  ScoringPoints(const double* X, const double* u, const std::vector<int>& order);
  Eigen::Matrix<double, Eigen::Dynamic, 5> P;
  std::vector<int> index;  // the input index of each row
};

// Wald's sequential test of a hypothesis on points in random order, decided in blocks: each
// point adds log(rate / share) when it is an inlier and log((1 - rate) / (1 - share)) when not;
// the hypothesis is rejected once the sum exceeds logBound. rate is the inlier share of a bad
// hypothesis, share that of the best one so far.
struct SequentialTest {
  bool active = false;
  double inlierStep = 0, outlierStep = 0, logBound = 0;
  SequentialTest() = default;
  SequentialTest(double rate, double share, double bound);
};

struct Screened {
  double score = 0;  // as msacScore; partial when stopped at the bound
  int support = 0;   // points within the threshold
  bool rejected = false;  // stopped by the bound or the sequential test
};

// One pass of a Linearised motion over the points laid out for it: its MSAC score, its support
// and (inliers given) the input indices of its inliers, ascending in the layout's order.
Screened screenLinearised(const Motion& m, const ScoringPoints& points, double r0, double tau2,
                          double bound, const SequentialTest& test, std::vector<int>* inliers);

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
