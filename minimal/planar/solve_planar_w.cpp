#include "minimal/planar/solve_planar_w.h"

#include <Eigen/Dense>

template <typename T>
void solvePlanarW(const T* c, const T* v, T* w) {
  constexpr int kPivotV[6] = {0, 0, 1, 1, 2, 2};  // P_e = v[kPivotV[e]] * w[kPivotW[e]]
  constexpr int kPivotW[6] = {0, 1, 0, 1, 0, 1};
  Eigen::Matrix<T, 6, 3> A;
  Eigen::Matrix<T, 6, 1> b;
  for (int e = 0; e < 6; ++e) {
    const T* r = c + 8 * e;
    A(e, 0) = r[4];
    A(e, 1) = r[5];
    A(e, 2) = r[6] + r[0] * v[2];
    A(e, kPivotW[e]) += v[kPivotV[e]];
    b(e) = -(r[1] * v[0] + r[2] * v[1] + r[3] * v[2] + r[7]);
  }
  const Eigen::Matrix<T, 3, 1> x = A.householderQr().solve(b);
  for (int i = 0; i < 3; ++i) w[i] = x(i);
}

template void solvePlanarW<double>(const double*, const double*, double*);
