// The time of one dorvakRansac call on 100 points (camera turning at 30 deg/frame, 1 px noise)
// at 0, 25 and 50 % outliers, and the same scene at 10^4 to 10^6 points: time per point and
// peak heap use. And the per-sample pre-rotation
// (our global-shutter pose) against OpenCV's on the same six points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <random>

#include "bench/alloc_count.h"
#include "bench/pnp_opencv.h"
#include "dorvak/dorvak.h"
#include "camera_scene.h"
#include "ransac_scene.h"
#include "dorvak/dorvak_ransac.h"
#include "robust/global_shutter_pose.h"

using namespace dorvak_internal;

namespace {

using Clock = std::chrono::steady_clock;

// The scene of the dorvakRansac rows: camera turning at 30 deg/frame, 1 px noise.
ransac_scene::Scene turningScene(int points, double outlierShare) {
  ransac_scene::Setting st;
  st.points = points;
  st.degreesPerFrame = 30;
  st.noisePx = 1;
  st.outlierShare = outlierShare;
  return ransac_scene::makeScene(st, 77);
}

void BM_DorvakRansac(benchmark::State& state) {
  const ransac_scene::Scene sc = turningScene(100, state.range(0) / 100.0);
  int calls = 0;
  for (auto _ : state) {
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0);
    calls += p.solverCalls;
    benchmark::DoNotOptimize(p.R[0]);
  }
  state.counters["solver_calls"] = calls / static_cast<double>(state.iterations());
}

// n = range(0) points at 30 % outliers. Local optimisation runs on a bounded subset of the
// inliers, so the time per point should hardly grow with n. Counters: nanoseconds per point,
// the peak of the heap in use during a call above what was in use before it (MiB, and bytes
// per point), and the inliers found.
void BM_DorvakRansacLarge(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Built once per size (10^6 points take seconds), not per repetition.
  static std::map<int, ransac_scene::Scene> scenes;
  if (!scenes.count(n)) scenes.emplace(n, turningScene(n, 0.3));
  const ransac_scene::Scene& sc = scenes.at(n);
  double seconds = 0;
  std::size_t peak = 0, inliers = 0;
  for (auto _ : state) {
    const std::size_t before = alloc_count::liveBytes();
    alloc_count::resetPeak();
    const auto t0 = Clock::now();
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    peak = std::max(peak, alloc_count::peakBytes() - before);
    inliers = p.inliers.size();
    benchmark::DoNotOptimize(p.R[0]);
  }
  state.counters["ns_per_point"] = 1e9 * seconds / static_cast<double>(state.iterations()) / n;
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak_bytes_per_point"] = static_cast<double>(peak) / n;
  state.counters["inliers"] = static_cast<double>(inliers);
}

// Six-point samples of true inliers from a camera turning at 10 deg/frame, 1 px noise; the
// counter is the mean rotation error at the reference row, in degrees.
void BM_PreRotation(benchmark::State& state) {
  ransac_scene::Setting st;
  st.degreesPerFrame = 10;
  st.noisePx = 1;
  const ransac_scene::Scene sc = ransac_scene::makeScene(st, 78);
  constexpr int kSamples = 64;
  std::vector<Eigen::Matrix<double, 3, 6>> X(kSamples);
  std::vector<Eigen::Matrix<double, 2, 6>> u(kSamples);
  std::mt19937_64 rng(6);
  std::vector<int> order(sc.n());
  for (int k = 0; k < sc.n(); ++k) order[k] = k;
  for (int s = 0; s < kSamples; ++s) {
    std::shuffle(order.begin(), order.end(), rng);
    for (int k = 0; k < 6; ++k) {
      X[s].col(k) = Eigen::Map<const Eigen::Vector3d>(&sc.X[3 * order[k]]);
      u[s].col(k) = Eigen::Map<const Eigen::Vector2d>(&sc.u[2 * order[k]]);
    }
  }
  double error = 0;
  int solved = 0, s = 0;
  for (auto _ : state) {
    Eigen::Matrix3d R;
    bool ok;
    if (state.range(0) == 0) {
      Eigen::Vector3d T;
      ok = globalShutterPose(X[s], u[s], R, T);
    } else {
      pnp::Pose p;
      ok = pnp::solve(state.range(0) == 1 ? pnp::Method::EPnP : pnp::Method::SQPnP, X[s].data(),
                      u[s].data(), 6, p);
      R = p.R;
    }
    if (ok) {
      error += ransac_scene::rotationErrorDeg(R, sc);
      ++solved;
    }
    s = (s + 1) % kSamples;
  }
  state.counters["rotation_error_deg"] = solved ? error / solved : 0;
  state.SetLabel(state.range(0) == 0 ? "ours" : state.range(0) == 1 ? "opencv_epnp" : "opencv_sqpnp");
}

// One call per sampler (0 band, 1 six-point, 2 derotated by a gyroscope's w off by 5 % and
// 2 deg/frame) at 30, 60 and 80 % outliers: 100 points, camera turning at 30 deg/frame, 1 px
// noise. Counters: samples drawn, and whether the pose is within 1 deg.
void BM_RansacSampler(benchmark::State& state) {
  ransac_scene::Setting st;
  st.degreesPerFrame = 30;
  st.noisePx = 1;
  st.outlierShare = state.range(1) / 100.0;
  const ransac_scene::Scene sc = ransac_scene::makeScene(st, 79);
  DorvakRansacOptions o;
  const int sampler = static_cast<int>(state.range(0));
  o.sampler = sampler == 1 ? DorvakSampler::SixPoint : DorvakSampler::Band;
  const double offset = 2 * ransac_scene::kPi / 180 / ransac_scene::kFrame;
  const Eigen::Vector3d w = sc.w + 0.05 * sc.w.norm() * Eigen::Vector3d(0.6, 0, -0.8) +
                            offset * Eigen::Vector3d(0, 1, 0);
  if (sampler == 2) {
    o.sampler = DorvakSampler::Auto;
    o.angularVelocity = w.data();
    o.angularVelocityUncertainty = 0.05 * sc.w.norm() + offset;
  }
  double samples = 0, found = 0;
  for (auto _ : state) {
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o);
    samples += p.iterations;
    found += p.ok && ransac_scene::rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc) < 1;
    benchmark::DoNotOptimize(p.R[0]);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["samples"] = samples / n;
  state.counters["found"] = found / n;
  state.SetLabel(sampler == 0 ? "band" : sampler == 1 ? "six_point" : "gyro");
}

// The estimator with a camera against the calibrated call on the same scene (100 points,
// columns read, 30 deg/frame, 1 px noise, 25 % outliers): 0 the calibrated call on the
// camera's normalised points (its time u1 - 0, the same numbers as the camera's), 1 the camera
// without distortion on the same pixels, 2 a camera with distortion (k1, k2, p1, p2) =
// (-0.25, 0.08, 1e-3, -5e-4) on its own pixels of the same 3D points.
void BM_CameraRansac(benchmark::State& state) {
  camera_scene::Setting st;
  st.readout = DorvakReadout::Columns;
  st.degreesPerFrame = 30;
  st.noisePx = 1;
  st.outlierShare = 0.25;
  st.distorted = state.range(0) == 2;
  const camera_scene::Scene sc = camera_scene::makeScene(st, 79);
  DorvakCamera cam = sc.camera;
  cam.r0 = cam.cx;
  std::vector<double> u(sc.pixels.size());
  for (int k = 0; k < sc.n(); ++k) {
    u[2 * k] = (sc.pixels[2 * k] - cam.cx) / cam.fx;
    u[2 * k + 1] = (sc.pixels[2 * k + 1] - cam.cy) / cam.fy;
  }
  DorvakRansacOptions o;
  o.threshold = 4 / cam.fx;
  int inliers = 0, samples = 0;
  for (auto _ : state) {
    const DorvakPose p = state.range(0) == 0
                             ? dorvakRansac(sc.X.data(), u.data(), sc.n(), 0.0, o)
                             : dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), cam, o);
    inliers = static_cast<int>(p.inliers.size());
    samples = p.iterations;
    benchmark::DoNotOptimize(p.R[0]);
  }
  state.counters["inliers"] = inliers;
  state.counters["samples"] = samples;
  state.SetLabel(state.range(0) == 0 ? "calibrated" : state.range(0) == 1 ? "camera" : "camera_distorted");
}

// The camera call through each lens model (camera_scene::kLenses: 4, 5, 8, 12, 14
// coefficients, fisheye) on noise-free scenes of one seed, 20 deg/frame, 25 % outliers; and
// last the five-coefficient scene again with its lens in the long form (a tilt of 1e-12 rad
// takes the general model's path): the same search, the longer model's cost alone.
void BM_CameraLens(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  const int count = static_cast<int>(std::size(camera_scene::kLenses));
  camera_scene::Setting st;
  st.degreesPerFrame = 20;
  st.outlierShare = 0.25;
  st.lens = &camera_scene::kLenses[index < count ? index : 1];
  const camera_scene::Scene sc = camera_scene::makeScene(st, 83);
  DorvakCamera cam = sc.camera;
  if (index == count) cam.tauX = 1e-12;
  int inliers = 0, samples = 0;
  for (auto _ : state) {
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), cam);
    inliers = static_cast<int>(p.inliers.size());
    samples = p.iterations;
    benchmark::DoNotOptimize(p.R[0]);
  }
  state.counters["inliers"] = inliers;
  state.counters["samples"] = samples;
  state.SetLabel(index < count ? camera_scene::kLenses[index].name : "FiveAsFourteen");
}

// What a row runs on the same points: the estimator, or one of OpenCV's pipelines.
enum class Pipeline { Dorvak, OpenCvP3PRefineLM, OpenCvUsac, OpenCvDefaults };

// The everyday frame: a camera that does not turn (0.05 units of drift a frame), 2,000 matches
// of which 2 % wrong, 0.5 px noise, the camera of tests/camera_scene.h with its distortion; four
// scenes taken in turn. The estimator at 4 px against OpenCV's solvePnPRansac (P3P, 4 px, its
// other defaults) followed by solvePnPRefineLM on its inliers, and against USAC_DEFAULT at 4 px.
// Counters: the mean rotation error (degrees) and inliers.
void BM_DenseStill(benchmark::State& state, Pipeline pipeline) {
  static const std::vector<camera_scene::Scene> scenes = [] {
    camera_scene::Setting st;
    st.points = 2000;
    st.noisePx = 0.5;
    st.outlierShare = 0.02;
    std::vector<camera_scene::Scene> v;
    for (std::uint64_t seed = 901; seed < 905; ++seed) v.push_back(camera_scene::makeScene(st, seed));
    return v;
  }();
  DorvakRansacOptions o;
  o.pixelThreshold = 4;
  double error = 0, inliers = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    const camera_scene::Scene& sc = scenes[k++ % scenes.size()];
    Eigen::Matrix3d R = Eigen::Matrix3d::Zero();
    int in = 0;
    if (pipeline == Pipeline::Dorvak) {
      const DorvakPose p = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), sc.camera, o);
      R = Eigen::Map<const Eigen::Matrix3d>(p.R);
      in = static_cast<int>(p.inliers.size());
    } else {
      const DorvakCamera& c = sc.camera;
      pnp::Intrinsics K;
      K.fx = c.fx, K.fy = c.fy, K.cx = c.cx, K.cy = c.cy;
      const double dist[5] = {c.k1, c.k2, c.p1, c.p2, c.k3};
      std::copy(dist, dist + 5, K.dist);
      pnp::Pose p;
      const auto r = pipeline == Pipeline::OpenCvUsac ? pnp::Robust::Usac
                                                        : pnp::Robust::P3PRefineLM;
      if (pnp::solveRobust(r, sc.X.data(), sc.pixels.data(), sc.n(), K, p, &in)) R = p.R;
    }
    error += camera_scene::rotationErrorDeg(R, sc);
    inliers += in;
  }
  const double calls = static_cast<double>(state.iterations());
  state.counters["rotation_error_deg"] = error / calls;
  state.counters["inliers"] = inliers / calls;
}

// An image with no pose: n = range(0) calibrated points, every match wrong. The estimator at its
// defaults against solvePnPRansac at its defaults (the points as pixels of a camera with a
// focal length of 1,000 px). Counter: the samples the estimator drew.
void BM_Hopeless(benchmark::State& state, Pipeline pipeline) {
  ransac_scene::Setting st;
  st.points = static_cast<int>(state.range(0));
  st.outlierShare = 1;
  const ransac_scene::Scene sc = ransac_scene::makeScene(st, 905);
  std::vector<double> pixels(sc.u.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = ransac_scene::kFocal * sc.u[i];
  pnp::Intrinsics K;
  K.fx = K.fy = ransac_scene::kFocal;
  double samples = 0;
  for (auto _ : state) {
    if (pipeline == Pipeline::Dorvak) {
      const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0);
      samples += p.iterations;
      benchmark::DoNotOptimize(p.R[0]);
    } else {
      pnp::Pose p;
      benchmark::DoNotOptimize(
          pnp::solveRobust(pnp::Robust::Defaults, sc.X.data(), pixels.data(), sc.n(), K, p));
    }
  }
  state.counters["samples"] = samples / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(BM_DenseStill, dorvak, Pipeline::Dorvak)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DenseStill, opencv_p3p_lm, Pipeline::OpenCvP3PRefineLM)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DenseStill, opencv_usac, Pipeline::OpenCvUsac)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hopeless, dorvak, Pipeline::Dorvak)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hopeless, opencv_defaults, Pipeline::OpenCvDefaults)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RansacSampler)
    ->ArgsProduct({{0, 1, 2}, {30, 60, 80}})
    ->ArgNames({"sampler", "outliers"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreRotation)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DorvakRansac)->Arg(0)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
// Fixed iteration counts: the 10^6 row would otherwise be run until it has taken a second,
// several times over.
BENCHMARK(BM_DorvakRansacLarge)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DorvakRansacLarge)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DorvakRansacLarge)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraRansac)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraLens)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
