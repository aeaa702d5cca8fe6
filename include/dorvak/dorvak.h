#pragma once
// dorvak: the absolute pose of a rolling-shutter camera from six 2D-3D correspondences.
//
// Model: a point X seen at first image coordinate u1 (offset s = u1 - r0) is moved to
//   P(X) = (I + s[w]x)(I + [v]x) X + C + s t
// and P(X) is parallel to the image ray (u1, u2, 1). v is the linearised rotation: the model
// turns X by I + [v]x, which is no rotation matrix; exp([v]x) is a rotation that agrees with
// it to first order (dorvakRansac takes that one). w is the angular velocity, C the
// translation and t its rate along the first image coordinate.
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
// the normalised points is below 1e-8 times the largest; where that ratio lies between 1e-10
// and 1e-5 (nearly coplanar points) both solvers run. Every candidate is polished on the
// caller's own X, u, r0 before it is returned.
//
// Returns the number of candidates written: the real solutions, at most 20; a solution that
// does not fit the six correspondences after the polish (a backward error above 1e-9, or
// above 1e-13 where the ratio is at most 1e-2: the residual |q x P| against the size of the
// terms that make P), or repeats an earlier candidate within a relative 1e-9, is left out.
// Returns 0
// when there is no real solution, for null or non-finite input or six equal points, and for a
// degenerate configuration (a repeated correspondence, collinear points) whose reduction
// lacks the pivots that the layout of its solver's equations needs. Elements past the last
// candidate are left as they were. Nothing is thrown except std::bad_alloc.
//
// Thread safety: every function here keeps no state and writes only its own arguments, so
// any number of threads may call them at once (the solver's tables are constant).
#include <vector>

#include "dorvak_camera.h"
#include "dorvak_status.h"

template <typename T>
int dorvak(const T* X, const T* u, T r0, T (&C)[60], T (&t)[60], T (&v)[60], T (&w)[60]);

// Only double is built; these fail at compile time instead of at link time.
template <>
int dorvak<float>(const float*, const float*, float, float (&)[60], float (&)[60],
                  float (&)[60], float (&)[60]) = delete;
template <>
int dorvak<long double>(const long double*, const long double*, long double,
                        long double (&)[60], long double (&)[60], long double (&)[60],
                        long double (&)[60]) = delete;

// The same for double as a plain function, so that arguments convert as usual: an integer
// r0 (dorvak(X, u, 0, C, t, v, w)), a float r0, non-const X and u.
int dorvak(const double* X, const double* u, double r0, double (&C)[60], double (&t)[60],
           double (&v)[60], double (&w)[60]);

// One candidate pose (the model above).
struct DorvakCandidate {
  double v[3];  // linearised rotation: X is turned by I + [v]x
  double w[3];  // angular velocity, per unit of u1
  double C[3];  // translation at u1 = r0
  double t[3];  // rate of the translation, per unit of u1
};

struct DorvakCandidates {
  bool ok = false;  // status == DorvakStatus::Ok
  // Ok (at least one candidate), InvalidInput (X or u null, a value not finite),
  // DegeneratePoints (six equal points; collinear points or a repeated correspondence, which
  // leave the reduction without the pivots the solver's layout needs; a singular elimination
  // template) or NoRealRoot (no real solution, or none that fits the six correspondences).
  DorvakStatus status = DorvakStatus::InvalidInput;
  std::vector<DorvakCandidate> candidates;  // as dorvak writes them, at most 20; empty unless ok
};

// dorvak with the candidates as named fields and the reason when there is none. X, u, r0 as
// for dorvak.
DorvakCandidates dorvakSolve(const double* X, const double* u, double r0);

// The same from six pixels of a camera (dorvak_camera.h): pixels is 2x6 column-major
// (x, y), each point's ray its undistorted normalised pixel and its time its observed line's
// offset from camera.r0. The candidates are taken at camera.r0 with w and t per line
// (radians and world units per line). Returns 0 also for a camera dorvakCameraProblem rejects
// and when a pixel's undistortion does not converge.
int dorvak(const double* X, const double* pixels, const DorvakCamera& camera, double (&C)[60],
           double (&t)[60], double (&v)[60], double (&w)[60]);

// dorvakSolve from six pixels of a camera, w and t per line; InvalidInput also for a camera
// dorvakCameraProblem rejects or a pixel whose undistortion does not converge.
DorvakCandidates dorvakSolve(const double* X, const double* pixels, const DorvakCamera& camera);

