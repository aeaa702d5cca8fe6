#pragma once
// The 48-value planar block of a model problem (rows 6..11, columns 14..21 of the reduced
// correspondence system), and the six planar equations evaluated on it.
#include <Eigen/Core>

#include <random>

#include "reduced_system.h"

namespace model {

inline void planarBlock(const Problem& pr, double* c) {
  dorvak_internal::coefficientBlock(reducedSystem(pr), true, c);
}

// F_e = P_e + sum_j c[8e+j] m_j at x = (v1, v2, v3, w1, w2, w3).
inline Eigen::Matrix<double, 6, 1> planarResidual(const double* c, const double* x) {
  const double P[6] = {x[0] * x[3], x[0] * x[4], x[1] * x[3],
                       x[1] * x[4], x[2] * x[3], x[2] * x[4]};
  const double m[8] = {x[2] * x[5], x[0], x[1], x[2], x[3], x[4], x[5], 1.0};
  Eigen::Matrix<double, 6, 1> F;
  for (int e = 0; e < 6; ++e) {
    F(e) = P[e];
    for (int j = 0; j < 8; ++j) F(e) += c[8 * e + j] * m[j];
  }
  return F;
}

// The structurally fixed entries of a planar block: per equation, the v3w3, w1, w2 and w3
// entries hold these values exactly (in floating point up to rounding).
struct FixedEntry {
  int index;
  double value;
};
constexpr FixedEntry kPlanarFixed[24] = {
    {0, 1},  {4, 0},  {5, 0},   {6, 0},  {8, 0},  {12, 0}, {13, 0}, {14, -1},
    {16, 0}, {20, 0}, {21, 0},  {22, 1}, {24, 1}, {28, 0}, {29, 0}, {30, 0},
    {32, 0}, {36, 0}, {37, -1}, {38, 0}, {40, 0}, {44, 1}, {45, 0}, {46, 0}};

// A planar block with standard normal free entries and the root x, also standard normal: the
// constants c[8e+7] are set so that x solves all six equations.
inline void knownRootBlock(std::mt19937_64& rng, double* c, double* x) {
  std::normal_distribution<double> N;
  for (int k = 0; k < 48; ++k) c[k] = N(rng);
  for (const FixedEntry& f : kPlanarFixed) c[f.index] = f.value;
  for (int i = 0; i < 6; ++i) x[i] = N(rng);
  const Eigen::Matrix<double, 6, 1> F = planarResidual(c, x);
  for (int e = 0; e < 6; ++e) c[8 * e + 7] -= F(e);
}

}  // namespace model
