/*
 * Evaluates six equations of degree at most two, each a sum of coefficient times product of two
 * entries of (x, 1), and improves a point on them. The step solves J d = F and commits x - d only
 * after both acceptance tests, so a failed call leaves x unchanged. The fit shares the term table
 * but scales each equation by its own term magnitudes, so it does not depend on how an equation is
 * scaled.
 */
#include "minimal/newton.h"

#include <Eigen/Core>

#include <cmath>

#include "minimal/dense_solve.h"

namespace dorvak_internal {

namespace {

template <typename T>
using Vec6 = Eigen::Matrix<T, 6, 1>;

template <typename T>
Vec6<T> residual(const T* coeffs, const int (*terms)[2], int n, const T (&y)[7]) {
  Vec6<T> F = Vec6<T>::Zero();
  for (int k = 0; k < n; ++k)
    F += Eigen::Map<const Vec6<T>>(coeffs + 6 * k) * (y[terms[k][0]] * y[terms[k][1]]);
  return F;
}

}  // namespace

template <typename T>
bool newtonStep(const T* coeffs, const int (*terms)[2], int n, T* x) {
  T y[7] = {x[0], x[1], x[2], x[3], x[4], x[5], T(1)};
  const Vec6<T> F = residual(coeffs, terms, n, y);

  T J[6][6] = {}, step[6][1];
  for (int k = 0; k < n; ++k) {
    const T* col = coeffs + 6 * k;
    const int a = terms[k][0], b = terms[k][1];
    // Product rule: the term adds col * y[b] to column a and col * y[a] to column b. Index 6 is
    // the constant and has no column. For a square, a == b, both lines hit the same column and
    // give the factor 2.
    if (a < 6)
      for (int i = 0; i < 6; ++i) J[i][a] += col[i] * y[b];
    if (b < 6)
      for (int i = 0; i < 6; ++i) J[i][b] += col[i] * y[a];
  }
  for (int i = 0; i < 6; ++i) step[i][0] = F(i);
  if (!solveInPlace(J, step)) return false;

  T z[7] = {x[0] - step[0][0], x[1] - step[1][0], x[2] - step[2][0],
            x[3] - step[3][0], x[4] - step[4][0], x[5] - step[5][0], T(1)};
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(z[i])) return false;
  // A NaN residual at the start fails this comparison too, so x stays as it was.
  if (!(residual(coeffs, terms, n, z).norm() < F.norm())) return false;
  for (int i = 0; i < 6; ++i) x[i] = z[i];
  return true;
}

template <typename T>
T relativeResidual(const T* coeffs, const int (*terms)[2], int n, const T* x) {
  const T y[7] = {x[0], x[1], x[2], x[3], x[4], x[5], T(1)};
  T worst = 0;
  for (int e = 0; e < 6; ++e) {
    T sum = 0, size = 0;
    for (int k = 0; k < n; ++k) {
      const T term = coeffs[e + 6 * k] * y[terms[k][0]] * y[terms[k][1]];
      sum += term;
      size += std::abs(term);
    }
    // An equation whose terms are all zero counts as fitted exactly, which avoids 0/0.
    const T r = size == T(0) ? T(0) : std::abs(sum) / size;
    if (!(r <= worst)) worst = r;  // keeps a NaN
  }
  return worst;
}

template bool newtonStep<double>(const double*, const int (*)[2], int, double*);
template double relativeResidual<double>(const double*, const int (*)[2], int, const double*);

}  // namespace dorvak_internal
