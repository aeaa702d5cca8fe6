#pragma once
// The global-shutter solvers users pick instead: OpenCV's solvePnP on calibrated image points
// (camera matrix I, no distortion).
#include <Eigen/Core>

namespace pnp {

enum class Method { EPnP, SQPnP };

struct Pose {
  Eigen::Matrix3d R;  // world to camera: x = R X + T
  Eigen::Vector3d T;
};

// n points: X is 3xn column-major, q is 2xn column-major. False when OpenCV reports failure.
bool solve(Method m, const double* X, const double* q, int n, Pose& out);

}  // namespace pnp
