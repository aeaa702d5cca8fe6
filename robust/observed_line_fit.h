#pragma once
// Least squares of a camera-centred motion with every point taken at the line it was observed
// on: x(s_k) = exp(s_k [w]x) (R X_k + C + s_k t), s_k the observation's time, against both
// coordinates of its ray (robust/observations.h). Unlike the recorded-row error this is smooth in the motion however fast
// the points move along the rows, so it grows a global-shutter start (w = t = 0) into a
// rolling-shutter pose.
//
// chosen: the indices to fit. m (model CameraCentred) is improved
// in place by Levenberg-Marquardt, never made worse; false when fewer than six points can be
// used. Unit-free: the damping scales with each parameter's own curvature. priors, when given,
// are terms of the fit (robust/pose_priors.h, camera-centred, their noise on rays): m starts
// with the values they hold set, and keeps them.
#include <vector>

#include "robust/motion.h"
#include "robust/msac.h"
#include "robust/observations.h"

namespace dorvak_internal {

class PosePriors;

bool observedLineFit(Motion& m, const Observations& obs, const std::vector<int>& chosen,
                     int iterations, const PosePriors* priors = nullptr);

// The squared size of a ray error (e1, e2) on the scale of the ray threshold (the threshold
// over the readout's focal length): each coordinate by the pixels it spans, fx or fy over that
// focal length. The plain squared norm where fx = fy; where they differ a ray error along the
// longer focal length is that many more pixels (at fx = 1e300 every ray lies in one plane,
// and by the plain norm every pose through it explained every point).
double rayErrorSquared(const CameraModel& camera, double e1, double e2);

// The squared error of point k at its observed line, by rayErrorSquared; -1 when the point is
// behind the camera.
double observedLineError(const Motion& m, const Observations& obs, int k);

// One pass of m over the points laid out for scoring, by the error at each point's observed
// line, in pixels through the layout's D: MsacScreen as in screenLinearised, for a camera-centred
// motion that turns fast.
Screened screenObservedLines(const Motion& m, const ScoringPoints& points, double tau2,
                             double bound, const SequentialTest& test, std::vector<int>* inliers,
                             StopCheck* stop = nullptr);

}  // namespace dorvak_internal
