#include "robust/refinement.h"

#include <utility>

#include "robust/estimator_call.h"
#include "robust/levenberg_marquardt.h"
#include "robust/msac.h"
#include "robust/stop_check.h"

namespace dorvak_internal {

int refinementIterations(bool planar) { return planar ? 300 : 30; }

std::vector<int> refineRounds(Motion& m, const Observations& obs, double tau2, int iterations,
                              int rounds, double* sumSquares, StopCheck* stop) {
  std::vector<int> inliers = selectInliers(m, obs, tau2, sumSquares);
  std::vector<double> errors;
  for (int k = 0; k < rounds && inliers.size() >= 6; ++k) {
    Motion next = m;
    if (!levenbergMarquardt(next, obs, inliers, iterations, 1e-10, Residual::Recorded,
                            &errors, stop) ||
        !finiteMotion(next))
      break;
    m = next;
    std::vector<int> again = selectInliers(m, obs, tau2, sumSquares, inliers, errors);
    const bool same = again == inliers;
    inliers = std::move(again);
    if (same || (stop && stop->fired())) break;
  }
  return inliers;
}

}  // namespace dorvak_internal
