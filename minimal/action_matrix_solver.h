#pragma once
// Solutions of a polynomial system from its filled elimination template, by an action matrix.
// The stages are separate so that each can be timed on its own; a solver calls them in order:
//
//   splitTemplate        template -> A (non-basis columns, sparse) and B (basis columns)
//   reduceTemplate       X = A^-1 B by sparse LU; false when the factorisation fails
//   actionMatrix         the N x N matrix of multiplication by the action variable
//   realActionRoots      the read-out of its real eigenvectors, found by inverse iteration
//
// sparseActionMatrix runs the first stages from the coefficients (the fallback of the row
// elimination in minimal/row_elimination.h). actionEigenvectors and appendRealSolutions are
// the complete eigen-decomposition and its list read-out, kept as the reference the faster
// eigen step is checked against.
//
// Row r of X expresses the monomial of A's column r in the basis: on every solution it equals
// -sum_j X(r, j) * (monomial of B column j). The action basis is the basis in reverse order,
// x_k = monomial of B column N - 1 - k, so the last basis column must be the monomial 1 and
// x_0 = 1.
#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <complex>
#include <vector>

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
// finite is dropped. Returns the number of roots (at most N), or -1 when the QR iteration does
// not converge (nothing written).
template <typename T, int N>
int realActionRoots(const Eigen::Matrix<T, N, N>& M, bool balance, const int* rows, int count,
                    T* out);

// The eigenvectors of M, one per column. Returns false, leaving V alone, when the
// eigen-decomposition does not converge. With balance, the decomposition runs on the balanced
// matrix D^-1 M D (D diagonal, powers of 2, so the similarity is exact) and the eigenvectors
// are mapped back by D; eigenvectors of real eigenvalues stay exactly real either way.
template <typename T, int N>
bool actionEigenvectors(const Eigen::Matrix<T, N, N>& M,
                        Eigen::Matrix<std::complex<T>, N, N>& V, bool balance = false);

// Balances M in place by a diagonal similarity M <- D^-1 M D with powers of 2 on the diagonal
// of D, so that each row and the matching column have comparable norms; d receives the
// diagonal of D. Rows or columns that are 0 or not finite off the diagonal are left alone.
template <typename T, int N>
void balanceMatrix(Eigen::Matrix<T, N, N>& M, Eigen::Matrix<T, N, 1>& d);

// For every eigenvector s in order: values i = V(rows[i], s) / V(0, s) (complex division),
// i = 0..count-1. The solution is kept when the first value is real (imaginary part == 0.0,
// so NaN is dropped); then the real parts of the count values are appended to lists[0] to
// lists[count - 1]. Returns the number of solutions appended (at most N).
template <typename T, int N>
int appendRealSolutions(const Eigen::Matrix<std::complex<T>, N, N>& V, const int* rows, int count,
                        std::vector<T>* const* lists);

}  // namespace dorvak_internal
