#pragma once
// The Gauss-Newton normal equations of a least-squares fit in N of the pose parameters of
// robust/motion.h (those an order frees): H = sum J_k^T J_k and g = sum J_k^T r_k over points
// k, each with a 2xN Jacobian J_k and a residual r_k (any unit). The rows are gathered in blocks and added by one
// symmetric rank update a block: formed point by point, the outer products cost more than the
// point's projection.
#include <Eigen/Core>

#include "robust/motion.h"

namespace dorvak_internal {

template <int N>
class NormalEquations {
 public:
  using Vector = Eigen::Matrix<double, N, 1>;
  using Matrix = Eigen::Matrix<double, N, N>;

  NormalEquations() { clear(); }

  void clear() {
    H_.setZero();
    g_.setZero();
    rows_ = 0;
  }

  template <class Derived>  // a 2xN matrix
  void add(const Eigen::MatrixBase<Derived>& J, const Eigen::Vector2d& r) {
    Jt_.template middleCols<2>(rows_) = J.transpose();
    r_.template segment<2>(rows_) = r;
    rows_ += 2;
    if (rows_ == kRows) flush();
  }

  // The sums so far (H in full).
  void result(Matrix& H, Vector& g) {
    flush();
    H = H_.template selfadjointView<Eigen::Lower>();
    g = g_;
  }

 private:
  static constexpr int kRows = 64;

  void flush() {
    if (rows_ == 0) return;
    const auto J = Jt_.leftCols(rows_);
    H_.template selfadjointView<Eigen::Lower>().rankUpdate(J);
    g_.noalias() += J * r_.head(rows_);
    rows_ = 0;
  }

  Eigen::Matrix<double, N, kRows> Jt_;
  Eigen::Matrix<double, kRows, 1> r_;
  Matrix H_;
  Vector g_;
  int rows_ = 0;
};

}  // namespace dorvak_internal
