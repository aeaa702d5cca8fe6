#pragma once
// Fixed-seed model problems for the measuring programs, and the reduced coefficient blocks
// the driver hands to the minimal solvers for them.
#include <Eigen/Core>

#include <cstdint>
#include <list>
#include <random>
#include <vector>

#include "pose/col_echelon_form.h"
#include "pose/correspondence_system.h"
#include "tests/support/model_problem.h"

namespace problems {

inline std::vector<model::Problem> pool(model::Scene scene, int n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<model::Problem> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(model::draw(rng, scene));
  return out;
}

// The reduced system of the driver: rows 0-5 give (C, t), rows 6-11 the equations in v, w.
inline Eigen::Matrix<double, 12, 22> reduced(const model::Problem& p) {
  Eigen::Matrix<double, 12, 22> A;
  buildCorrespondenceSystem(p.X, p.u, p.r0, A);
  Eigen::Matrix<double, 22, 12> At = A.transpose();
  std::list<int> pivots;
  colEchelonForm(At, pivots);
  return At.transpose();
}

// The 60-value block of points in general position.
inline std::vector<double> generalBlock(const model::Problem& p) {
  const Eigen::Matrix<double, 12, 22> M = reduced(p);
  std::vector<double> c(60);
  for (int e = 0; e < 6; ++e)
    for (int j = 0; j < 10; ++j) c[10 * e + j] = M(6 + e, 12 + j);
  return c;
}

// The 48-value block of points on a plane X3 = h.
inline std::vector<double> planarBlock(const model::Problem& p) {
  const Eigen::Matrix<double, 12, 22> M = reduced(p);
  std::vector<double> c(48);
  for (int e = 0; e < 6; ++e)
    for (int j = 0; j < 8; ++j) c[8 * e + j] = M(6 + e, 14 + j);
  return c;
}

}  // namespace problems
