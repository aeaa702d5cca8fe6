// The driver's final polish alone, per candidate: one Newton step on the 12 correspondence
// equations (a second one where the first leaves a backward error above 1e-15) and the
// backward error, on the candidates of the pool's problems as the solver hands them back
// (before the polish), in the caller's frame. As in the driver, the candidates of a problem
// are polished together, and what depends on its data alone is shared: the time of a problem
// divided by its candidates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <vector>

#include "bench/problems.h"
#include "dorvak/dorvak.h"
#include "pose/polish_pose.h"

using namespace dorvak_internal;

namespace {

struct Unpolished {
  const model::Problem* problem;
  int count;
  std::array<double, 20 * 12> poses;
};

const std::vector<Unpolished>& candidates(model::Scene scene) {
  static std::vector<Unpolished> out[3];
  static std::vector<model::Problem> pools[3];
  auto& c = out[int(scene)];
  if (c.empty()) {
    pools[int(scene)] = problems::pool(scene, 256, 1 + int(scene));
    const RefineOptions none = {0, 0, 0, std::numeric_limits<double>::infinity()};
    for (const auto& p : pools[int(scene)]) {
      double C[60], t[60], v[60], w[60];
      const int n = solvePose(p.X, p.u, p.r0, none, C, t, v, w);
      if (n <= 0) continue;
      Unpolished u{&p, n, {}};
      for (int k = 0; k < n; ++k)
        for (int i = 0; i < 3; ++i)
          u.poses[12 * k + i] = v[3 * k + i], u.poses[12 * k + 3 + i] = w[3 * k + i],
          u.poses[12 * k + 6 + i] = C[3 * k + i], u.poses[12 * k + 9 + i] = t[3 * k + i];
      c.push_back(u);
    }
  }
  return c;
}

void polish(benchmark::State& state, model::Scene scene) {
  const auto& cands = candidates(scene);
  std::size_t i = 0;
  double fit[20];
  for (auto _ : state) {
    const Unpolished& u = cands[i++ % cands.size()];
    std::array<double, 20 * 12> x = u.poses;
    const auto start = std::chrono::steady_clock::now();
    polishPoses(u.problem->X, u.problem->u, u.problem->r0, polishDefaults, u.count, x.data(), fit);
    benchmark::DoNotOptimize(fit);
    benchmark::DoNotOptimize(x);
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count() / u.count);
  }
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_Polish/general", polish, model::Scene::General)->UseManualTime();
  benchmark::RegisterBenchmark("BM_Polish/planar", polish, model::Scene::PlaneX3)->UseManualTime();
  benchmark::RegisterBenchmark("BM_Polish/tilted", polish, model::Scene::TiltedPlane)->UseManualTime();
  return true;
}();

}  // namespace
