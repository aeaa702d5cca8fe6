#pragma once
// refinePlanarRoot: one Newton step on the six planar equations (layout in solve_vw_planar.h),
// all 48 block entries used as given.
//
// x: (v1, v2, v3, w1, w2, w3), replaced only when the step is finite and lowers the residual
// norm. Returns whether x was replaced.

namespace dorvak_internal {

template <typename T>
bool refinePlanarRoot(const T* c, T* x);

// The terms of the planar block for newtonStep (minimal/newton.h): the pivots v1w1, v1w2,
// v2w1, v2w2, v3w1, v3w2, then the block's columns v3w3, v1, v2, v3, w1, w2, w3, 1 (index 6
// is the constant).
inline constexpr int planarBlockTerms[14][2] = {{0, 3}, {0, 4}, {1, 3}, {1, 4}, {2, 3},
                                                {2, 4}, {2, 5}, {0, 6}, {1, 6}, {2, 6},
                                                {3, 6}, {4, 6}, {5, 6}, {6, 6}};

// planarFit: the relative residual of x in the six planar equations (see relativeResidual).
template <typename T>
T planarFit(const T* c, const T* x);

}  // namespace dorvak_internal
