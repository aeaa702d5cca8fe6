// Accuracy of the planar solver: over random blocks with a known real root, how close the
// nearest returned solution comes to it, with and without the final Newton step.
//
//   planar_accuracy [count] [seed] [--seed S] [--out DIR]
//
// count defaults to 1000 blocks, seed to 1 (--seed S is the same as the second value). With
// --out the figures are also written to DIR/planar_accuracy.csv, one row a line of them.
//
// Two sets: known-root blocks (standard normal free entries and root) and the blocks of
// model problems on a plane X3 = h (root = ground truth). The error of a block is the
// relative distance |x - x*| / |x*| of the nearest solution x to the root x*, over
// x = (v, w); a block without any solution counts as error 1. For model blocks the reduction
// that produced the block has rounded it, so the block's own root is off the truth already:
// the "floor" line shows that distance (five Newton steps started at the truth).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "eval_common.h"
#include "minimal/planar/planar_quadrics.h"
#include "minimal/planar/projective_chart.h"
#include "minimal/planar/solve_planar_w.h"
#include "minimal/planar/solve_three_quadrics.h"
#include "minimal/planar/solve_vw_planar.h"
#include "minimal/newton.h"
#include "support/planar_block.h"

using namespace dorvak_internal;

namespace {

using Solutions = std::vector<std::array<double, 6>>;

// The solver's stages, with the Newton step optional.
Solutions solve(const double* c, bool refine) {
  double q[30], qz[30];
  planarQuadrics(c, q);
  toChart(q, qz);
  double z[8 * 3];
  Solutions out;
  const int n = solveThreeQuadrics(qz, z);
  for (int s = 0; s < n; ++s) {
    std::array<double, 6> x;
    if (!fromChart(z + 3 * s, x.data())) continue;
    solvePlanarW(c, x.data(), x.data() + 3);
    if (refine) newtonStepOnBlock<double, 8>(c, planarBlockTerms, x.data());
    out.push_back(x);
  }
  return out;
}

double error(const Solutions& sols, const double* root) {
  double norm = 0;
  for (int i = 0; i < 6; ++i) norm += root[i] * root[i];
  double best = 1;
  for (const auto& x : sols) {
    double d = 0;
    for (int i = 0; i < 6; ++i) d += (x[i] - root[i]) * (x[i] - root[i]);
    best = std::min(best, std::sqrt(d / norm));
  }
  return best;
}

void report(const char* name, std::vector<double> errors, eval::Csv* csv) {
  const double n = double(errors.size());
  const auto fraction = [&](double tol) {
    return double(std::count_if(errors.begin(), errors.end(), [&](double e) { return e <= tol; })) /
           n;
  };
  std::sort(errors.begin(), errors.end());
  const double median = errors[errors.size() / 2];
  std::printf("%-28s recovered to 1e-8: %6.2f %%   median log10 error: %6.2f   "
              "worse than 1e-6: %5.2f %%\n",
              name, 100 * fraction(1e-8), std::log10(std::max(median, 1e-17)),
              100 * (1 - fraction(1e-6)));
  if (csv)
    csv->print("\"%s\",%.2f,%.2f,%.2f\n", name, 100 * fraction(1e-8),
               std::log10(std::max(median, 1e-17)), 100 * (1 - fraction(1e-6)));
}

}  // namespace

int main(int argc, char** argv) {
  const eval::AccuracyArgs args = eval::parseAccuracy(
      argc, argv, "planar_accuracy", "set,recovered_1e-8_pct,log10_median,worse_than_1e-6_pct");
  const int count = args.count;
  const std::uint64_t seed = args.seed;

  std::vector<double> known[2], flat[2], floor;
  std::mt19937_64 rng(seed);
  for (int i = 0; i < count; ++i) {
    double c[48], x[6];
    model::knownRootBlock(rng, c, x);
    for (int r = 0; r < 2; ++r) known[r].push_back(error(solve(c, r == 1), x));
  }
  std::mt19937_64 rngModel(seed);
  for (int i = 0; i < count; ++i) {
    const model::Problem pr = model::draw(rngModel, model::Scene::PlaneX3, i % 2 == 0);
    double c[48], x[6];
    model::planarBlock(pr, c);
    for (int k = 0; k < 3; ++k) {
      x[k] = pr.truth.v(k);
      x[3 + k] = pr.truth.w(k);
    }
    for (int r = 0; r < 2; ++r) flat[r].push_back(error(solve(c, r == 1), x));
    std::array<double, 6> own;
    std::copy(x, x + 6, own.begin());
    for (int k = 0; k < 5; ++k) newtonStepOnBlock<double, 8>(c, planarBlockTerms, own.data());
    floor.push_back(error(Solutions{own}, x));
  }
  std::printf("%d blocks each, seed %llu\n", count, static_cast<unsigned long long>(seed));
  report("known root, no Newton", known[0], args.csv.get());
  report("known root, Newton", known[1], args.csv.get());
  report("model X3 = h, no Newton", flat[0], args.csv.get());
  report("model X3 = h, Newton", flat[1], args.csv.get());
  report("model X3 = h, floor", floor, args.csv.get());
  return 0;
}
