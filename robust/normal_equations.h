#pragma once
// The Gauss-Newton normal equations of a least-squares fit in the 12 pose parameters of
// robust/motion.h: H = sum J_k^T J_k and g = sum J_k^T r_k over points k, each with a 2x12
// Jacobian J_k and a residual r_k (any unit). The rows are gathered in blocks and added by one
// symmetric rank update a block: formed point by point, the outer products cost more than the
// point's projection.
#include <Eigen/Core>

#include "robust/motion.h"

namespace dorvak_internal {

class NormalEquations {
 public:
  using Vector12 = Eigen::Matrix<double, 12, 1>;
  using Matrix12 = Eigen::Matrix<double, 12, 12>;

  NormalEquations() { clear(); }

  void clear() {
    H_.setZero();
    g_.setZero();
    rows_ = 0;
  }

  void add(const Jacobian2x12& J, const Eigen::Vector2d& r) {
    Jt_.middleCols<2>(rows_) = J.transpose();
    r_.segment<2>(rows_) = r;
    rows_ += 2;
    if (rows_ == kRows) flush();
  }

  // The sums so far (H in full).
  void result(Matrix12& H, Vector12& g) {
    flush();
    H = H_.selfadjointView<Eigen::Lower>();
    g = g_;
  }

 private:
  static constexpr int kRows = 64;

  void flush() {
    if (rows_ == 0) return;
    const auto J = Jt_.leftCols(rows_);
    H_.selfadjointView<Eigen::Lower>().rankUpdate(J);
    g_.noalias() += J * r_.head(rows_);
    rows_ = 0;
  }

  Eigen::Matrix<double, 12, kRows> Jt_;
  Eigen::Matrix<double, kRows, 1> r_;
  Matrix12 H_;
  Vector12 g_;
  int rows_ = 0;
};

}  // namespace dorvak_internal
