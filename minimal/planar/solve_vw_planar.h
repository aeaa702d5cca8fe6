#pragma once
// solveVWPlanar: the real solutions of the six reduced equations of six points on a plane
// X3 = h.
//
// c: 48 values, equation after equation. Equation e (e = 0..5) reads
//   P_e + c[8e]v3w3 + c[8e+1]v1 + c[8e+2]v2 + c[8e+3]v3 + c[8e+4]w1 + c[8e+5]w2
//       + c[8e+6]w3 + c[8e+7] = 0,
// with P_e = v1w1, v1w2, v2w1, v2w2, v3w1, v3w2.
// For such points the block has a fixed pattern: per equation the v3w3, w1, w2, w3 entries are
// (1, 0, 0, 0), (0, 0, 0, -1), (0, 0, 0, 1), (1, 0, 0, 0), (0, 0, -1, 0), (0, 1, 0, 0) up to
// rounding, and the system has 8 solutions. v is solved first from three quadrics free of w
// (planar_quadrics.h) in a fixed projective chart (projective_chart.h), w then follows
// linearly, and one Newton step on all six equations polishes each solution.
// Thread safety: no state; it reads c and the constant tables and writes only x, so calls may
// run at once.
#include "minimal/refine_options.h"

namespace dorvak_internal {

// What solveVWPlanar does with its solutions: one Newton step, the fit measured by blockFit
// (minimal/newton.h) on planarBlockTerms.
constexpr RefineOptions planarRefineDefaults = {1, 0, 1e-12, 1e-6};

// The terms of the planar block for newtonStep (minimal/newton.h): the pivots v1w1, v1w2,
// v2w1, v2w2, v3w1, v3w2, then the block's columns v3w3, v1, v2, v3, w1, w2, w3, 1 (index 6
// is the constant).
inline constexpr int planarBlockTerms[14][2] = {{0, 3}, {0, 4}, {1, 3}, {1, 4}, {2, 3},
                                                {2, 4}, {2, 5}, {0, 6}, {1, 6}, {2, 6},
                                                {3, 6}, {4, 6}, {5, 6}, {6, 6}};

}  // namespace dorvak_internal

// Root k is x[6k .. 6k+5] = (v1, v2, v3, w1, w2, w3). Returns the number of roots written (at
// most 8), or -1 when the elimination failed.
template <typename T>
int solveVWPlanar(const T* c, const dorvak_internal::RefineOptions& refine, T (&x)[8 * 6]);
