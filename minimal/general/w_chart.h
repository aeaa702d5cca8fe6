#pragma once
// The fixed projective chart of w in which solveVW solves its equations.
//
// On camera-model data many of the 20 roots lie far out in w (|w| > 1e3 in about a quarter of
// the problems), which ruins the scaling of the action matrix. The six equations are bilinear
// in (1, v) and (1, w), so w can be moved to the chart w_i = p_i / p0, p = H (1, y1, y2, y3),
// with a fixed orthogonal H = I - h h^T / 2, h = (1, -1, -1, -1) (entries 1/2 and -1/2, exact
// in floating point). Multiplied by p0, each equation is again bilinear in (1, v) and (1, y);
// solving for the six pivot terms v1y1, v1y2, v1y3, v2y1, v2y2, v2y3 gives a block of the same
// form in (v, y). Points near w = 0 and near infinity in w both have moderate y.

// The chart matrix H (row i, column k); H H = I.
inline constexpr double wChart[4][4] = {{0.5, 0.5, 0.5, 0.5},
                                        {0.5, 0.5, -0.5, -0.5},
                                        {0.5, -0.5, 0.5, -0.5},
                                        {0.5, -0.5, -0.5, 0.5}};

// c: a 60-value block in (v, w) (layout in solve_vw.h); cy receives the same equations in
// (v, y), same layout. Returns false (cy unspecified) when the six pivot terms cannot be solved
// for: their 6x6 coefficient matrix is singular or nearly so.
template <typename T>
bool toWChart(const T* c, T* cy);

// w from y. Returns false (w unspecified) when y maps to infinity in w or a component of w is
// not finite.
template <typename T>
bool fromWChart(const T* y, T* w);
