#pragma once
// polishPose: polishPoses (pose/polish_pose.h) on a single pose; returns its backward error.
#include "pose/polish_pose.h"

namespace model {

inline double polishPose(const double* X, const double* u, double r0,
                         const dorvak_internal::RefineOptions& refine, double* pose) {
  double fit;
  dorvak_internal::polishPoses(X, u, r0, refine, 1, pose, &fit);
  return fit;
}

}  // namespace model
