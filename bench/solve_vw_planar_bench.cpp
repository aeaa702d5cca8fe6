// Time of one planar solve, on known-root blocks and on model blocks of points on X3 = h.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "minimal/planar/solve_vw_planar.h"
#include "support/planar_block.h"

namespace {

// Draws 64 blocks of 48 doubles from one generator with a fixed seed, so repeated runs of a binary
// time the same inputs. solve() calls this before its timed loop, which keeps the drawing out of
// the measurement.
std::vector<std::vector<double>> blocks(bool modelData) {
  std::mt19937_64 rng(1);
  std::vector<std::vector<double>> out(64, std::vector<double>(48));
  for (auto& c : out) {
    if (modelData) {
      model::planarBlock(model::draw(rng, model::Scene::PlaneX3), c.data());
    } else {
      double x[6];
      model::knownRootBlock(rng, c.data(), x);
    }
  }
  return out;
}

void solve(benchmark::State& state, bool modelData) {
  const auto cs = blocks(modelData);
  std::vector<double> v1, v2, v3, w1, w2, w3;
  std::size_t i = 0;
  for (auto _ : state) {
    // clear() keeps the capacity, so the vectors' storage is reused from one iteration to the
    // next.
    v1.clear(), v2.clear(), v3.clear(), w1.clear(), w2.clear(), w3.clear();
    // Cycles through the blocks: call 64 takes block 0 again.
    solveVWPlanar(cs[i++ % cs.size()].data(), v1, v2, v3, w1, w2, w3);
    benchmark::DoNotOptimize(v1.data());
  }
}

void BM_SolveVWPlanarKnownRoot(benchmark::State& state) { solve(state, false); }
void BM_SolveVWPlanarModel(benchmark::State& state) { solve(state, true); }
BENCHMARK(BM_SolveVWPlanarKnownRoot);
BENCHMARK(BM_SolveVWPlanarModel);

}  // namespace

BENCHMARK_MAIN();
