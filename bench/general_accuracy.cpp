// Accuracy of the general solver on the blocks of model problems with points in general
// position (root = ground truth): how close the nearest returned solution comes to it.
//
//   general_accuracy [count] [seed]
//
// The error of a block is |x - x*| / |x*| over x = (v, w) for the nearest solution x; a block
// without any solution counts as error 1.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "minimal/general/solve_vw.h"
#include "support/general_block.h"

namespace {

double error(const double* c, const VWSolveOptions& options, const double* root) {
  std::vector<double> l[6];
  solveVW(c, options, l[0], l[1], l[2], l[3], l[4], l[5]);
  double norm = 0;
  for (int i = 0; i < 6; ++i) norm += root[i] * root[i];
  double best = 1;
  for (std::size_t s = 0; s < l[0].size(); ++s) {
    double d = 0;
    for (int i = 0; i < 6; ++i) d += (l[i][s] - root[i]) * (l[i][s] - root[i]);
    best = std::min(best, std::sqrt(d / norm));
  }
  return best;
}

void report(const char* name, std::vector<double> errors) {
  const double n = double(errors.size());
  const auto above = [&](double tol) {
    return 100 * double(std::count_if(errors.begin(), errors.end(), [&](double e) { return !(e <= tol); })) / n;
  };
  std::sort(errors.begin(), errors.end());
  const auto lg = [&](double q) {
    return std::log10(std::max(errors[std::min(errors.size() - 1, std::size_t(q * n))], 1e-17));
  };
  std::printf("%-26s above 1e-6: %5.2f %%  above 1e-8: %5.2f %%  log10 error: median %6.2f  "
              "95th %6.2f  worst %6.2f\n",
              name, above(1e-6), above(1e-8), lg(0.5), lg(0.95), lg(1.0));
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const unsigned seed = argc > 2 ? unsigned(std::atoi(argv[2])) : 1;
  struct Variant {
    const char* name;
    VWSolveOptions options;
  } const variants[] = {
      {"plain", {false, false, 0}},          {"Newton 1", {false, false, 1}},
      {"Newton 2", {false, false, 2}},       {"balance", {false, true, 0}},
      {"balance, Newton 1", {false, true, 1}}, {"chart", {true, false, 0}},
      {"chart, Newton 1", {true, false, 1}},   {"chart, Newton 2", {true, false, 2}},
      {"chart, balance", {true, true, 0}},     {"chart, balance, Newton 1", {true, true, 1}},
      {"chart, balance, Newton 2", {true, true, 2}},
  };
  constexpr int kVariants = sizeof(variants) / sizeof(variants[0]);
  std::vector<double> errors[kVariants];
  std::mt19937_64 rng(seed);
  for (int i = 0; i < count; ++i) {
    const model::Problem pr = model::draw(rng, model::Scene::General, i % 2 == 0);
    double c[60], x[6];
    model::generalBlock(pr, c);
    for (int k = 0; k < 3; ++k) {
      x[k] = pr.truth.v(k);
      x[3 + k] = pr.truth.w(k);
    }
    for (int k = 0; k < kVariants; ++k) errors[k].push_back(error(c, variants[k].options, x));
  }
  std::printf("%d blocks, seed %u\n", count, seed);
  for (int k = 0; k < kVariants; ++k) report(variants[k].name, errors[k]);
  return 0;
}
