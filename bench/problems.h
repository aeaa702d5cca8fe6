#pragma once
// Fixed-seed model problems for the measuring programs, and the reduced coefficient blocks
// the driver hands to the minimal solvers for them.
#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/general_block.h"
#include "tests/support/planar_block.h"

namespace problems {

inline std::vector<model::Problem> pool(model::Scene scene, int n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<model::Problem> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(model::draw(rng, scene));
  return out;
}

// Nearly planar problems (model::Scene::NearlyPlanar) with tau drawn log-uniformly from
// [tauLow, tauHigh] (a single value where the two are equal).
inline std::vector<model::Problem> nearlyPlanarPool(int n, std::uint64_t seed, double tauLow,
                                                    double tauHigh) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> e(std::log10(tauLow), std::log10(tauHigh));
  std::vector<model::Problem> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double tau = tauLow == tauHigh ? tauLow : std::pow(10.0, e(rng));
    out.push_back(model::draw(rng, model::Scene::NearlyPlanar, i % 2 == 0, 0.1, tau));
  }
  return out;
}

// The 60-value block of points in general position.
inline std::vector<double> generalBlock(const model::Problem& p) {
  std::vector<double> c(60);
  model::generalBlock(p, c.data());
  return c;
}

// The 48-value block of points on a plane X3 = h.
inline std::vector<double> planarBlock(const model::Problem& p) {
  std::vector<double> c(48);
  model::planarBlock(p, c.data());
  return c;
}

}  // namespace problems
