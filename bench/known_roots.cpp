// Numerical quality of the general solver on random equations with a known real root: the
// share of roots not recovered to 1e-8, failed eliminations, the median and 90th percentile of
// the log10 error and the real solutions per call.
//
//   known_roots [count] [seed]
//
// The non-pivot coefficients are uniform in [-1, 1] (model::generalBlockWithRoot), so some
// instances are ill-conditioned; the driver's own blocks are measured by general_accuracy.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "minimal/general/solve_vw.h"
#include "support/general_block.h"

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const unsigned seed = argc > 2 ? unsigned(std::atoi(argv[2])) : 1;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  std::vector<double> logErr;
  int missed = 0, failed = 0;
  long solutions = 0;
  for (int i = 0; i < trials; ++i) {
    std::array<double, 6> x;
    for (double& xi : x) xi = U(rng);
    const std::array<double, 60> c = model::generalBlockWithRoot(rng, x.data());
    double roots[20 * 6];
    const int n = solveVW(c.data(), dorvak_internal::VWSolveOptions(), roots);
    if (n < 0) ++failed;
    double err = std::numeric_limits<double>::infinity(), norm = 0;
    for (double xi : x) norm += xi * xi;
    for (int s = 0; s < n; ++s) {
      double d = 0;
      for (int k = 0; k < 6; ++k) d += (roots[6 * s + k] - x[k]) * (roots[6 * s + k] - x[k]);
      err = std::min(err, std::sqrt(d / norm));
    }
    solutions += std::max(n, 0);
    if (!(err < 1e-8)) ++missed;
    logErr.push_back(std::isfinite(err) ? std::log10(std::max(err, 1e-17)) : 0.0);
  }
  std::sort(logErr.begin(), logErr.end());
  std::printf("known roots: %d trials, %.1f %% not recovered to 1e-8, %d failed eliminations, "
              "median log10 error %.2f, 90th percentile %.2f, %.2f real solutions per call\n",
              trials, 100.0 * missed / trials, failed, logErr[trials / 2],
              logErr[trials * 9 / 10], double(solutions) / trials);
  return 0;
}
