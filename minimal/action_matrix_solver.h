#pragma once
// Solutions of a polynomial system from its filled elimination template, by an action matrix.
// The stages are separate so that each can be timed on its own. The solvers form the action
// matrix by row elimination (templateActionMatrix, minimal/row_elimination.h) and take the
// sparse path only where that gives up:
//
//   splitTemplate        template -> A (non-basis columns, sparse) and B (basis columns)
//   reduceTemplate       X = A^-1 B by sparse LU; false when the factorisation fails
//   actionMatrix         the N x N matrix of multiplication by the action variable
//
// (sparseActionMatrix runs the three from the coefficients), then, on either matrix,
//
//   realActionRoots      the read-out of its real eigenvectors, found by inverse iteration
//
// Row r of X expresses the monomial of A's column r in the basis: on every solution it equals
// -sum_j X(r, j) * (monomial of B column j). The action basis is the basis in reverse order,
// x_k = monomial of B column N - 1 - k, so the last basis column must be the monomial 1 and
// x_0 = 1.
#include <Eigen/Core>
#include <Eigen/SparseCore>


#include "minimal/template_descriptor.h"

namespace dorvak_internal {

template <typename T>
using DenseMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

// Copies the basis columns (count of them, ascending) of the template into B, in that order,
// and every other column into A, in template order; A is kept in sparse form without its
// exact zeros.
template <typename T>
void splitTemplate(const DenseMatrix<T>& templ, const int* basis, int count,
                   Eigen::SparseMatrix<T>& A, DenseMatrix<T>& B);

// X = A^-1 B by sparse LU with COLAMD ordering. Returns false, leaving X alone, when the
// factorisation fails (A structurally or numerically singular).
template <typename T>
bool reduceTemplate(const Eigen::SparseMatrix<T>& A, const DenseMatrix<T>& B, DenseMatrix<T>& X);

// Rows as ActionRow describes them (minimal/template_descriptor.h), N of them.
template <typename T, int N>
void actionMatrix(const DenseMatrix<T>& X, const ActionRow* rows, Eigen::Matrix<T, N, N>& M);

// The action matrix of the template d filled with the coefficients c, by fillTemplate,
// splitTemplate, reduceTemplate and actionMatrix; N = d.basisCount. Returns false (M
// unspecified) when the factorisation fails. Uses the heap.
template <typename T, int N>
bool sparseActionMatrix(const TemplateDescriptor& d, const T* c, Eigen::Matrix<T, N, N>& M);

// The real solutions read off M: with balance, M is balanced first (balanceMatrix); then its
// Hessenberg form H = Q^T M Q, its eigenvalues by the Francis double-shift QR iteration
// (eigenvalues only; where it stalls, the real Schur form of H), and for each real eigenvalue
// lambda its eigenvector by inverse iteration (LU with partial pivoting of
// H - lambda I, a zero pivot replaced by eps max|H|). Root s gets out[count s + i] =
// x(rows[i]) / x(0), i = 0..count-1, from its eigenvector x; a root with a value that is not
// finite is dropped. Returns the number of roots (at most N), or -1 when M is not finite, its
// Hessenberg form overflows where the QR iteration needs the Schur form, or that iteration does
// not converge (nothing written).
template <typename T, int N>
int realActionRoots(const Eigen::Matrix<T, N, N>& M, bool balance, const int* rows, int count,
                    T* out);

// Balances M in place by a diagonal similarity M <- D^-1 M D with powers of 2 on the diagonal
// of D, so that each row and the matching column have comparable norms; d receives the
// diagonal of D. Rows or columns that are 0 or not finite off the diagonal are left alone.
template <typename T, int N>
void balanceMatrix(Eigen::Matrix<T, N, N>& M, Eigen::Matrix<T, N, 1>& d);

}  // namespace dorvak_internal
