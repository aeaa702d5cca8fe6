#pragma once
// The fixed projective chart of w in which solveVW solves its equations.
//
// On camera-model data many of the 20 roots lie far out in w (|w| > 1e3 in about a fifth of
// the problems), which ruins the scaling of the template and of the action matrix. The six
// equations are bilinear in (1, v) and (1, w), so w can be moved to the chart
// w_i = p_i / p0, p = H (1, y1, y2, y3), with the constant integer matrix
// H = 15 I - 2 h h^T, h = (1, 3, -2, 1), a multiple of a reflection (H H = 225 I), exact in
// floating point. Multiplied by p0, each equation is again bilinear in (1, v) and (1, y);
// solving for the six pivot terms v1y1, v1y2, v1y3, v2y1, v2y2, v2y3 gives a block of the same
// form in (v, y). The weight 13 of p0 on the constant keeps the roots near w = 0 (the ones a
// camera produces) at moderate y, and roots far out in w come in from infinity unless their
// direction is orthogonal to (-6, 4, -2). Of a few fixed charts tried, this one left the fewest
// inaccurate roots.

namespace dorvak_internal {

// The chart matrix H (row i, column k).
inline constexpr double wChart[4][4] = {{13, -6, 4, -2},
                                        {-6, -3, 12, -6},
                                        {4, 12, 7, 4},
                                        {-2, -6, 4, 13}};

// c: a 60-value block in (v, w) (layout in solve_vw.h); cy receives the same equations in
// (v, y), same layout. Returns false (cy unspecified) when the six pivot terms cannot be solved
// for: their 6x6 coefficient matrix is singular or nearly so.
template <typename T>
bool toWChart(const T* c, T* cy);

// w from y. Returns false (w unspecified) when y maps to infinity in w or a component of w is
// not finite.
template <typename T>
bool fromWChart(const T* y, T* w);

}  // namespace dorvak_internal
