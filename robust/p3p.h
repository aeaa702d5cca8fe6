#pragma once
// The pose of a global-shutter camera from three 2D-3D correspondences (perspective-three-point).
//
// X: 3x3 world points (columns), q: 3x3 rays towards them in the camera frame (columns, any
// positive length, e.g. (u1, u2, 1)). The distances d_i along the unit rays satisfy the three
// laws of cosines d_i^2 + d_j^2 - 2 d_i d_j cos(q_i, q_j) = |X_i - X_j|^2; with d2 = x d1 and
// d3 = y d1 two of them give y as a rational function of x and the third a quartic in x, solved
// in closed form (a resolvent cubic), each root polished by Newton's method on the quartic and
// then the distances by Newton's method on the three laws of cosines.
//
// Writes up to four poses (R world-to-camera, column-major, and T with x = R X + T, every point
// in front: d_i > 0) and returns their count; 0 for collinear or coincident points, parallel
// rays or non-finite input. Unit-free: the world points may be in any length unit.
#include <Eigen/Core>

namespace dorvak_internal {

struct P3PPose {
  Eigen::Matrix3d R;
  Eigen::Vector3d T;
};

int p3p(const Eigen::Matrix3d& X, const Eigen::Matrix3d& q, P3PPose (&poses)[4]);

// The real roots of a x^4 + b x^3 + c x^2 + d x + e (a != 0), each polished by Newton's
// method; a near-double root whose pair is complex by rounding is returned once. Returns the
// count (at most 4).
int quarticRoots(double a, double b, double c, double d, double e, double (&roots)[4]);

}  // namespace dorvak_internal
