/*
 * Row-reduces 12 equations over 22 monomials so that C and t split off from the unknowns x. Once
 * reduceSystem returns true, rows 6 to 11 of M are free of C and t and coefficientBlock copies
 * them out; backSubstitute later recovers C and t from rows 0 to 5.
 */
#include "pose/reduced_system.h"

#include "pose/col_echelon_form.h"

namespace dorvak_internal {

namespace {

constexpr int kGeneralPivots[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Columns 8 and 11, the products a1 b3 and a2 b3, carry no pivot here.
constexpr int kPlanarPivots[12] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 13};

}  // namespace

template <typename T>
bool reduceSystem(const Eigen::Matrix<T, 12, 22>& A, bool planar, Eigen::Matrix<T, 12, 22>& M) {
  Eigen::Matrix<T, 22, 12> At = A.transpose();
  int pivots[12];
  const int n = colEchelonForm(At, pivots);
  M = At.transpose();
  const int* layout = planar ? kPlanarPivots : kGeneralPivots;
  // M is already overwritten when this fails.
  if (n != 12) return false;
  for (int i = 0; i < 12; ++i)
    if (pivots[i] != layout[i]) return false;
  return true;
}

template <typename T>
void coefficientBlock(const Eigen::Matrix<T, 12, 22>& M, bool planar, T* c) {
  // The columns after the last pivot: 22 - 14 = 8 or 22 - 12 = 10.
  const int width = planar ? 8 : 10, first = planar ? 14 : 12;
  for (int e = 0; e < 6; ++e)
    for (int j = 0; j < width; ++j) c[width * e + j] = M(6 + e, first + j);
}

template <typename T>
void backSubstitute(const Eigen::Matrix<T, 12, 22>& M, const T* x, T* C, T* t) {
  const T a1 = x[0], a2 = x[1], a3 = x[2], b1 = x[3], b2 = x[4], b3 = x[5];
  Eigen::Matrix<T, 16, 1> m;
  // The order must match columns 6 to 21 of M: a1 b1 at 6, the constant at 21.
  m << a1 * b1, a1 * b2, a1 * b3, a2 * b1, a2 * b2, a2 * b3, a3 * b1, a3 * b2, a3 * b3, a1, a2,
      a3, b1, b2, b3, T(1);
  // Relies on columns 0 to 5 being the identity in these rows.
  const Eigen::Matrix<T, 6, 1> y = -(M.template block<6, 16>(0, 6) * m);
  for (int k = 0; k < 3; ++k) C[k] = y(k), t[k] = y(3 + k);
}

template bool reduceSystem<double>(const Eigen::Matrix<double, 12, 22>&, bool,
                                   Eigen::Matrix<double, 12, 22>&);
template void coefficientBlock<double>(const Eigen::Matrix<double, 12, 22>&, bool, double*);
template void backSubstitute<double>(const Eigen::Matrix<double, 12, 22>&, const double*,
                                     double*, double*);

}  // namespace dorvak_internal
