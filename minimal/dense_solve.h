#pragma once
// solveInPlace: the n x n system a x = b with m right-hand sides (a and b row by row, fixed
// sizes), by Gaussian elimination with partial pivoting; x overwrites b and a is destroyed.
// Returns false when a pivot is zero or not finite (b then unspecified). For the small
// systems of the Newton steps, where a general factorisation's bookkeeping costs more than
// its arithmetic.
#include <cmath>
#include <utility>

namespace dorvak_internal {

template <int n, int m, typename T>
bool solveInPlace(T (&a)[n][n], T (&b)[n][m]) {
  using std::abs;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (abs(a[i][k]) > abs(a[p][k])) p = i;
    if (!(abs(a[p][k]) > 0) || !std::isfinite(a[p][k])) return false;
    if (p != k) {
      std::swap(a[p], a[k]);
      std::swap(b[p], b[k]);
    }
    for (int i = k + 1; i < n; ++i) {
      const T f = a[i][k] / a[k][k];
      for (int j = k + 1; j < n; ++j) a[i][j] -= f * a[k][j];
      for (int c = 0; c < m; ++c) b[i][c] -= f * b[k][c];
    }
  }
  for (int k = n - 1; k >= 0; --k)
    for (int c = 0; c < m; ++c) {
      T x = b[k][c];
      for (int j = k + 1; j < n; ++j) x -= a[k][j] * b[j][c];
      b[k][c] = x / a[k][k];
    }
  return true;
}

}  // namespace dorvak_internal
