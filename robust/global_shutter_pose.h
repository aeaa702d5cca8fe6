#pragma once
// The pose of a global-shutter camera from six 2D-3D correspondences: the direct linear
// transform (on coplanar points, where it has a second null direction, the plane's
// homography), its rotation part made a rotation, a few object-space iterations, then
// Gauss-Newton on the reprojection error. Eigen only, so that every plug-in stays free of
// other libraries.
//
// X: 3x6 world points, u: 2x6 undistorted normalised image points, the rays (u1, u2, 1).
// Writes R (world to camera) and T with
// x = R X + T; false when the points give no finite pose.
#include <Eigen/Core>

namespace dorvak_internal {

bool globalShutterPose(const Eigen::Matrix<double, 3, 6>& X, const Eigen::Matrix<double, 2, 6>& u,
                       Eigen::Matrix3d& R, Eigen::Vector3d& T);

}  // namespace dorvak_internal
