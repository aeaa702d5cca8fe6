#pragma once
// One pose of a motion model (dorvak/dorvak_ransac.h gives the models) and its projection.
//
// Parameters of a pose for Jacobians, 15 in this order: dv (R <- exp([dv]x) R), w, C, t, a.
// The angular velocity at line offset s is w + s a, so the turn at s is that of the integral
//   phi(s) = s w + s^2 a / 2:
// Exact and CameraCentred take exp([phi]x), Linearised I + [phi]x, in place of s w. With a = 0
// (the Still and Constant orders) the projection is that of the constant motion, computed as
// such. order says which parameters a fit frees: Still dv, C (w = t = a = 0); Constant the
// first 12; Accelerating all 15.
// For scoring the solver's hypotheses, a Linearised motion may carry R = (I + [v]x) R_pre,
// which is not a rotation; its projection is the same closed form.
#include <Eigen/Core>

#include <cmath>

#include "dorvak/dorvak_types.h"
#include "pose/camera_model.h"

struct DorvakPose;

namespace dorvak_internal {

struct Motion {
  DorvakMotion model = DorvakMotion::CameraCentred;
  Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
  Eigen::Vector3d C = Eigen::Vector3d::Zero(), t = Eigen::Vector3d::Zero(),
                  w = Eigen::Vector3d::Zero(), a = Eigen::Vector3d::Zero();
  DorvakMotionOrder order = DorvakMotionOrder::Constant;  // never Auto
};

constexpr int kPoseParameters = 15;
using PoseJacobian = Eigen::Matrix<double, 2, kPoseParameters>;

// The turn phi(s) above.
inline Eigen::Vector3d turnAt(const Motion& m, double s) { return s * (m.w + (0.5 * s) * m.a); }

// [a]x, the matrix of the cross product a x .
Eigen::Matrix3d cross(const Eigen::Vector3d& a);
// exp([a]x), the rotation by |a| about a.
Eigen::Matrix3d rotationExp(const Eigen::Vector3d& a);
// exp([a]x) y, without forming the matrix.
Eigen::Vector3d rotateExp(const Eigen::Vector3d& a, const Eigen::Vector3d& y);
// The rotation nearest to M (Frobenius); M with a negative determinant gives the nearest
// proper rotation. False, R untouched, when M is not finite or the decomposition fails.
bool nearestRotation(const Eigen::Matrix3d& M, Eigen::Matrix3d& R);

// The pixel at which camera records world point X under m: the line l at which the distorted
// image of the moving point lies on l, i.e. the root of
//   g(s) = camera.time(camera.pixel(pi(x(s)))) - s,   pi(x) = (x1 / x3, x2 / x3),
// then the pixel camera.pixel(pi(x(s))). Newton's method from the root of the motion's tangent
// at s = 0 (with the time taken linear in the image point there), at most 20 steps; on a
// Linearised motion without distortion and acceleration that root is exact and closed form.
// Which root: one within the frame's times [camera.lo, camera.hi] with the point in front
// (x3 > 0). A point moving along the lines faster than the scan still has one there (g rises
// through it), and is recorded once. Where g has several there, the point is imaged more
// than once and the root the sensor reaches first (the smallest time) is returned: when the
// sign of g at camera.lo shows an odd number of roots before the one found, Newton from lo
// finds the first. Without a known frame (the calibrated call) any root in front is taken,
// the one reached from the tangent's. With near (an observation's time, for its error) the
// root Newton reaches from there, when it is in the frame: the recording nearest the
// observation. False when there is none, or no convergence.
// J, when given, receives d pixel/dp for the 15 parameters above (implicit in s:
// ds/dp = -(dg/dp) / g').
bool projectPoint(const Motion& m, const CameraModel& camera, const Eigen::Vector3d& X,
                  Eigen::Vector2d& pixel, PoseJacobian* J = nullptr,
                  const double* near = nullptr);

// The pixel of X under m at the given time s (the observation's own line): camera.pixel(
// pi(x(s))) with no root to find. False when x3 <= 0 or it is not finite. J as above, at fixed s.
bool projectAtTime(const Motion& m, const CameraModel& camera, const Eigen::Vector3d& X,
                   double s, Eigen::Vector2d& pixel, PoseJacobian* J = nullptr);

// The time s with s x3 = c x3 + dT . (x1, x2) for x(s) = A + s B: where a point moving on that
// line is recorded when the time of an image point n is c + dT . n (the calibrated camera:
// c = -r0, dT = (1, 0)). The quadratic's root that stays finite as B3 -> 0, each branch free
// of cancellation; false when there is none.
inline bool affineTime(const Eigen::Vector3d& A, const Eigen::Vector3d& B, double c,
                       const Eigen::Vector2d& dT, double& s) {
  const double qa = B(2), qb = A(2) - c * B(2) - dT.dot(B.head<2>()),
               qc = -(c * A(2) + dT.dot(A.head<2>()));
  const double disc = qb * qb - 4 * qa * qc;
  if (!(disc >= 0)) return false;
  const double r = std::sqrt(disc);
  s = qb >= 0 ? -2 * qc / (qb + r) : (r - qb) / (2 * qa);
  return std::isfinite(s);
}

// The same motion in another model, to first order in the angular velocity: the models differ
// in t by w x C (CameraCentred t = Exact t - w x C); a and the order are kept (the s^2 a x C / 2
// by which the models then differ is left out).
Motion convertMotion(const Motion& m, DorvakMotion to);

// The pose's motion in the solver's time unit, and back: with a camera the pose's w and t are
// per pixel line, those per solver unit divided by f = camera.focal().
Motion motionOf(const DorvakPose& p, double focal = 1);
void writePose(const Motion& m, DorvakPose& p, double focal = 1);

}  // namespace dorvak_internal
