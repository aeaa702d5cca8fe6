#pragma once
// The last step of the estimator and the whole of dorvakRefine: least squares of a motion on
// its inliers by the recorded pixel (robust/levenberg_marquardt.h), the inliers selected
// again at the fitted motion, in rounds until they stay the same.
#include <vector>

#include "robust/levenberg_marquardt.h"
#include "robust/motion.h"
#include "robust/observations.h"

namespace dorvak_internal {

class PosePriors;
class StopCheck;

// Levenberg-Marquardt iterations of a round. On a plane the rolling-shutter pose lies in a
// long, nearly flat valley of the error (forward speed through the rows trades against a turn
// and a sideways shift): noise-free planar scenes with outliers that 30 iterations left up to
// a few degrees from the truth end at it after 300 (120 scenes at 0-30 deg/frame: 4 against
// 13 more than 1e-6 deg off).
int refinementIterations(bool planar);

// m refined over at most `rounds` rounds, each on the points within tau2 (squared, in the
// observations' pixels) of the m it starts from; returns the inliers of the final m
// (ascending) and the sum of their squared errors, and in squaredErrors (when given) each
// point's at the final m (-1 where it has no projection), from the selection that chose the
// inliers. m is left as it was where a fit fails.
// stop, when given, is asked between iterations and in blocks of points
// (robust/levenberg_marquardt.h, msac.h); once it fires m is the last fit whose inliers were
// selected in full (at fewer than 4,096 points the fit so far), with them, or, when not even
// the start's were, m as it was with no inliers. start, when given, holds the inliers of m as
// it is (ascending), their sum of squared errors and each point's (as squaredErrors), which
// are then not selected again (but for the points' errors where start has none).
// settled, when > 0, ends each fit also once its step would move the motion by less than that
// many of its standard errors (robust/levenberg_marquardt.h). priors, when given, are terms of
// every fit (robust/pose_priors.h); the inliers are selected by the points' errors alone.
// information, when given, receives the inliers' normal equations at the final m where the
// last fit formed them on exactly those inliers (robust/levenberg_marquardt.h).
struct Selection {
  const std::vector<int>* inliers;
  double squares;
  const std::vector<double>* squaredErrors = nullptr;
};
// atEnd, when given, receives the last fit's normal equations in all 15 parameters at the
// final m where it formed them there (robust/levenberg_marquardt.h; valid false otherwise).
std::vector<int> refineRounds(Motion& m, const Observations& obs, double tau2, int iterations,
                              int rounds, double* sumSquares, StopCheck* stop = nullptr,
                              std::vector<double>* squaredErrors = nullptr,
                              const Selection* start = nullptr, double settled = 0,
                              const PosePriors* priors = nullptr, FullNormal* atEnd = nullptr);

// The final refinement in an order (DorvakMotionOrder): m (its order ignored) refined as
// refineRounds in that order. Auto: refined as Constant, then Still and Accelerating fitted on
// the same inliers, the simplest order the likelihood-ratio test below does not reject kept,
// and refined again in it where that is not Constant (inliers selected again). For a
// Linearised m (whose accelerating pose is not the same in a centred frame) Auto chooses
// between Still and Constant only; with fewer than 12 inliers it keeps
// Constant. planar: the points lie on a plane.
// Arguments as refineRounds; priors join every fit, and atEnd receives the normal equations of
// the last fit in the order kept.
//
// The test: an order with q fewer parameters than the largest one fitted is rejected when
//   (S - S_ref) / sigma^2 > chi2_q(1 - 1e-3)   (16.27 for q = 3, 22.46 for 6, 27.88 for 9)
// with S its sum of squares over the k inliers, S_ref that of the largest fit and sigma^2 =
// S_ref / (2k - p_ref) (p_ref its parameters; at least 1e-6 tau2); on a plane Still is rejected
// only beyond 3 times that bound (the statistic is not chi2 along the plane's flat valley). A fit is skipped where one
// pass at the Constant fit shows it cannot change the choice: Accelerating where the score
// statistic of a is below 0.75 of its bound (or 2k <= 16), Still off a plane where the Wald
// statistic of w = t = 0 is above 3 times its bound.
std::vector<int> refineInOrder(Motion& m, DorvakMotionOrder order,
                               bool planar, const Observations& obs, double tau2, int iterations,
                               int rounds, double* sumSquares, StopCheck* stop = nullptr,
                               std::vector<double>* squaredErrors = nullptr,
                               const Selection* start = nullptr, double settled = 0,
                               const PosePriors* priors = nullptr, FullNormal* atEnd = nullptr);

// The estimator's settled for its final refinement: what is left of a step of a twentieth of a
// standard error changes no error figure to 4 digits. Not on a plane, whose long flat valley
// (refinementIterations) the undamped step underestimates.
constexpr double kSettled = 1.0 / 20;

}  // namespace dorvak_internal
