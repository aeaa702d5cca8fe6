#pragma once
// The frame the robust estimator works in: world points centred on their mean and scaled by a
// power of two to about unit spread, so that sampling, scoring, local optimisation and least
// squares see the same numbers whatever the world's origin and units. The image points, r0
// and the threshold are angles and rows, unchanged.
//
// With X' = s (X - c) the camera's coordinates are scaled by s as well (the image is the same),
// and a pose of each model becomes (R and w unchanged; the formulas hold for any 3x3 R, so also
// for the solver's (I + [v]x) R_pre):
//   Linearised     C' = s (C + R c),  t' = s (t + w x R c)
//   CameraCentred  C' = s (C + R c),  t' = s t
//   Exact          c = 0: C' = s C,   t' = s t
// The Exact model turns the world about its origin (x(s) = exp(s[w]x) R X + C + s t): moving
// the origin changes the motion it describes, so it is only scaled, never centred. The scale
// is a power of two, so scaling and unscaling are exact; mapping back adds one rounding of R c.
// a is unchanged in every model. A Linearised pose with acceleration would gain a term
// s^2 / 2 a x R c that its t cannot hold: its frame is only scaled, as the Exact one.
#include <Eigen/Core>

#include <vector>

#include "dorvak/dorvak_types.h"
#include "robust/motion.h"

namespace dorvak_internal {

struct EstimationFrame {
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();  // c, world units
  double scale = 1;                                  // s, a power of two
  std::vector<double> X;                             // s (X - c), 3xn column-major
};

// X: 3xn world points, all finite, n >= 1. The scale is taken from the largest magnitude
// before any square, so points of any representable size give a finite frame.
// order: the motion order the call fits (Auto where it chooses).
EstimationFrame estimationFrame(const double* X, int n, DorvakMotion model,
                                DorvakMotionOrder order = DorvakMotionOrder::Constant);

// A pose in world coordinates into the frame, and back.
Motion toFrame(const Motion& m, const EstimationFrame& f);
Motion fromFrame(const Motion& m, const EstimationFrame& f);

}  // namespace dorvak_internal
