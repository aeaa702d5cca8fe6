#pragma once
// One pose of a motion model (robust/dorvak_ransac.h gives the models) and its projection.
//
// Parameters of a pose for Jacobians, 12 in this order: dv (R <- exp([dv]x) R), w, C, t.
// For scoring the solver's hypotheses, a Linearised motion may carry R = (I + [v]x) R_pre,
// which is not a rotation; its projection is the same closed form.
#include <Eigen/Core>

#include <cmath>

#include "robust/camera_model.h"
#include "robust/dorvak_ransac.h"

namespace dorvak_internal {

struct Motion {
  DorvakMotion model = DorvakMotion::CameraCentred;
  Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
  Eigen::Vector3d C = Eigen::Vector3d::Zero(), t = Eigen::Vector3d::Zero(),
                  w = Eigen::Vector3d::Zero();
};

using Jacobian2x12 = Eigen::Matrix<double, 2, 12>;

// exp([a]x), the rotation by |a| about a.
Eigen::Matrix3d rotationExp(const Eigen::Vector3d& a);
// The rotation nearest to M (Frobenius); M with a negative determinant gives the nearest
// proper rotation.
Eigen::Matrix3d nearestRotation(const Eigen::Matrix3d& M);

// The image point u (2) of world point X seen by m through camera, with u1 the row at which it
// is seen (r0 = camera.r0). Linearised: the root of u1 x3 = x1 that stays finite as the motion vanishes. Exact models:
// Newton's method on g(s) = x1(s) - (r0 + s) x3(s) from the row of the motion's tangent at
// s = 0 (the global-shutter row when that has none), at most 20 steps. False when there is none: no real root, behind the camera, no convergence.
// J, when given, receives du/dp for the 12 parameters above.
bool projectPoint(const Motion& m, const CameraModel& camera,
                  const Eigen::Vector3d& X, Eigen::Vector2d& u, Jacobian2x12* J = nullptr);

// The row where u1 x3 - x1 rises through zero for x(s) = A + s B, each branch free of
// cancellation; false when there is none.
inline bool affineRow(const Eigen::Vector3d& A, const Eigen::Vector3d& B, double r0, double& s) {
  const double a = B(2), b = A(2) + r0 * B(2) - B(0), c = r0 * A(2) - A(0);
  const double disc = b * b - 4 * a * c;
  if (!(disc >= 0)) return false;
  // The fixed point of u1 <- x1 / x3 that a scanning sensor records, and the root that stays
  // finite as B3 -> 0 whenever b > 0.
  const double r = std::sqrt(disc);
  s = b >= 0 ? -2 * c / (b + r) : (r - b) / (2 * a);
  return std::isfinite(s);
}

// The same motion in another model, to first order in the angular velocity: the models differ
// in t by w x C (CameraCentred t = Exact t - w x C).
Motion convertMotion(const Motion& m, DorvakMotion to);

Motion motionOf(const DorvakPose& p);
void writePose(const Motion& m, DorvakPose& p);

}  // namespace dorvak_internal
