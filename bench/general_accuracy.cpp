// Accuracy of the general solver on the blocks of model problems with points in general
// position: how close the nearest returned solution comes to the root, for each way of
// conditioning and polishing the solutions.
//
//   general_accuracy [count] [seed] [--seed S] [--out DIR]
//
// count defaults to 1000 blocks, seed to 1 (--seed S is the same as the second value). With
// --out the table is also written to DIR/general_accuracy.csv, one row a line of it.
//
// Two references per block:
// - the ground truth (v, w) of the problem;
// - the block's own root: the ground truth after three Newton steps on the block itself. The
//   block carries the rounding of the reduction that produced it, so no solver can come closer
//   to the ground truth than this root does; the line "floor" shows how far that is.
// The error is |x - x*| / |x*| over x = (v, w) for the nearest solution x; a block without any
// solution counts as error 1.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "eval_common.h"
#include "minimal/general/solve_vw.h"
#include "minimal/general/uv_tables.h"
#include "minimal/newton.h"
#include "support/general_block.h"

using namespace dorvak_internal;

namespace {

using Root = std::array<double, 6>;

double distance(const Root& x, const Root& root) {
  double norm = 0, d = 0;
  for (int i = 0; i < 6; ++i) {
    norm += root[i] * root[i];
    d += (x[i] - root[i]) * (x[i] - root[i]);
  }
  return std::sqrt(d / norm);
}

double nearest(const std::vector<Root>& sols, const Root& root) {
  double best = 1;
  for (const Root& x : sols) best = std::min(best, distance(x, root));
  return best;
}

std::vector<Root> solve(const double* c, const VWSolveOptions& options) {
  double roots[20 * 6];
  const int n = solveVW(c, options, roots);
  std::vector<Root> sols(static_cast<std::size_t>(std::max(n, 0)));
  for (std::size_t s = 0; s < sols.size(); ++s)
    for (int i = 0; i < 6; ++i) sols[s][i] = roots[6 * s + i];
  return sols;
}

struct Figures {
  double above6, above8, median, p95, worst;
};

Figures figures(std::vector<double> errors) {
  const double n = double(errors.size());
  const auto above = [&](double tol) {
    return 100 * double(std::count_if(errors.begin(), errors.end(),
                                      [&](double e) { return !(e <= tol); })) / n;
  };
  std::sort(errors.begin(), errors.end());
  const auto lg = [&](double q) {
    return std::log10(std::max(errors[std::min(errors.size() - 1, std::size_t(q * n))], 1e-17));
  };
  return {above(1e-6), above(1e-8), lg(0.5), lg(0.95), lg(1.0)};
}

void report(const char* name, const std::vector<double>& truth, const std::vector<double>& own,
            eval::Csv* csv) {
  const Figures a = figures(truth), b = figures(own);
  std::printf("%-26s %6.2f %6.2f %7.2f %6.2f %6.2f   %6.2f %6.2f %7.2f %6.2f %6.2f\n", name,
              a.above6, a.above8, a.median, a.p95, a.worst, b.above6, b.above8, b.median, b.p95,
              b.worst);
  if (csv)
    csv->print("\"%s\",%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f\n", name, a.above6,
               a.above8, a.median, a.p95, a.worst, b.above6, b.above8, b.median, b.p95, b.worst);
}

}  // namespace

constexpr double kNoDrop = std::numeric_limits<double>::infinity();

int main(int argc, char** argv) {
  const eval::AccuracyArgs args = eval::parseAccuracy(
      argc, argv, "general_accuracy",
      "variant,truth_above_1e-6_pct,truth_above_1e-8_pct,truth_log10_median,truth_log10_p95,"
      "truth_log10_worst,own_above_1e-6_pct,own_above_1e-8_pct,own_log10_median,own_log10_p95,"
      "own_log10_worst");
  const int count = args.count;
  const std::uint64_t seed = args.seed;
  struct Variant {
    const char* name;
    VWSolveOptions options;
  } const variants[] = {
      {"plain", {false, false, {0, 0, 1e-12, kNoDrop}}},            {"Newton 1", {false, false, {1, 0, 1e-12, kNoDrop}}},
      {"Newton 2", {false, false, {2, 0, 1e-12, kNoDrop}}},         {"balance", {false, true, {0, 0, 1e-12, kNoDrop}}},
      {"balance, Newton 1", {false, true, {1, 0, 1e-12, kNoDrop}}}, {"balance, Newton 2", {false, true, {2, 0, 1e-12, kNoDrop}}},
      {"chart", {true, false, {0, 0, 1e-12, kNoDrop}}},
      {"chart, Newton 1", {true, false, {1, 0, 1e-12, kNoDrop}}},   {"chart, Newton 2", {true, false, {2, 0, 1e-12, kNoDrop}}},
      {"chart, balance", {true, true, {0, 0, 1e-12, kNoDrop}}},     {"chart, balance, Newton 1", {true, true, {1, 0, 1e-12, kNoDrop}}},
      {"chart, balance, Newton 2", {true, true, {2, 0, 1e-12, kNoDrop}}},
      {"default (+4 steps, fit 1e-6)", VWSolveOptions()},
      {"chart, balance, search 0.1", {true, true, {0, 0, 1e-12, kNoDrop}, 0.1, nullptr}},
      {"default, search 0.1", {true, true, VWSolveOptions().refine, 0.1, nullptr}},
      {"chart, balance, search .01", {true, true, {0, 0, 1e-12, kNoDrop}, 0.01, nullptr}},
      {"default, search 0.01", {true, true, VWSolveOptions().refine, 0.01, nullptr}},
      {"chart, balance, search .03", {true, true, {0, 0, 1e-12, kNoDrop}, 0.03, nullptr}},
      {"default, search 0.03", {true, true, VWSolveOptions().refine, 0.03, nullptr}},
  };
  constexpr int kVariants = sizeof(variants) / sizeof(variants[0]);
  std::vector<double> toTruth[kVariants], toOwn[kVariants], floor;
  std::mt19937_64 rng(seed);
  for (int i = 0; i < count; ++i) {
    const model::Problem pr = model::draw(rng, model::Scene::General, i % 2 == 0);
    double c[60];
    model::generalBlock(pr, c);
    Root truth, own;
    for (int k = 0; k < 3; ++k) {
      truth[k] = pr.truth.v(k);
      truth[3 + k] = pr.truth.w(k);
    }
    own = truth;
    for (int k = 0; k < 3; ++k) newtonStepOnBlock<double, 10>(c, uvBlockTerms, own.data());
    floor.push_back(distance(own, truth));
    for (int k = 0; k < kVariants; ++k) {
      const std::vector<Root> sols = solve(c, variants[k].options);
      toTruth[k].push_back(nearest(sols, truth));
      toOwn[k].push_back(nearest(sols, own));
    }
  }
  std::printf("%d general model problems, seed %llu; errors in %% above 1e-6 and 1e-8, then "
              "log10 median, 95th percentile, worst\n",
              count, static_cast<unsigned long long>(seed));
  std::printf("%-26s %-38s   %s\n", "", "to the ground truth", "to the block's own root");
  report("floor", floor, std::vector<double>(floor.size(), 0.0), args.csv.get());
  for (int k = 0; k < kVariants; ++k)
    report(variants[k].name, toTruth[k], toOwn[k], args.csv.get());
  return 0;
}
