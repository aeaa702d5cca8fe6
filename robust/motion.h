#pragma once
// One pose of a motion model (robust/dorvak_ransac.h gives the models) and its projection.
//
// Parameters of a pose for Jacobians, 12 in this order: dv (R <- exp([dv]x) R), w, C, t.
// For scoring the solver's hypotheses, a Linearised motion may carry R = (I + [v]x) R_pre,
// which is not a rotation; its projection is the same closed form.
#include <Eigen/Core>

#include "robust/dorvak_ransac.h"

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

// The image point u (2) of world point X seen by m, with u1 the row at which it is seen.
// Linearised: the root of u1 x3 = x1 that stays finite as the motion vanishes. Exact models:
// Newton's method on g(s) = x1(s) - (r0 + s) x3(s) from the global-shutter row, at most 20
// steps. False when there is none: no real root, behind the camera, no convergence.
// J, when given, receives du/dp for the 12 parameters above.
bool projectPoint(const Motion& m, double r0, const Eigen::Vector3d& X, Eigen::Vector2d& u,
                  Jacobian2x12* J = nullptr);

// The same motion in another model, to first order in the angular velocity: the models differ
// in t by w x C (CameraCentred t = Exact t - w x C).
Motion convertMotion(const Motion& m, DorvakMotion to);

Motion motionOf(const DorvakPose& p);
void writePose(const Motion& m, DorvakPose& p);
