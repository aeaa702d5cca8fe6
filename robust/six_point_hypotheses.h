#pragma once
// Hypotheses of the six-point sampler: the rolling-shutter six-point solver (pose/solve_rays.h)
// on a sample pre-rotated by its own global-shutter pose (or by a given rotation), each
// solution screened as the solver's Linearised motion, R = (I + [v]x) R_pre, and posed with
// the rotation exp([v]x) R_pre (robust/hypothesis_pose.h) in the estimator's model.
#include "robust/hypothesis_pose.h"
#include "robust/observations.h"

namespace dorvak_internal {

// idx: six observations; preRotation: 3x3 world-to-camera, column-major, or null. Returns the
// number of hypotheses written to out (at most 20); 0 when the points lie on a line or have no
// global-shutter pose. solverCalls counts the solves made.
int sixPointHypotheses(const Observations& obs, const int* idx, const double* preRotation,
                       DorvakMotion model, Hypothesis* out, int& solverCalls);

}  // namespace dorvak_internal
