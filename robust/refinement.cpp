#include "robust/refinement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "robust/estimator_call.h"
#include "robust/levenberg_marquardt.h"
#include "robust/msac.h"
#include "robust/stop_check.h"

namespace dorvak_internal {

int refinementIterations(bool planar) { return planar ? 300 : 30; }

std::vector<int> refineRounds(Motion& m, const Observations& obs, double tau2, int iterations,
                              int rounds, double* sumSquares, StopCheck* stop,
                              std::vector<double>* squaredErrors, const Selection* start,
                              double settled) {
  const auto stopped = [stop] { return stop && stop->fired(); };
  double squares = 0;
  std::vector<double> chosenErrors, nextErrors;
  std::vector<double>* keepErrors = squaredErrors ? &chosenErrors : nullptr;
  const bool startHasErrors = start && start->squaredErrors &&
                              start->squaredErrors->size() == static_cast<std::size_t>(obs.n);
  std::vector<int> inliers;
  if (start && (!keepErrors || startHasErrors)) {
    inliers = *start->inliers;
    squares = start->squares;
    if (keepErrors) chosenErrors = *start->squaredErrors;
  } else {
    inliers = selectInliers(m, obs, tau2, &squares, Residual::Recorded, stop, keepErrors);
    if (endedEarly(stop, obs.n)) return {};
  }
  std::vector<double> errors;
  for (int k = 0; k < rounds && inliers.size() >= 6; ++k) {
    Motion next = m;
    if (!levenbergMarquardt(next, obs, inliers, iterations, 1e-10, Residual::Recorded,
                            &errors, stop, settled) ||
        !finiteMotion(next))
      break;
    double nextSquares = 0;
    std::vector<int> again = selectInliers(next, obs, tau2, &nextSquares, inliers, errors, stop,
                                           squaredErrors ? &nextErrors : nullptr);
    // A selection cut short leaves the fit before it, with its inliers.
    if (endedEarly(stop, obs.n)) break;
    m = next;
    squares = nextSquares;
    chosenErrors.swap(nextErrors);
    const bool same = again == inliers;
    inliers = std::move(again);
    if (same || stopped()) break;
  }
  if (sumSquares) *sumSquares = squares;
  if (squaredErrors) *squaredErrors = std::move(chosenErrors);
  return inliers;
}

namespace {

// chi2_q(1 - 1e-3) for q = 3, 6, 9.
double rejectionBound(int q) { return q == 3 ? 16.266 : q == 6 ? 22.458 : 27.877; }

// m fitted in order on the inliers alone; its sum of squares there, infinity where the fit
// fails.
double fitOn(Motion& m, DorvakMotionOrder order, const Observations& obs,
             const std::vector<int>& inliers, int iterations, StopCheck* stop) {
  m.order = order;
  std::vector<double> errors;
  if (!levenbergMarquardt(m, obs, inliers, iterations, 1e-10, Residual::Recorded, &errors,
                          stop, kSettled) ||
      !finiteMotion(m))
    return std::numeric_limits<double>::infinity();
  double sum = 0;
  for (double e : errors) {
    if (e < 0) return std::numeric_limits<double>::infinity();
    sum += e;
  }
  return sum;
}

}  // namespace

std::vector<int> refineInOrder(Motion& m, DorvakMotionOrder order, bool accelerating,
                               const Observations& obs, double tau2, int iterations,
                               int rounds, double* sumSquares, StopCheck* stop,
                               std::vector<double>* squaredErrors, const Selection* start,
                               double settled) {
  m.order = order == DorvakMotionOrder::Auto ? DorvakMotionOrder::Constant : order;
  double constantSum = 0;
  std::vector<int> inliers = refineRounds(m, obs, tau2, iterations, rounds, &constantSum, stop,
                                          squaredErrors, start, settled);
  if (sumSquares) *sumSquares = constantSum;
  const int k = static_cast<int>(inliers.size());
  if (order != DorvakMotionOrder::Auto || rounds == 0 || k < 6 || (stop && stop->fired()))
    return inliers;
  Motion still = m, fast = m;
  const double stillSum = fitOn(still, DorvakMotionOrder::Still, obs, inliers, iterations, stop);
  const bool withAcceleration = accelerating && 2 * k > 16;
  const double fastSum =
      withAcceleration ? fitOn(fast, DorvakMotionOrder::Accelerating, obs, inliers, iterations, stop)
                       : std::numeric_limits<double>::infinity();
  if (stop && stop->fired()) return inliers;
  // The largest model that fitted gives the noise level.
  const bool full = std::isfinite(fastSum) && fastSum <= constantSum;
  const double reference = full ? fastSum : constantSum;
  const int dof = 2 * k - (full ? 15 : 12);
  if (!(dof > 0)) return inliers;
  // Noise below a thousandth of the threshold is taken as that: on noise-free data the
  // rounding left by the fits would reject a simpler model.
  const double sigma2 = std::max(reference / dof, 1e-6 * tau2);
  const auto rejected = [&](double sum, int q) {
    return !(sum - reference <= rejectionBound(q) * sigma2);
  };
  Motion chosen;
  if (!rejected(stillSum, full ? 9 : 6))
    chosen = still;
  else if (!full || !rejected(constantSum, 3))
    return inliers;
  else
    chosen = fast;
  // Refined in the order kept, from its fit: the inliers selected again.
  double sum = 0;
  std::vector<double> errors;
  std::vector<int> again = refineRounds(chosen, obs, tau2, iterations, rounds, &sum, stop,
                                        squaredErrors ? &errors : nullptr, nullptr, settled);
  if (again.size() < 6 || (stop && stop->fired())) return inliers;
  m = chosen;
  if (sumSquares) *sumSquares = sum;
  if (squaredErrors) *squaredErrors = std::move(errors);
  return again;
}

}  // namespace dorvak_internal
