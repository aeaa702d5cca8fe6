#pragma once
// dorvak: the absolute pose of a rolling-shutter camera from six 2D-3D correspondences.
//
// Model: a point X seen at first image coordinate u1 (offset s = u1 - r0) is moved to
//   P(X) = (I + s[w]x)(I + [v]x) X + C + s t
// and P(X) is parallel to the image ray (u1, u2, 1). v is the (linearised) rotation, w the
// angular velocity, C the translation and t its rate along the first image coordinate.
//
// X: 18 values, six 3D points, 3x6 column-major (point after point), in any units and origin.
// u: 12 values, six image points, 2x6 column-major, in calibrated (normalised) coordinates:
//    the ray (u1, u2, 1) in the camera frame, i.e. pixels with the intrinsics taken out.
// r0: the first image coordinate at which the pose (v, C) is taken, in the units of u.
// C, t, v, w: caller's arrays; candidate k occupies elements 3k, 3k+1, 3k+2 of each.
//
// The points are centred and scaled to unit RMS first, and the candidates mapped back to the
// caller's frame exactly, so nothing depends on units or origin. The scene counts as coplanar,
// and takes the planar solver, when the smallest singular value of the 4x6 matrix [X; 1] of
// the normalised points is below 1e-8 times the largest. Every candidate is polished on the
// caller's own X, u, r0 before it is returned.
//
// Returns the number of candidates written: the real solutions, at most 20 for points in
// general position and at most 8 for coplanar points; a solution that does not fit the six
// correspondences after the polish (a backward error above 1e-9: the residual |q x P| against
// the size of the terms that make P), or repeats an earlier candidate within a relative 1e-9,
// is left out. Returns 0
// when there is no real solution, for non-finite input or six equal points, and for a
// degenerate configuration (a repeated correspondence, collinear points) whose reduction
// lacks the pivots that the layout of its solver's equations needs. Elements past the last
// candidate are left as they were. Nothing is thrown except std::bad_alloc.
#if __has_include("dorvak_camera.h")
#include "dorvak_camera.h"
#else
#include "pose/dorvak_camera.h"
#endif

template <typename T>
int dorvak(const T* X, const T* u, T r0, T (&C)[60], T (&t)[60], T (&v)[60], T (&w)[60]);

// The same from six pixels of a camera (pose/dorvak_camera.h): pixels is 2x6 column-major
// (x, y), each point's ray its undistorted normalised pixel and its time its observed line's
// offset from camera.r0. The candidates are taken at camera.r0 with w and t per line
// (radians and world units per line). Returns 0 also for a camera dorvakCameraProblem rejects
// and when a pixel's undistortion does not converge.
int dorvak(const double* X, const double* pixels, const DorvakCamera& camera, double (&C)[60],
           double (&t)[60], double (&v)[60], double (&w)[60]);

