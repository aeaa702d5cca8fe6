#pragma once
// The reduced correspondence system of a model problem as the driver forms it: in the
// driver's frame (pose/scene_frame.h), reduced by the driver's own stage (rows 0-5 solved
// for C and t, rows 6-11 the equations in v and w).
#include <Eigen/Core>

#include "model_problem.h"
#include "pose/correspondence_system.h"
#include "pose/reduced_system.h"
#include "pose/scene_frame.h"

namespace model {

// planar: which block the driver hands on. The pivots are not checked: a degenerate problem
// gives whatever the reduction leaves.
inline Eigen::Matrix<double, 12, 22> reducedSystem(const Problem& pr, bool* planar = nullptr) {
  dorvak_internal::SceneFrame<double> frame;
  double Xn[18], q[12], s[6];
  Eigen::Matrix<double, 12, 22> A, M;
  if (!dorvak_internal::sceneFrame(pr.X, pr.u, pr.r0, frame, Xn, q, s)) {
    M.setConstant(std::numeric_limits<double>::quiet_NaN());
    if (planar) *planar = false;
    return M;
  }
  dorvak_internal::buildCorrespondenceSystemFromRays(Xn, q, s, A);
  dorvak_internal::reduceSystem(A, frame.planar, M);
  if (planar) *planar = frame.planar;
  return M;
}

}  // namespace model
