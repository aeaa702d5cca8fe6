#pragma once
// The six correspondences as 12 equations in the 12 pose unknowns, in the caller's own frame:
// the check and the final polish of every candidate the driver returns.
//
// pose: 12 values (v1, v2, v3, w1, w2, w3, C1, C2, C3, t1, t2, t3). For point k (X, u as
// for dorvak) with s = u1 - r0, Y = X + v x X and P = Y + s w x Y + C + s t, the equations
// are P1 - u1 P3 = 0 and P2 - u2 P3 = 0. Residuals are evaluated in long double where that
// is wider than T: near a root they cancel to far below the terms that make P.
#include "minimal/refine_options.h"
#include "dorvak/dorvak_status.h"

namespace dorvak_internal {

// backwardError: the largest over the six correspondences of
//   |q x P| / (|q| (|X| + |v x X| + |s| |w x Y| + |C| + |s| |t|)),  q = (u1, u2, 1):
// the residual against the size of the terms that make P. Rounding the pose to double alone
// gives about 1e-16; NaN when anything is not finite.
template <typename T>
T backwardError(const T* X, const T* u, T r0, const T* pose);

// polishPose: Newton (Gauss-Newton on a square system) steps on the 12 equations, with the
// analytic Jacobian: refine.steps steps, then up to refine.extraSteps more while the
// backward error exceeds refine.goodFit. A step that does not lower the residual norm is
// halved, up to 4 times; it is kept only when it is finite and then lowers the residual norm,
// otherwise the polish ends there (a pose no step was kept for stays bit for bit). Returns
// the backward error of the pose it leaves. refine.fitTolerance is not used here: the driver
// drops with it.
// The residuals are formed in long double once per pose; after a step they follow from the
// change of P, which is exact for equations of degree two and small where a step is.
// (C, t) enter linearly with coefficients of the data alone, so a step eliminates them by a
// factorisation made once per call and solves 6x6 in (v, w).
template <typename T>
T polishPose(const T* X, const T* u, T r0, const RefineOptions& refine, T* pose);

// polishPoses: polishPose on n poses of the same correspondences, pose i at poses[12 i ..
// 12 i + 11], its backward error in fit[i]; what depends on the data alone is done once.
template <typename T>
void polishPoses(const T* X, const T* u, T r0, const RefineOptions& refine, int n, T* poses,
                 T* fit);

// What the driver does with every candidate: one step, a second one where the first left a
// backward error above 1e-15 (roots of coplanar scenes, which are ill-conditioned and can
// need it), and candidates whose backward error is still above 1e-9 dropped as no roots
// of the data. Measured with nothing dropped (docs/backward_error_hist.csv, 8 scene kinds,
// 80,000 problems): the candidate at the truth always ends below 1e-15; 6 of the 345,505
// others end between 3e-13 and 1e-8, far-out roots that settle slowly or not at all.
// Planar and nearly planar scenes take kNearlyPlanarPolish (pose/driver_solver_options.h).
constexpr RefineOptions polishDefaults = {1, 1, 1e-15, 1e-9};

// dorvak (dorvak.h) with another final polish than polishDefaults, for every scene: its
// steps, and its fitTolerance as the largest backward error a returned candidate may have
// (infinity keeps every candidate). The other options are as in dorvak
// (pose/driver_solver_options.h). status, when given, receives the reason as for dorvakSolve.
template <typename T>
int solvePose(const T* X, const T* u, T r0, const RefineOptions& polish, T (&C)[60], T (&t)[60],
              T (&v)[60], T (&w)[60], DorvakStatus* status = nullptr);

// The same on rays and offsets given apart: q (2x6, the ray (q1, q2, 1)) and s (6) in place of
// u and s = u1 - r0. The equations are P1 - q1 P3 = 0 and P2 - q2 P3 = 0.
template <typename T>
T backwardErrorOfRays(const T* X, const T* q, const T* s, const T* pose);
template <typename T>
void polishPosesOnRays(const T* X, const T* q, const T* s, const RefineOptions& refine, int n,
                       T* poses, T* fit);

}  // namespace dorvak_internal
