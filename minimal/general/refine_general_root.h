#pragma once
// refineGeneralRoot: one Newton step on the six general equations (layout in solve_vw.h),
// all 60 block entries used as given.
//
// x: (v1, v2, v3, w1, w2, w3), replaced only when the step is finite and lowers the residual
// norm. Returns whether x was replaced.

namespace dorvak_internal {

template <typename T>
bool refineGeneralRoot(const T* c, T* x);

// generalFit: the relative residual of x in the six general equations (see relativeResidual).
template <typename T>
T generalFit(const T* c, const T* x);

}  // namespace dorvak_internal
