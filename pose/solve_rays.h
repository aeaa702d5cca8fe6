#pragma once
// The six-point solve on rays and line times given apart, as the estimator has them: what
// dorvak (dorvak/dorvak.h) solves, with each observation's ray and its offset from the
// reference line two separate numbers.
//
// Model: point k is moved to P_k = (I + s_k[w]x)(I + [v]x) X_k + C + s_k t and P_k is parallel
// to the ray (q1_k, q2_k, 1). X: 3x6 column-major; q: 2x6 column-major, undistorted normalised
// image points; s: the six offsets, in the unit the caller's w and t are to be per. dorvak
// with (u, r0) is this with q = u and s_k = u1_k - r0, up to the rounding of s_k.
// Candidates, return value and failures as for dorvak; the polish and the backward-error bound
// are those of dorvak on these rays and offsets. status, when given, receives the reason as
// dorvakSolve gives it.
#include "dorvak/dorvak.h"
#include "dorvak/dorvak_status.h"

namespace dorvak_internal {

template <typename T>
int solveRays(const T* X, const T* q, const T* s, T (&C)[60], T (&t)[60], T (&v)[60],
              T (&w)[60], DorvakStatus* status = nullptr);

// dorvakSolve's result of n candidates in the driver's arrays.
DorvakCandidates candidatesOf(int n, DorvakStatus status, const double* C, const double* t,
                              const double* v, const double* w);

}  // namespace dorvak_internal
