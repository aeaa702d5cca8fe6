#pragma once
// Solutions of a polynomial system from its filled elimination template, by an action matrix.
// The stages are separate so that each can be timed on its own; a solver calls them in order:
//
//   splitTemplate        template -> A (non-basis columns, sparse) and B (basis columns)
//   reduceTemplate       X = A^-1 B by sparse LU; false when the factorisation fails
//   actionMatrix         the N x N matrix of multiplication by the action variable
//   actionEigenvectors   its eigenvectors; false when the eigen-decomposition fails
//   appendRealSolutions  chosen eigenvector rows / row 0, real solutions only
//
// Row r of X expresses the monomial of A's column r in the basis: on every solution it equals
// -sum_j X(r, j) * (monomial of B column j). The action basis is the basis in reverse order,
// x_k = monomial of B column N - 1 - k, so the last basis column must be the monomial 1 and
// x_0 = 1.
#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <complex>
#include <vector>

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

// Row k of the action matrix, M x = a x for the action variable a: a single 1 in column index
// when a * x_k is the action-basis monomial x_index (unit), otherwise a * x_k is the monomial
// of A's column index and the row is -X(index, N - 1 - j), j = 0..N-1.
struct ActionRow {
  bool unit;
  int index;
};

template <typename T, int N>
void actionMatrix(const DenseMatrix<T>& X, const ActionRow (&rows)[N], Eigen::Matrix<T, N, N>& M);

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
