#pragma once
// newtonStep: one Newton step on six equations of degree at most two in
// x = (v1, v2, v3, w1, w2, w3), the form both minimal solvers reduce to.
//
// Equation e reads F_e(x) = sum_k coeffs[e + 6k] * x[terms[k][0]] * x[terms[k][1]] = 0, where
// index 6 stands for the constant 1 (so {0, 3} is v1w1, {1, 6} is v2 and {6, 6} is 1).
// coeffs: 6 x n, column-major, column k the coefficients of term k in the six equations.
// x (6 values) is replaced by x - J^-1 F only when the new point is finite and has a smaller
// residual norm; returns whether it was replaced. J is factorised by LU with partial pivoting.

namespace dorvak_internal {

template <typename T>
bool newtonStep(const T* coeffs, const int (*terms)[2], int n, T* x);

// relativeResidual: how well x fits the same six equations, as the largest |F_e| over the sum
// of the magnitudes of equation e's terms at x. Rounding alone gives about 1e-16; a point
// that is no root gives a value near 1. NaN when x or a coefficient is not finite.
template <typename T>
T relativeResidual(const T* coeffs, const int (*terms)[2], int n, const T* x);

// blockCoefficients: the coefficient matrix of a minimal solver's block, whose equation e
// (S values c[S e] .. c[S e + S - 1]) reads P_e + sum_j c[S e + j] m_j = 0 with pivot
// coefficient 1: columns 0-5 are the pivots (identity), column 6 + j the block's column j.
template <typename T, int S>
void blockCoefficients(const T* c, T (&coeffs)[6 * (6 + S)]) {
  for (T& a : coeffs) a = T(0);
  for (int e = 0; e < 6; ++e) {
    coeffs[e + 6 * e] = T(1);
    for (int j = 0; j < S; ++j) coeffs[e + 6 * (6 + j)] = c[S * e + j];
  }
}

// BlockEquations: the six equations of such a block, its coefficient matrix formed once for
// every root of it; step and fit are newtonStep and relativeResidual on them, the terms of
// its columns listed after the six pivots (6 + S pairs, as for newtonStep).
template <typename T, int S>
struct BlockEquations {
  T coeffs[6 * (6 + S)];
  const int (*terms)[2];

  BlockEquations(const T* c, const int (&t)[6 + S][2]) : terms(t) {
    blockCoefficients<T, S>(c, coeffs);
  }
  bool step(T* x) const { return newtonStep(coeffs, terms, 6 + S, x); }
  T fit(const T* x) const { return relativeResidual(coeffs, terms, 6 + S, x); }
};

// newtonStepOnBlock, blockFit: BlockEquations' step and fit for a single point.
template <typename T, int S>
bool newtonStepOnBlock(const T* c, const int (&terms)[6 + S][2], T* x) {
  return BlockEquations<T, S>(c, terms).step(x);
}

template <typename T, int S>
T blockFit(const T* c, const int (&terms)[6 + S][2], const T* x) {
  return BlockEquations<T, S>(c, terms).fit(x);
}

}  // namespace dorvak_internal
