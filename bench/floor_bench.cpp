// The estimator against the floor of what any robust estimator of this kind must do on the
// same points: the samples the confidence needs at the scene's true inlier share (three points
// a sample, 0.99), two hypotheses per sample, each scored on every point, and one
// Levenberg-Marquardt iteration of the best on the true inliers; plus reading the points into the
// observations and their scoring layout (with a camera: undistorting the pixels). Built from
// the library's own pieces at their cheapest: the hypotheses are three-point poses of true
// inliers (no search for them), scored by the linearised recorded pixel in blocks without
// early exit, and the iteration is by the exact recorded pixel.
//
// Settings: 100 and 1000 points, 0 / 30 / 60 / 80 % uniform outliers, a still camera and one
// turning at 20 deg/frame, 1 px noise, calibrated (tests/ransac_scene.h, 4e-3 = 4 px) and with
// the distorted camera of tests/camera_scene.h (4 px); four scenes a setting, taken in turn.
// BM_Floor/dorvak/ARGS is dorvakRansac at its defaults and that threshold, BM_Floor/floor/ARGS
// the floor; bench/perf_table.py gives their ratio. Counter: inliers (the floor's: of its best
// hypothesis, before the iteration). Scoring every point of every hypothesis is the floor's
// own rule: where most hypotheses are bad a sequential test stops them after a few blocks of
// points, and the estimator, which has one, can then be faster than this floor.
#include <benchmark/benchmark.h>

#include <Eigen/Core>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "camera_scene.h"
#include "dorvak/dorvak_ransac.h"
#include "ransac_scene.h"
#include "robust/levenberg_marquardt.h"
#include "robust/msac.h"
#include "robust/observations.h"
#include "robust/p3p.h"

using namespace dorvak_internal;

namespace {

// One scene of a setting, in either form: calibrated points or pixels through a camera.
struct FloorScene {
  std::vector<double> X, image;
  std::vector<int> inliers;  // the true ones
  double r0 = 0;
  std::optional<DorvakCamera> camera;
  int n() const { return static_cast<int>(X.size() / 3); }
};

FloorScene floorScene(int points, double share, double degrees, bool camera, std::uint64_t seed) {
  FloorScene f;
  std::vector<bool> inlier;
  if (camera) {
    camera_scene::Setting st;
    st.points = points, st.outlierShare = share, st.degreesPerFrame = degrees, st.noisePx = 1;
    camera_scene::Scene sc = camera_scene::makeScene(st, seed);
    f.X = std::move(sc.X), f.image = std::move(sc.pixels), f.camera = sc.camera;
    inlier = std::move(sc.inlier);
  } else {
    ransac_scene::Setting st;
    st.points = points, st.outlierShare = share, st.degreesPerFrame = degrees, st.noisePx = 1;
    ransac_scene::Scene sc = ransac_scene::makeScene(st, seed);
    f.X = std::move(sc.X), f.image = std::move(sc.u), f.r0 = sc.r0;
    inlier = std::move(sc.inlier);
  }
  for (int k = 0; k < static_cast<int>(inlier.size()); ++k)
    if (inlier[k]) f.inliers.push_back(k);
  return f;
}

// Samples of three for the confidence at the given inlier share.
int neededSamples(double share, double confidence) {
  const double good = share * share * share;
  if (good >= 1) return 1;
  return static_cast<int>(std::ceil(std::log(1 - confidence) / std::log1p(-good)));
}

// The floor on one scene; the inliers of its best hypothesis, -1 where a pixel had no ray (the
// indices would then be the view's, not the scene's).
int floorCall(const FloorScene& f, double tau2, std::mt19937_64& rng) {
  std::optional<ObservationSet> set;
  if (f.camera)
    set.emplace(f.X.data(), f.image.data(), f.n(), cameraModel(*f.camera));
  else
    set.emplace(f.X.data(), f.image.data(), f.n(), f.r0);
  const Observations& obs = set->view();
  if (obs.n != f.n()) return -1;
  std::vector<int> order(obs.n);
  for (int k = 0; k < obs.n; ++k) order[k] = k;
  const ScoringPoints points(obs, order);
  const int samples =
      neededSamples(static_cast<double>(f.inliers.size()) / f.n(), 0.99);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(f.inliers.size()) - 1);
  const double inf = std::numeric_limits<double>::infinity();
  Motion best;
  best.model = DorvakMotion::Linearised;
  double bestScore = inf;
  std::vector<int> inliers, bestInliers;
  for (int s = 0; s < samples; ++s) {
    Eigen::Matrix3d X, q;
    for (int j = 0; j < 3; ++j) {
      const int k = f.inliers[pick(rng)];
      X.col(j) = obs.point(k);
      q.col(j) << obs.ray(k), 1;
    }
    P3PPose poses[4];
    const int count = p3p(X, q, poses);
    if (count == 0) continue;
    for (int h = 0; h < 2; ++h) {
      Motion m;
      m.model = DorvakMotion::Linearised;
      m.R = poses[std::min(h, count - 1)].R;
      m.C = poses[std::min(h, count - 1)].T;
      const Screened sc = screenLinearised(m, points, tau2, inf, SequentialTest(), &inliers);
      if (sc.score < bestScore) {
        bestScore = sc.score;
        best = m;
        bestInliers.swap(inliers);
      }
    }
  }
  // The pose's inliers are the true ones: a global-shutter hypothesis of a turning camera
  // explains few of them, and the estimator's final fit runs on them all.
  levenbergMarquardt(best, obs, f.inliers, 1);
  return static_cast<int>(bestInliers.size());
}

enum class Who { Dorvak, Floor };

void BM_Floor(benchmark::State& state, Who who) {
  const int points = static_cast<int>(state.range(0));
  const double share = state.range(1) / 100.0, degrees = static_cast<double>(state.range(2));
  const bool camera = state.range(3) != 0;
  std::vector<FloorScene> scenes;
  for (std::uint64_t seed = 0; seed < 4; ++seed)
    scenes.push_back(floorScene(points, share, degrees, camera, 911 + seed));
  DorvakRansacOptions o;
  o.threshold = 4e-3;
  o.pixelThreshold = 4;
  const double tau2 = camera ? 16 : 16e-6;
  std::mt19937_64 rng(5);
  double inliers = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    const FloorScene& f = scenes[k++ % scenes.size()];
    if (who == Who::Floor) {
      const int in = floorCall(f, tau2, rng);
      if (in < 0) {
        state.SkipWithError("a pixel without a ray");
        break;
      }
      inliers += in;
    } else {
      const DorvakPose p = f.camera
                               ? dorvakRansac(f.X.data(), f.image.data(), f.n(), *f.camera, o)
                               : dorvakRansac(f.X.data(), f.image.data(), f.n(), f.r0, o);
      inliers += static_cast<double>(p.inliers.size());
    }
  }
  state.counters["inliers"] = inliers / static_cast<double>(state.iterations());
}

void floorArgs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{100, 1000}, {0, 30, 60, 80}, {0, 20}, {0, 1}})
      ->ArgNames({"points", "outliers", "deg", "camera"})
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Floor, dorvak, Who::Dorvak)->Apply(floorArgs);
BENCHMARK_CAPTURE(BM_Floor, floor, Who::Floor)->Apply(floorArgs);
