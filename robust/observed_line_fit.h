#pragma once
// Least squares of a camera-centred motion with every point taken at the row it was observed
// on: x(s_k) = exp(s_k [w]x) (R X_k + C + s_k t), s_k = u1_k - r0, against both image
// coordinates of u_k. Unlike the recorded-row error this is smooth in the motion however fast
// the points move along the rows, so it grows a global-shutter start (w = t = 0) into a
// rolling-shutter pose.
//
// X: 3xn, u: 2xn column-major; chosen: the indices to fit. m (model CameraCentred) is improved
// in place by Levenberg-Marquardt, never made worse; false when fewer than six points can be
// used. Unit-free: the damping scales with each parameter's own curvature.
#include <vector>

#include "robust/motion.h"
#include "robust/msac.h"

namespace dorvak_internal {

bool observedLineFit(Motion& m, const double* X, const double* u, const std::vector<int>& chosen,
                     double r0, int iterations);

// The squared error of point k at its observed row; -1 when the point is behind the camera.
double observedLineError(const Motion& m, const double* X, const double* u, int k, double r0);

// One pass of m over the points laid out for scoring, by the error at each point's observed
// row: as screenLinearised, for a camera-centred motion that turns fast.
Screened screenObservedLines(const Motion& m, const ScoringPoints& points, double r0, double tau2,
                             double bound, const SequentialTest& test, std::vector<int>* inliers);

}  // namespace dorvak_internal
