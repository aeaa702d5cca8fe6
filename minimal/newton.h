#pragma once
// newtonStep: one Newton step on six equations of degree at most two in
// x = (v1, v2, v3, w1, w2, w3), the form both minimal solvers reduce to.
//
// Equation e reads F_e(x) = sum_k coeffs[e + 6k] * x[terms[k][0]] * x[terms[k][1]] = 0, where
// index 6 stands for the constant 1 (so {0, 3} is v1w1, {1, 6} is v2 and {6, 6} is 1).
// coeffs: 6 x n, column-major, column k the coefficients of term k in the six equations.
// x (6 values) is replaced by x - J^-1 F only when the new point is finite and has a smaller
// residual norm; returns whether it was replaced. J is factorised by LU with partial pivoting.
template <typename T>
bool newtonStep(const T* coeffs, const int (*terms)[2], int n, T* x);

// relativeResidual: how well x fits the same six equations, as the largest |F_e| over the sum
// of the magnitudes of equation e's terms at x. Rounding alone gives about 1e-16; a point
// that is no root gives a value near 1. NaN when x or a coefficient is not finite.
template <typename T>
T relativeResidual(const T* coeffs, const int (*terms)[2], int n, const T* x);
