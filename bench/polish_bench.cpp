// The driver's final polish alone, per candidate: one Newton step on the 12 correspondence
// equations (a second one where the first leaves a backward error above 1e-15) and the
// backward error, on the candidates of the pool's problems as the solver hands them back
// (before the polish), in the caller's frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "bench/problems.h"
#include "pose/dorvak.h"
#include "pose/polish_pose.h"

namespace {

struct Unpolished {
  const model::Problem* problem;
  std::array<double, 12> pose;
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
      const int n = dorvak(p.X, p.u, p.r0, none, C, t, v, w);
      for (int k = 0; k < n; ++k) {
        Unpolished u{&p, {}};
        for (int i = 0; i < 3; ++i)
          u.pose[i] = v[3 * k + i], u.pose[3 + i] = w[3 * k + i], u.pose[6 + i] = C[3 * k + i],
          u.pose[9 + i] = t[3 * k + i];
        c.push_back(u);
      }
    }
  }
  return c;
}

void polish(benchmark::State& state, model::Scene scene) {
  const auto& cands = candidates(scene);
  std::size_t i = 0;
  for (auto _ : state) {
    const Unpolished& u = cands[i++ % cands.size()];
    std::array<double, 12> x = u.pose;
    benchmark::DoNotOptimize(polishPose(u.problem->X, u.problem->u, u.problem->r0, polishDefaults, x.data()));
    benchmark::DoNotOptimize(x);
  }
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_Polish/general", polish, model::Scene::General);
  benchmark::RegisterBenchmark("BM_Polish/planar", polish, model::Scene::PlaneX3);
  benchmark::RegisterBenchmark("BM_Polish/tilted", polish, model::Scene::TiltedPlane);
  return true;
}();

}  // namespace
