#include "robust/refinement.h"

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
                              double settled, const PosePriors* priors,
                              PointInformation* information) {
  if (information) information->known = false;
  PointInformation fitted;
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
                            &errors, stop, settled, priors, &fitted) ||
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
    if (information) {
      *information = fitted;
      information->known = fitted.known && same;
    }
    inliers = std::move(again);
    if (same || stopped()) break;
  }
  if (sumSquares) *sumSquares = squares;
  if (squaredErrors) *squaredErrors = std::move(chosenErrors);
  return inliers;
}

}  // namespace dorvak_internal
