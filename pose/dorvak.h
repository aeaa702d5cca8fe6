#pragma once
// dorvak: the absolute pose of a rolling-shutter camera from six 2D-3D correspondences.
//
// Model: a point X seen at first image coordinate u1 (offset s = u1 - r0) is moved to
//   P(X) = (I + s[w]x)(I + [v]x) X + C + s t
// and P(X) is parallel to the image ray (u1, u2, 1). v is the (linearised) rotation, w the
// angular velocity, C the translation and t its rate along the first image coordinate.
//
// X: 18 values, six points, 3x6 column-major (point after point).
// u: 12 values, six image points, 2x6 column-major.
// r0: the first image coordinate at which the pose (v, C) is taken.
// C, t, v, w: caller's arrays; candidate k occupies elements 3k, 3k+1, 3k+2 of each.
// Returns the number of candidates written: every real solution, at most 20 for points in
// general position and at most 8 for coplanar points. Elements past the last candidate are
// left as they were. Nothing is thrown except std::bad_alloc.
//
// The scene is solved in its own frame (pose/scene_frame.h), so units and origin do not
// matter; each candidate is then polished on the caller's data (pose/polish_pose.h). Returned
// are only roots of the six correspondences (backward error at most polishDefaults'
// fitTolerance), each root once; a degenerate configuration (the reduction's pivots not where
// the solver's block is read from, e.g. a repeated correspondence) gives none.
#include "minimal/refine_options.h"

template <typename T>
int dorvak(const T* X, const T* u, T r0, T (&C)[60], T (&t)[60], T (&v)[60], T (&w)[60]);

// The same with another final polish than polishDefaults (pose/polish_pose.h): its steps, and
// its fitTolerance as the largest backward error a returned candidate may have (infinity
// keeps every candidate).
template <typename T>
int dorvak(const T* X, const T* u, T r0, const RefineOptions& polish, T (&C)[60], T (&t)[60],
           T (&v)[60], T (&w)[60]);
