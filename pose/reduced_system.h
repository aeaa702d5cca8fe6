#pragma once
// The driver's stages between the correspondence system and the candidates: the reduction,
// the coefficient block handed to a minimal solver, and the back-substitution of C and t.
//
// The reduced system M (12x22, columns in the order of correspondence_system.h) is the
// correspondence system's transpose in reduced column echelon form, transposed back. For
// points in general position its pivots are the columns of rows 0..11 of the transpose
// (C, t and the six products v1w1 .. v2w3); for points on X3 = 0 the columns of v1w3 and
// v2w3 are zero and the pivots are rows 0..7, 9, 10, 12, 13. Rows 0..5 then read
// (C, t)_i + M(i, 6..21) m = 0 over the 16 monomials m, rows 6..11 are the six equations in
// v and w.
#include <Eigen/Core>

namespace dorvak_internal {

// Reduces A (12x22) into M. Returns false when the pivots are not where the layout of the
// general (planar = false) or planar block needs them: a degenerate configuration (a repeated
// correspondence, collinear points, ...), of which no candidate can be trusted.
template <typename T>
bool reduceSystem(const Eigen::Matrix<T, 12, 22>& A, bool planar, Eigen::Matrix<T, 12, 22>& M);

// The block of rows 6..11: general, 60 values c[10e + j] = M(6 + e, 12 + j); planar, 48 values
// c[8e + j] = M(6 + e, 14 + j) (layouts in solve_vw.h and solve_vw_planar.h).
template <typename T>
void coefficientBlock(const Eigen::Matrix<T, 12, 22>& M, bool planar, T* c);

// C and t (3 values each) of a solution x = (v1, v2, v3, w1, w2, w3) from rows 0..5.
template <typename T>
void backSubstitute(const Eigen::Matrix<T, 12, 22>& M, const T* x, T* C, T* t);

}  // namespace dorvak_internal
