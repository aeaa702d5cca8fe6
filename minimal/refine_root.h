#pragma once
// refineRoot: a minimal solver's RefineOptions applied to one of its roots x (6 values,
// (v1, v2, v3, w1, w2, w3)). step(x) is one Newton step that returns whether it was taken;
// fit(x) the relative residual in the solver's equations. Takes r.steps steps, then up to
// r.extraSteps more while the fit exceeds r.goodFit, and returns whether x is kept: its fit is
// within r.fitTolerance (with r.steps = 0 nothing is refined and every root is kept).
#include "minimal/refine_options.h"

namespace dorvak_internal {

template <typename T, typename Step, typename Fit>
bool refineRoot(const RefineOptions& r, Step step, Fit fit, T* x) {
  if (r.steps <= 0) return true;
  for (int k = 0; k < r.steps; ++k)
    if (!step(x)) break;
  for (int k = 0; k < r.extraSteps && !(fit(x) <= T(r.goodFit)); ++k)
    if (!step(x)) break;
  return fit(x) <= T(r.fitTolerance);
}

}  // namespace dorvak_internal
