#pragma once
// The complete eigen-decomposition of an action matrix and the read-out of its real
// solutions: the reference the solvers' eigen step (realActionRoots,
// minimal/action_matrix_solver.h) is checked and timed against.
#include <Eigen/Core>
#include <Eigen/Eigenvalues>

#include <complex>
#include <vector>

#include "minimal/action_matrix_solver.h"

namespace model {

// The eigenvectors of M, one per column. Returns false, leaving V alone, when the
// eigen-decomposition does not converge. With balance, the decomposition runs on the balanced
// matrix D^-1 M D (balanceMatrix: D diagonal, powers of 2, so the similarity is exact) and the
// eigenvectors are mapped back by D; eigenvectors of real eigenvalues stay exactly real either
// way.
template <typename T, int N>
bool actionEigenvectors(const Eigen::Matrix<T, N, N>& M, Eigen::Matrix<std::complex<T>, N, N>& V,
                        bool balance = false) {
  Eigen::Matrix<T, N, N> B = M;
  Eigen::Matrix<T, N, 1> d = Eigen::Matrix<T, N, 1>::Ones();
  if (balance) dorvak_internal::balanceMatrix(B, d);
  Eigen::EigenSolver<Eigen::Matrix<T, N, N>> es;
  es.compute(B, true);
  if (es.info() != Eigen::Success) return false;
  V = es.eigenvectors();
  for (int i = 0; i < N; ++i) V.row(i) *= d(i);  // real factors: zero imaginary parts stay 0
  return true;
}

// For every eigenvector s in order: values i = V(rows[i], s) / V(0, s) (complex division),
// i = 0..count-1. The solution is kept when the first value is real (imaginary part == 0.0,
// so NaN is dropped); then the real parts of the count values are appended to lists[0] to
// lists[count - 1]. Returns the number of solutions appended (at most N).
template <typename T, int N>
int appendRealSolutions(const Eigen::Matrix<std::complex<T>, N, N>& V, const int* rows, int count,
                        std::vector<T>* const* lists) {
  int appended = 0;
  for (int s = 0; s < N; ++s) {
    const std::complex<T> one = V(0, s);
    if (!(std::imag(V(rows[0], s) / one) == T(0))) continue;
    for (int i = 0; i < count; ++i) lists[i]->push_back(std::real(V(rows[i], s) / one));
    ++appended;
  }
  return appended;
}

}  // namespace model
