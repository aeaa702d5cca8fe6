#pragma once
// Reduced column echelon form by Gauss-Jordan elimination on columns, with partial pivoting
// along each row.
//
// A (R x K, column-major, any writable dense Eigen matrix or map) is reduced in place; pivots
// receives, in increasing order, the row of every pivot found (at most K), and the count is
// returned. Column q ends with 1 in pivot row r_q and 0 above it and in every other pivot
// row. A row without pivot is zeroed from the current pivot column on; columns that never
// get a pivot end up 0.
//
// A candidate is accepted when its magnitude is at least tol = 4.88488e-15 * max|A| (taken
// once, on entry); ties go to the lower column. Only a candidate above the smallest normal
// double (2^-1022) can be a pivot, so an all-zero or all-tiny row is never divided by: it is
// treated as a row without pivot. NaN entries are never chosen as pivots and spread through
// the eliminations as they fall. Thread safety: it touches A and pivots alone, so calls on
// different matrices may run at once.
#include <Eigen/Core>

#include <cmath>
#include <limits>
#include <utility>

namespace dorvak_internal::echelon_detail {

// pivots: room for A.cols() rows.
template <typename Derived>
int reduce(Eigen::MatrixBase<Derived>& A, int* pivots) {
  using T = typename Derived::Scalar;
  const int R = static_cast<int>(A.rows());
  const int K = static_cast<int>(A.cols());
  const T floor = std::numeric_limits<T>::min();  // 2^-1022 for double

  T largest = 0;
  for (int c = 0; c < K; ++c)
    for (int r = 0; r < R; ++r) largest = std::max(largest, T(std::abs(A(r, c))));
  const T tol = largest * T(4.88488e-15);

  int p = 0;
  for (int r = 0; r < R && p < K; ++r) {
    int best = p;
    T max = floor;
    for (int c = p; c < K; ++c) {
      const T a = std::abs(A(r, c));
      if (a > max) {
        max = a;
        best = c;
      }
    }
    if (tol > max || !(std::abs(A(r, best)) > floor)) {
      for (int c = p; c < K; ++c) A(r, c) = 0;
      continue;
    }
    pivots[p] = r;
    if (best != p)
      for (int i = r; i < R; ++i) std::swap(A(i, best), A(i, p));
    const T inv = T(1) / A(r, p);
    for (int i = r + 1; i < R; ++i) A(i, p) *= inv;
    A(r, p) = 1;
    // Whole column segments at a time, which Eigen does in vector registers.
    for (int t = 0; t < K; ++t) {
      if (t == p) continue;
      const T f = A(r, t);
      A.col(t).segment(r, R - r) -= f * A.col(p).segment(r, R - r);
    }
    ++p;
  }
  return p;
}

}  // namespace dorvak_internal::echelon_detail

// pivots has room for N rows. A matrix with more than N columns is left as it is and -1
// returned (for a fixed number of columns that is a compile error).
template <typename Derived, int N>
int colEchelonForm(Eigen::MatrixBase<Derived>& A, int (&pivots)[N]) {
  static_assert(Derived::ColsAtCompileTime == Eigen::Dynamic || Derived::ColsAtCompileTime <= N,
                "room for a pivot per column");
  if (A.cols() > N) return -1;
  return dorvak_internal::echelon_detail::reduce(A, pivots);
}
