#pragma once
// The 60-value general block of a model problem (rows 6..11, columns 12..21 of the reduced
// correspondence system), and the six general equations evaluated on it.
#include <Eigen/Core>

#include <array>
#include <random>

#include "reduced_system.h"

namespace model {

inline void generalBlock(const Problem& pr, double* c) {
  dorvak_internal::coefficientBlock(reducedSystem(pr), false, c);
}

// F_e = P_e + sum_j c[10e+j] m_j at x = (v1, v2, v3, w1, w2, w3).
inline Eigen::Matrix<double, 6, 1> generalResidual(const double* c, const double* x) {
  const double P[6] = {x[0] * x[3], x[0] * x[4], x[0] * x[5], x[1] * x[3], x[1] * x[4], x[1] * x[5]};
  const double m[10] = {x[2] * x[3], x[2] * x[4], x[2] * x[5], x[0], x[1], x[2], x[3], x[4], x[5], 1.0};
  Eigen::Matrix<double, 6, 1> F;
  for (int e = 0; e < 6; ++e) {
    F(e) = P[e];
    for (int j = 0; j < 10; ++j) F(e) += c[10 * e + j] * m[j];
  }
  return F;
}

// Six equations of the general form with the given real root: the non-pivot coefficients are
// drawn uniformly from [-1, 1], then each constant term is set so that the root satisfies its
// equation.
inline std::array<double, 60> generalBlockWithRoot(std::mt19937_64& rng, const double* x) {
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  std::array<double, 60> c;
  for (int e = 0; e < 6; ++e) {
    for (int j = 0; j < 9; ++j) c[10 * e + j] = U(rng);
    c[10 * e + 9] = 0;
  }
  const Eigen::Matrix<double, 6, 1> F = generalResidual(c.data(), x);
  for (int e = 0; e < 6; ++e) c[10 * e + 9] = -F(e);
  return c;
}

}  // namespace model
