#pragma once
// refinePlanarRoot: one Newton step on the six planar equations (layout in solve_vw_planar.h),
// all 48 block entries used as given.
//
// x: (v1, v2, v3, w1, w2, w3), replaced only when the step is finite and lowers the residual
// norm. Returns whether x was replaced.
template <typename T>
bool refinePlanarRoot(const T* c, T* x);

// planarFit: the relative residual of x in the six planar equations (see relativeResidual).
template <typename T>
T planarFit(const T* c, const T* x);
