#pragma once
// The global-shutter solvers users pick instead: OpenCV's solvePnP on calibrated image points
// (camera matrix I, no distortion), and its robust pipelines on a camera's pixels.
#include <Eigen/Core>

namespace pnp {

enum class Method { EPnP, SQPnP };

struct Pose {
  Eigen::Matrix3d R;  // world to camera: x = R X + T
  Eigen::Vector3d T;
};

// n points: X is 3xn column-major, q is 2xn column-major. False when OpenCV reports failure.
// refineLM: then solvePnPRefineLM on the same points, from that pose.
bool solve(Method m, const double* X, const double* q, int n, Pose& out, bool refineLM = false);

// A camera as OpenCV takes it: K and the distortion (k1, k2, p1, p2, k3).
struct Intrinsics {
  double fx = 1, fy = 1, cx = 0, cy = 0;
  double dist[5] = {0, 0, 0, 0, 0};
};

enum class Robust {
  Defaults,     // solvePnPRansac with every argument at its default
  P3PRefineLM,  // solvePnPRansac (P3P, 4 px, its other defaults), then solvePnPRefineLM on its
                // inliers
  Usac,         // solvePnPRansac with USAC_DEFAULT at 4 px
};

// n points on pixels (2xn column-major) of camera K; false when OpenCV finds no pose. inliers,
// when given, receives their count.
bool solveRobust(Robust r, const double* X, const double* pixels, int n, const Intrinsics& K,
                 Pose& out, int* inliers = nullptr);

}  // namespace pnp
