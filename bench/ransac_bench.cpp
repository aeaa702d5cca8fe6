// The time of one dorvakRansac call on 100 points (camera turning at 30 deg/frame, 1 px noise)
// at 0, 25 and 50 % outliers, and the share of it spent outside the minimal solves: the
// solves' own time is measured apart, on six-point samples of the same scene.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "pose/dorvak.h"
#include "ransac_scene.h"
#include "robust/dorvak_ransac.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mean seconds of one dorvak call on a pre-rotated sample of sc's true inliers.
double solveSeconds(const ransac_scene::Scene& sc) {
  std::mt19937_64 rng(5);
  std::vector<int> inliers;
  for (int k = 0; k < sc.n(); ++k)
    if (sc.inlier[k]) inliers.push_back(k);
  constexpr int kSamples = 200;
  double seconds = 0;
  for (int s = 0; s < kSamples; ++s) {
    std::shuffle(inliers.begin(), inliers.end(), rng);
    double Y[18], u[12], C[60], t[60], v[60], w[60];
    for (int k = 0; k < 6; ++k) {
      Eigen::Map<Eigen::Vector3d>(Y + 3 * k) =
          sc.R * Eigen::Map<const Eigen::Vector3d>(&sc.X[3 * inliers[k]]);
      u[2 * k] = sc.u[2 * inliers[k]];
      u[2 * k + 1] = sc.u[2 * inliers[k] + 1];
    }
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(dorvak<double>(Y, u, sc.r0, C, t, v, w));
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  return seconds / kSamples;
}

void BM_DorvakRansac(benchmark::State& state) {
  ransac_scene::Setting st;
  st.degreesPerFrame = 30;
  st.noisePx = 1;
  st.outlierShare = state.range(0) / 100.0;
  const ransac_scene::Scene sc = ransac_scene::makeScene(st, 77);
  const double solve = solveSeconds(sc);
  double seconds = 0;
  int calls = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    calls += p.solverCalls;
    benchmark::DoNotOptimize(p.R[0]);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["solver_calls"] = calls / n;
  state.counters["outside_solver"] = 1 - calls * solve / seconds;
}

}  // namespace

BENCHMARK(BM_DorvakRansac)->Arg(0)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
