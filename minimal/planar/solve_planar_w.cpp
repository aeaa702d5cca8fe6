/*
 * Builds the 6x3 linear system for w at a given v, reduces it by Householder reflections applied
 * to the right-hand side as well, and back-substitutes.
 */
#include "minimal/planar/solve_planar_w.h"

#include <cmath>
#include <limits>

namespace dorvak_internal {

template <typename T>
void solvePlanarW(const T* c, const T* v, T* w) {
  constexpr int kPivotV[6] = {0, 0, 1, 1, 2, 2};  // P_e = v[kPivotV[e]] * w[kPivotW[e]]
  constexpr int kPivotW[6] = {0, 1, 0, 1, 0, 1};
  T a[3][6], b[6];  // the columns of the system
  for (int e = 0; e < 6; ++e) {
    const T* r = c + 8 * e;
    a[0][e] = r[4];
    a[1][e] = r[5];
    a[2][e] = r[6] + r[0] * v[2];
    a[kPivotW[e]][e] += v[kPivotV[e]];
    b[e] = -(r[1] * v[0] + r[2] * v[1] + r[3] * v[2] + r[7]);
  }
  // Householder QR at fixed size, each reflector I - tau (1, h) (1, h)^T.
  T diagonal[3];
  for (int k = 0; k < 3; ++k) {
    T* col = a[k];
    T tail = 0;
    for (int i = k + 1; i < 6; ++i) tail += col[i] * col[i];
    const T c0 = col[k];
    // Nothing is left to eliminate below the diagonal, and a zero column would divide by zero
    // here.
    if (!(tail > std::numeric_limits<T>::min())) {
      diagonal[k] = c0;
      continue;
    }
    T beta = std::sqrt(c0 * c0 + tail);
    // Taking beta opposite in sign to c0 keeps c0 - beta free of cancellation. A column (3, 4)
    // gives beta = -5, tau = 1.6 and h = 4 / 8 = 0.5, and reflects to (-5, 0).
    if (c0 >= T(0)) beta = -beta;
    const T tau = (beta - c0) / beta, scale = T(1) / (c0 - beta);
    for (int i = k + 1; i < 6; ++i) col[i] *= scale;
    diagonal[k] = beta;
    auto reflect = [&](T* y) {
      T s = y[k];
      for (int i = k + 1; i < 6; ++i) s += col[i] * y[i];
      s *= tau;
      y[k] -= s;
      for (int i = k + 1; i < 6; ++i) y[i] -= s * col[i];
    };
    for (int j = k + 1; j < 3; ++j) reflect(a[j]);
    reflect(b);
  }
  // Entries 3 to 5 of b now hold only the least-squares residual, so they are not read.
  for (int k = 2; k >= 0; --k) {
    T s = b[k];
    for (int j = k + 1; j < 3; ++j) s -= a[j][k] * w[j];
    w[k] = s / diagonal[k];
  }
}

template void solvePlanarW<double>(const double*, const double*, double*);

}  // namespace dorvak_internal
