// motion_eval: the estimator on camera motion beyond one constant velocity, on a still camera
// and with a gyroscope, and how well the pose's covariance predicts its error. The scenes are
// those of tests/ransac_scene.h (f = 1000 px, 1280 x 720 px, rows along u1, one frame = 0.72
// calibrated units, camera turning about its centre, threshold 4 px), each grid on seeds of
// its own. Each grid writes DIR/motion_eval_<grid>.csv (one row per setting and variant) and
// prints one line of summary; bench/motion_plot.py draws them.
//
//   accelerating  10 / 20 / 30 / 40 deg/frame with the angular velocity changing by 0 / 25 /
//                 50 % of it over the frame (in a random direction), 100 and 1000 points, 1 px,
//                 25 % outliers; motionOrder Auto, Constant and Accelerating, and least squares
//                 started from the truth in the constant and the accelerating order
//   handshake     30-frame sequences of a hand's shake: the camera swings 8 deg about a fixed
//                 axis, sinusoidally with a period of 4 frames (up to 12.6 deg/frame, its rate
//                 changing by up to 20 deg/frame over a frame), while it moves 0.05 units a
//                 frame; each frame 100 points, 1 px, 25 % outliers; the variants above
//   board         a still camera (w = t = 0) before a board (points on one plane, tilted up to
//                 60 deg), 100 and 1000 points, 0.5 and 1 px, no outliers (a board's detector
//                 makes no wrong matches); Auto, Still, Constant and OpenCV's SQPnP +
//                 solvePnPRefineLM on every point
//   gyro_ground   a drone over flat ground: points on one plane, 5-30 deg/frame, 100 points, 1 px,
//                 25 % outliers; without a gyroscope, with its rate 1 % off (angularVelocity,
//                 its uncertainty the error's sd per component) and with the true rate held
//                 fixed (uncertainty 0)
//   covariance    constant motion at 0 / 10 / 30 deg/frame, 100 and 1000 points, 1 px, 25 %
//                 outliers, the defaults: each error (rotation d, C, w) over its predicted sd
//                 from pose.covariance, per component; median |z| / 0.674 and 90th percentile
//                 |z| / 1.645 (both 1 for a calibrated covariance); beside it the same for a
//                 covariance formed here from differences of dorvakProject at the same pose.
//                 Also writes motion_eval_covariance_z.csv, every scene's z.
//
//   motion_eval [--out DIR] [--scale F] [--threads N] [--grid NAME] [--seed S]
//
// A failure is no pose, or one more than 5 deg or 20 % off (counted as infinite in the
// quantiles); off_1deg counts those more than 1 deg or 5 % off, and wrong_outscoring_truth
// those of them that fit every point at least as well (MSAC's cost at the threshold) as least
// squares from the truth in the accelerating order does. --scale F runs F times each
// grid's scenes (100 per setting, 20 handshake sequences; at least 1). Seeds are fixed; --seed
// moves them. A pose without a covariance gives NaN in the covariance grid.
#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bench/pnp_opencv.h"
#include "eval_common.h"
#include "ransac_scene.h"
#include "dorvak/dorvak_ransac.h"

using namespace ransac_scene;

namespace {

constexpr double kThreshold = 4e-3;  // 4 px
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegPerFrame = 180 / kPi * kFrame;  // rad per calibrated unit to deg/frame

struct Estimate {
  bool ok = false;
  Eigen::Matrix3d R;
  Eigen::Vector3d C, w = Eigen::Vector3d::Zero();
  std::vector<int> inliers;
  std::vector<double> covariance;
  DorvakMotionOrder order = DorvakMotionOrder::Still;  // so for a global-shutter pose
  double cost = kInf;  // MSAC's on every point: the sum of min(error^2, threshold^2)
};

Estimate fromPose(const DorvakPose& p) {
  Estimate e;
  e.ok = p.ok;
  e.R = Eigen::Map<const Eigen::Matrix3d>(p.R);
  e.C = Eigen::Map<const Eigen::Vector3d>(p.C);
  e.w = Eigen::Map<const Eigen::Vector3d>(p.w);
  e.inliers = p.inliers;
  e.covariance = p.covariance;
  e.order = p.motionOrder;
  if (!p.errors.empty()) {
    e.cost = 0;
    for (double x : p.errors) e.cost += std::isfinite(x) ? std::min(x * x, kThreshold * kThreshold)
                                                         : kThreshold * kThreshold;
  }
  return e;
}

DorvakRansacOptions options(DorvakMotionOrder order = DorvakMotionOrder::Auto) {
  DorvakRansacOptions o;
  o.threshold = kThreshold;
  o.model = DorvakMotion::CameraCentred;
  o.motionOrder = order;
  return o;
}

Estimate ransac(const Scene& sc, const DorvakRansacOptions& o) {
  return fromPose(dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o));
}

// Least squares on the points started from the true pose, in the given order.
Estimate fromTruth(const Scene& sc, DorvakMotionOrder order) {
  DorvakPose truth;
  truth.r0 = sc.r0;
  truth.motionOrder = order;
  Eigen::Map<Eigen::Matrix3d>(truth.R) = sc.R;
  Eigen::Map<Eigen::Vector3d>(truth.C) = sc.C;
  Eigen::Map<Eigen::Vector3d>(truth.t) = sc.t;
  Eigen::Map<Eigen::Vector3d>(truth.w) = sc.w;
  if (order == DorvakMotionOrder::Accelerating) Eigen::Map<Eigen::Vector3d>(truth.a) = sc.a;
  return fromPose(dorvakRefine(truth, sc.X.data(), sc.u.data(), sc.n(), options(order)));
}

// One way to a pose, on the scene of the given seed.
struct Variant {
  const char* name;
  std::function<Estimate(const Scene&, std::uint64_t seed)> run;
};

Variant order(const char* name, DorvakMotionOrder o) {
  return {name, [o](const Scene& sc, std::uint64_t) { return ransac(sc, options(o)); }};
}

struct Outcome {
  double rotation = kInf, centre = kInf, wError = kInf, recall = 0, ms = 0, cost = kInf;
  bool failed = true, off1 = true;
  DorvakMotionOrder order = DorvakMotionOrder::Auto;  // Auto: no pose
};

Outcome measure(const Variant& v, const Scene& sc, std::uint64_t seed) {
  const auto t0 = std::chrono::steady_clock::now();
  const Estimate e = v.run(sc, seed);
  Outcome o;
  o.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  int truth = 0, found = 0;
  for (int k = 0; k < sc.n(); ++k) truth += sc.inlier[k];
  for (int k : e.inliers) found += sc.inlier[k];
  o.recall = truth ? static_cast<double>(found) / truth : 1;
  if (!e.ok) return o;
  o.cost = e.cost;
  o.order = e.order;
  const double rotation = rotationErrorDeg(e.R, sc), centre = centreError(e.R, e.C, sc);
  o.failed = !(rotation <= 5 && centre <= 0.2);
  o.off1 = !(rotation <= 1 && centre <= 0.05);
  if (o.failed) return o;
  o.rotation = rotation;
  o.centre = centre;
  o.wError = (e.w - sc.w).norm() * kDegPerFrame;
  return o;
}

// Of the values that are not NaN (infinities count); NaN when there are none.
double quantile(std::vector<double> v, double q) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
  if (v.empty()) return kNaN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
}

// Every variant on scenes 0..count-1 of scene(i); results[i * variants + v].
std::vector<Outcome> runAll(int threads, int count, const std::function<Scene(int)>& scene,
                            const std::function<std::uint64_t(int)>& seed,
                            const std::vector<Variant>& variants) {
  const std::size_t V = variants.size();
  std::vector<Outcome> results(count * V);
  eval::parallelFor(threads, count, [&](int i) {
    const Scene sc = scene(i);
    for (std::size_t v = 0; v < V; ++v) results[i * V + v] = measure(variants[v], sc, seed(i));
  });
  return results;
}

const char* kStatsHeader =
    "variant,scenes,failures,off_1deg,rotation_median_deg,rotation_p90_deg,rotation_max_deg,"
    "centre_median,w_error_median_deg_per_frame,recall_mean,kept_still,kept_constant,"
    "kept_accelerating,wrong_outscoring_truth,ms_mean";

// The CSV fields of kStatsHeader for variant v of results. wrong_outscoring_truth: poses off
// by more than 1 deg or 5 % whose cost is at most that of the pose of variant truth on the
// same scene (-1: no such variant; NaN).
std::string stats(const std::vector<Outcome>& results, const std::vector<Variant>& variants,
                  std::size_t v, int truth = -1, double* rotationMedian = nullptr,
                  int* failuresOut = nullptr) {
  const std::size_t V = variants.size(), count = results.size() / V;
  std::vector<double> rot, cen, w;
  int failures = 0, off1 = 0, kept[4] = {0, 0, 0, 0}, outscoring = 0;
  double recall = 0, ms = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Outcome& o = results[i * V + v];
    rot.push_back(o.rotation);
    cen.push_back(o.centre);
    w.push_back(o.wError);
    failures += o.failed;
    off1 += o.off1;
    ++kept[static_cast<int>(o.order)];
    if (truth >= 0) outscoring += o.off1 && o.cost <= results[i * V + truth].cost;
    recall += o.recall / count;
    ms += o.ms / count;
  }
  if (rotationMedian) *rotationMedian = quantile(rot, 0.5);
  if (failuresOut) *failuresOut = failures;
  char line[512];
  std::snprintf(line, sizeof line, "%s,%zu,%d,%d,%.6g,%.6g,%.6g,%.6g,%.6g,%.6g,%d,%d,%d,%.6g,%.4g",
                variants[v].name, count, failures, off1, quantile(rot, 0.5), quantile(rot, 0.9),
                quantile(rot, 1), quantile(cen, 0.5), quantile(w, 0.5), recall,
                kept[static_cast<int>(DorvakMotionOrder::Still)],
                kept[static_cast<int>(DorvakMotionOrder::Constant)],
                kept[static_cast<int>(DorvakMotionOrder::Accelerating)],
                truth >= 0 ? outscoring : kNaN, ms);
  return line;
}

// The seed of scene i of a grid's setting.
std::uint64_t seedOf(const eval::Args& run, int grid, int setting, int i) {
  return eval::seeded(9100000007ULL * grid + 1000003ULL * setting, run.seed) + i;
}

int scaled(const eval::Args& run, int count) {
  return std::max(1, static_cast<int>(std::lround(count * run.scale)));
}

// Outliers: a share of the points' image points replaced by uniform ones.
void addOutliers(Scene& sc, double share, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uni(-1, 1);
  for (int k : chooseOutliers(sc.inlier, share, rng)) {
    sc.u[2 * k] = kHalfRows * uni(rng);
    sc.u[2 * k + 1] = kHalfCols * uni(rng);
  }
}

// Each motion order, and least squares from the truth in the constant and the accelerating
// order (the last: the reference of wrong_outscoring_truth).
const std::vector<Variant> kOrders = {
    order("auto", DorvakMotionOrder::Auto),
    order("constant", DorvakMotionOrder::Constant),
    order("accelerating", DorvakMotionOrder::Accelerating),
    {"truth_ls_constant",
     [](const Scene& sc, std::uint64_t) { return fromTruth(sc, DorvakMotionOrder::Constant); }},
    {"truth_ls_accelerating",
     [](const Scene& sc, std::uint64_t) { return fromTruth(sc, DorvakMotionOrder::Accelerating); }}};
constexpr int kTruthAccelerating = 4;

// Each variant's median rotation error per setting and its failures, for a grid's summary.
struct Summary {
  std::vector<std::vector<double>> medians;
  std::vector<int> failures;
  int scenes = 0;
  explicit Summary(std::size_t variants) : medians(variants), failures(variants) {}
  void print(const char* what, const std::vector<Variant>& variants) const {
    std::printf("motion_eval %s (median over %zu settings of the median rotation error; "
                "failures of %d scenes):",
                what, medians[0].size(), scenes);
    for (std::size_t v = 0; v < variants.size(); ++v)
      std::printf(" %s %.3g deg, %d;", variants[v].name, quantile(medians[v], 0.5), failures[v]);
  }
};

// Every variant on the scenes of setting index of grid: one row each, the setting's columns
// first; into summary when given. truth as for stats().
void runSetting(const eval::Args& run, int grid, int index, const Setting& st, int scenes,
                const std::vector<Variant>& variants, int truth, const std::string& columns,
                eval::Csv& csv, Summary* summary) {
  const auto seed = [&](int i) { return seedOf(run, grid, index, i); };
  const std::vector<Outcome> r = runAll(
      run.threads, scenes, [&](int i) { return makeScene(st, seed(i)); }, seed, variants);
  for (std::size_t v = 0; v < variants.size(); ++v) {
    double median;
    int failed;
    csv.print("%s,%s\n", columns.c_str(), stats(r, variants, v, truth, &median, &failed).c_str());
    if (!summary) continue;
    summary->medians[v].push_back(median);
    summary->failures[v] += failed;
    if (v == 0) summary->scenes += scenes;
  }
  std::fprintf(stderr, "motion_eval: grid %d, %s done\n", grid, columns.c_str());
}

std::string columns(const char* format, double a, double b = 0, double c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// The Cramer-Rao bound of the rotation in the accelerating model at the scene's truth: sigma^2
// (J^T J)^-1 of the true inliers' noise-free observations in (d, C, w, t, a), J by central
// differences of the scene's own fixed point. Returns the median rotation error of an
// estimator at the bound in degrees: 0.888 sqrt(trace) of the rotation block (the median of a
// chi with 3 degrees of freedom over sqrt(3): exact when the block is isotropic). A point that
// leaves the image under a step (one on its edge) is left out.
double boundRotationDeg(const Scene& sc, double noisePx) {
  std::vector<int> in;
  for (int k = 0; k < sc.n(); ++k)
    if (sc.inlier[k]) in.push_back(k);
  const int n = static_cast<int>(in.size());
  const double h = 1e-6;
  Eigen::MatrixXd J(2 * n, 15);
  for (int j = 0; j < 15; ++j) {
    Eigen::VectorXd side[2] = {Eigen::VectorXd(2 * n), Eigen::VectorXd(2 * n)};
    for (int sign = 0; sign < 2; ++sign) {
      Scene moved = sc;
      Eigen::Matrix<double, 15, 1> delta = Eigen::Matrix<double, 15, 1>::Zero();
      delta(j) = sign ? -h : h;
      moved.R = rotation(delta.head<3>()) * sc.R;
      moved.C += delta.segment<3>(3);
      moved.w += delta.segment<3>(6);
      moved.t += delta.segment<3>(9);
      moved.a += delta.segment<3>(12);
      for (int k = 0; k < n; ++k) {
        Eigen::Vector2d u;
        const Eigen::Map<const Eigen::Vector3d> X(&sc.X[3 * in[k]]);
        side[sign].segment<2>(2 * k) =
            observe(moved, Truth::CameraTurning, X, u) ? u : Eigen::Vector2d::Constant(kNaN);
      }
    }
    J.col(j) = (side[0] - side[1]) / (2 * h);
  }
  for (int r = 0; r < 2 * n; ++r)
    if (!J.row(r).allFinite()) J.row(r).setZero();
  const double sigma = noisePx / kFocal;
  const Eigen::MatrixXd S = sigma * sigma * (J.transpose() * J).inverse();
  return 0.888 * std::sqrt(S.topLeftCorner<3, 3>().trace()) * 180 / kPi;
}

void accelerating(const eval::Args& run) {
  eval::Csv csv(run.out, "motion_eval_accelerating",
                std::string("points,change,deg_per_frame,bound_rotation_median_deg,") +
                    kStatsHeader);
  const int scenes = scaled(run, 100);
  int setting = 0;
  Summary summary(kOrders.size());  // of the 50 % change
  std::vector<double> bounds;       // likewise
  for (int points : {100, 1000})
    for (double change : {0.0, 0.25, 0.5})
      for (double speed : {10.0, 20.0, 30.0, 40.0}) {
        Setting st;
        st.points = points;
        st.noisePx = 1;
        st.outlierShare = 0.25;
        st.degreesPerFrame = speed;
        st.accelerationPerFrame = change * speed;
        const int index = setting++;
        std::vector<double> bound(scenes);
        eval::parallelFor(run.threads, scenes, [&](int i) {
          bound[i] = boundRotationDeg(makeScene(st, seedOf(run, 1, index, i)), st.noisePx);
        });
        runSetting(run, 1, index, st, scenes, kOrders, kTruthAccelerating,
                   columns("%g,%g,%g,", points, change, speed) +
                       columns("%.6g", quantile(bound, 0.5)),
                   csv, change == 0.5 ? &summary : nullptr);
        if (change == 0.5) bounds.push_back(quantile(bound, 0.5));
      }
  summary.print("accelerating, 50 % change", kOrders);
  // The defaults against the bound and against the least squares from the truth.
  std::vector<double> toBound, toTruth;
  for (std::size_t k = 0; k < bounds.size(); ++k) {
    toBound.push_back(summary.medians[0][k] / bounds[k]);
    toTruth.push_back(summary.medians[0][k] / summary.medians[kTruthAccelerating][k]);
  }
  std::printf(" auto / bound %.3g (median), %.3g (worst setting); auto / truth_ls_accelerating "
              "%.3g, %.3g\n",
              quantile(toBound, 0.5), quantile(toBound, 1), quantile(toTruth, 0.5),
              quantile(toTruth, 1));
}

// A hand's shake: the camera's rotation exp([phi(tau) n]x) R at frame time tau, phi = amplitude
// sin(2 pi tau / period + phase) about the fixed axis n, its centre moving at v per frame.
struct Shake {
  Eigen::Matrix3d R;
  Eigen::Vector3d centre, v, n;
  double amplitude, period, phase;
  double phi(double tau) const { return amplitude * std::sin(2 * kPi * tau / period + phase); }
};

constexpr int kShakeFrames = 30;

Shake drawShake(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  Shake m;
  m.R = rotation(angle(rng) * randomDirection(rng));
  m.centre = 7 * randomDirection(rng);
  m.v = 0.05 * randomDirection(rng);
  m.n = randomDirection(rng);
  m.amplitude = 8 * kPi / 180;
  m.period = 4;
  m.phase = angle(rng);
  return m;
}

// Frame k of the shake, its reference row at the frame's centre: x(s) = exp([(phi(k + s /
// frame) - phi(k)) n]x) (R_k X + C_k + s t), the true w and a the derivatives at s = 0.
Scene shakeFrame(const Shake& m, int k, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uni(-1, 1), depth(4, 10);
  std::normal_distribution<double> noise(0, 1 / kFocal);
  const double w = 2 * kPi / m.period;
  Scene sc;
  sc.R = rotation(m.phi(k) * m.n) * m.R;
  sc.C = -sc.R * (m.centre + k * m.v);
  sc.t = -sc.R * m.v / kFrame;
  sc.w = m.amplitude * w * std::cos(w * k + m.phase) / kFrame * m.n;
  sc.a = -m.amplitude * w * w * std::sin(w * k + m.phase) / (kFrame * kFrame) * m.n;
  const int n = 100;
  sc.X.resize(3 * n);
  sc.u.resize(2 * n);
  sc.inlier.assign(n, true);
  for (int j = 0; j < n; ++j) {
    for (;;) {
      const Eigen::Vector3d ray(kHalfRows * uni(rng), kHalfCols * uni(rng), 1);
      const Eigen::Vector3d X = sc.R.transpose() * (depth(rng) * ray - sc.C);
      // The fixed point u1 = x1(u1) / x3(u1) of the true motion, as ransac_scene's observe().
      double u1 = 0;
      bool settled = false;
      Eigen::Vector3d x;
      for (int it = 0; it < 500 && !settled; ++it) {
        const double s = u1 - sc.r0;
        x = rotation((m.phi(k + s / kFrame) - m.phi(k)) * m.n) * (sc.R * X + sc.C + s * sc.t);
        if (!(x(2) > 0) || std::abs(x(0) / x(2)) > 2 * kHalfRows) break;
        settled = std::abs(x(0) / x(2) - u1) < 1e-14;
        u1 = x(0) / x(2);
      }
      if (!settled || std::abs(u1) > kHalfRows || std::abs(x(1) / x(2)) > kHalfCols) continue;
      Eigen::Map<Eigen::Vector3d>(&sc.X[3 * j]) = X;
      sc.u[2 * j] = u1 + noise(rng);
      sc.u[2 * j + 1] = x(1) / x(2) + noise(rng);
      break;
    }
  }
  addOutliers(sc, 0.25, rng);
  return sc;
}

void handshake(const eval::Args& run) {
  eval::Csv csv(run.out, "motion_eval_handshake",
                std::string("sequences,frames,amplitude_deg,period_frames,") + kStatsHeader);
  const std::vector<Variant>& variants = kOrders;
  const int sequences = scaled(run, 20), frames = sequences * kShakeFrames;
  const auto seed = [&](int i) { return seedOf(run, 2, 0, i); };
  const std::vector<Outcome> r = runAll(
      run.threads, frames,
      [&](int i) {
        return shakeFrame(drawShake(seedOf(run, 2, 1, i / kShakeFrames)), i % kShakeFrames,
                          seed(i));
      },
      seed, variants);
  std::printf("motion_eval handshake (%d frames; median / worst rotation error, recall):",
              frames);
  for (std::size_t v = 0; v < variants.size(); ++v) {
    csv.print("%d,%d,8,4,%s\n", sequences, kShakeFrames,
              stats(r, variants, v, kTruthAccelerating).c_str());
    std::vector<double> rot;
    double recall = 0;
    for (int i = 0; i < frames; ++i) {
      rot.push_back(r[i * variants.size() + v].rotation);
      recall += r[i * variants.size() + v].recall / frames;
    }
    std::printf(" %s %.3g / %.3g deg, %.3f;", variants[v].name, quantile(rot, 0.5),
                quantile(rot, 1), recall);
  }
  std::printf("\n");
}

void board(const eval::Args& run) {
  eval::Csv csv(run.out, "motion_eval_board", std::string("points,noise_px,") + kStatsHeader);
  const std::vector<Variant> variants = {
      order("auto", DorvakMotionOrder::Auto), order("still", DorvakMotionOrder::Still),
      order("constant", DorvakMotionOrder::Constant),
      {"opencv_sqpnp_lm", [](const Scene& sc, std::uint64_t) {
         pnp::Pose p;
         Estimate e;
         e.ok = pnp::solve(pnp::Method::SQPnP, sc.X.data(), sc.u.data(), sc.n(), p, true);
         e.R = p.R;
         e.C = p.T;
         // Its inliers, by the global-shutter projection.
         for (int k = 0; k < sc.n() && e.ok; ++k) {
           const Eigen::Vector3d x = e.R * Eigen::Map<const Eigen::Vector3d>(&sc.X[3 * k]) + e.C;
           if (x(2) > 0 && (x.head<2>() / x(2) - Eigen::Map<const Eigen::Vector2d>(&sc.u[2 * k]))
                                   .norm() <= kThreshold)
             e.inliers.push_back(k);
         }
         return e;
       }}};
  const int scenes = scaled(run, 100);
  int setting = 0;
  Summary summary(variants.size());
  for (int points : {100, 1000})
    for (double noise : {0.5, 1.0}) {
      Setting st;
      st.points = points;
      st.noisePx = noise;
      st.planar = true;
      st.speedPerFrame = 0;
      runSetting(run, 3, setting++, st, scenes, variants, -1, columns("%g,%g", points, noise),
                 csv, &summary);
    }
  summary.print("board, a still camera", variants);
  std::printf("\n");
}

// A gyroscope's w, 1 % of |w| off in a random direction; sd: that error's per component.
std::vector<double> gyroOf(const Scene& sc, std::uint64_t seed, double& sd) {
  std::mt19937_64 rng(seed ^ 0x5DEECE66DULL);
  const Eigen::Vector3d w = sc.w + 0.01 * sc.w.norm() * randomDirection(rng);
  sd = 0.01 * sc.w.norm() / std::sqrt(3.0);
  return {w(0), w(1), w(2)};
}

void gyroGround(const eval::Args& run) {
  eval::Csv csv(run.out, "motion_eval_gyro_ground", std::string("deg_per_frame,") + kStatsHeader);
  const std::vector<Variant> variants = {
      order("no_gyroscope", DorvakMotionOrder::Auto),
      {"gyroscope_1pct", [](const Scene& sc, std::uint64_t seed) {
         DorvakRansacOptions o = options();
         const std::vector<double> w = gyroOf(sc, seed, o.angularVelocityUncertainty);
         o.angularVelocity = w.data();
         return ransac(sc, o);
       }},
      // The true rate held fixed (uncertainty 0): what the rate alone can give.
      {"gyroscope_exact", [](const Scene& sc, std::uint64_t) {
         DorvakRansacOptions o = options();
         o.angularVelocity = sc.w.data();
         return ransac(sc, o);
       }}};
  const int scenes = scaled(run, 100);
  int setting = 0;
  Summary summary(variants.size());
  for (double speed : {5.0, 10.0, 20.0, 30.0}) {
    Setting st;
    st.noisePx = 1;
    st.outlierShare = 0.25;
    st.degreesPerFrame = speed;
    st.planar = true;
    runSetting(run, 4, setting++, st, scenes, variants, -1, columns("%g", speed), csv, &summary);
  }
  summary.print("gyro_ground", variants);
  std::printf("\n");
}

// The error of e over the sd that its covariance predicts, per component of (d, C, w): NaN
// where there is no covariance or no finite, positive variance.
std::vector<double> normalisedErrors(const Estimate& e, const Scene& sc) {
  std::vector<double> z(9, kNaN);
  if (!e.ok || e.covariance.size() != 225) return z;
  const Eigen::AngleAxisd d(sc.R * e.R.transpose());  // true R = exp([d]x) R
  Eigen::Matrix<double, 9, 1> error;
  error << d.angle() * d.axis(), e.C - sc.C, e.w - sc.w;
  for (int i = 0; i < 9; ++i) {
    const double variance = e.covariance[16 * i];
    if (variance > 0 && variance < kInf) z[i] = error(i) / std::sqrt(variance);
  }
  return z;
}

// A covariance of the pose's (d, C, w, t) formed here, 15x15 as pose.covariance (a's rows 0):
// sigma^2 (J^T J)^-1 on its inliers, J by central differences of dorvakProject and sigma^2 their
// RSS / (2 n - 12). What a covariance of the constant model gives on these data: the
// calibration to compare pose.covariance's with. Empty without a pose.
std::vector<double> differencedCovariance(const DorvakPose& pose, const Scene& sc) {
  const int n = static_cast<int>(pose.inliers.size());
  if (!pose.ok || n < 7) return {};
  const auto project = [&](const Eigen::Matrix<double, 12, 1>& delta, Eigen::VectorXd& out) {
    DorvakPose p = pose;
    Eigen::Map<Eigen::Matrix3d>(p.R) = rotation(delta.head<3>()) * Eigen::Map<const Eigen::Matrix3d>(pose.R);
    for (int i = 0; i < 3; ++i) {
      p.C[i] += delta(3 + i);
      p.w[i] += delta(6 + i);
      p.t[i] += delta(9 + i);
    }
    out.resize(2 * n);
    for (int k = 0; k < n; ++k)
      if (!dorvakProject(p, &sc.X[3 * pose.inliers[k]], &out(2 * k))) return false;
    return true;
  };
  const double h = 1e-6;
  Eigen::VectorXd at, plus, minus;
  Eigen::Matrix<double, 12, 1> delta = Eigen::Matrix<double, 12, 1>::Zero();
  if (!project(delta, at)) return {};
  Eigen::MatrixXd J(2 * n, 12);
  for (int j = 0; j < 12; ++j) {
    delta(j) = h;
    const bool ok = project(delta, plus);
    delta(j) = -h;
    if (!ok || !project(delta, minus)) return {};
    delta(j) = 0;
    J.col(j) = (plus - minus) / (2 * h);
  }
  double rss = 0;
  for (int k = 0; k < n; ++k)
    rss += (at.segment<2>(2 * k) - Eigen::Map<const Eigen::Vector2d>(&sc.u[2 * pose.inliers[k]]))
               .squaredNorm();
  const Eigen::MatrixXd S = rss / (2 * n - 12) * (J.transpose() * J).inverse();
  std::vector<double> covariance(225, 0.0);
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 12; ++i) covariance[15 * j + i] = S(i, j);
  return covariance;
}

void covariance(const eval::Args& run) {
  eval::Csv csv(run.out, "motion_eval_covariance",
                "points,deg_per_frame,source,scenes,failures,"
                "rotation_median_ratio,rotation_p90_ratio,rotation_components,"
                "centre_median_ratio,centre_p90_ratio,centre_components,"
                "w_median_ratio,w_p90_ratio,w_components");
  eval::Csv zCsv(run.out, "motion_eval_covariance_z",
                 "points,deg_per_frame,source,scene,z_d1,z_d2,z_d3,z_c1,z_c2,z_c3,z_w1,z_w2,z_w3");
  // pose: pose.covariance; differenced: differencedCovariance at the same pose.
  const char* sources[] = {"pose", "differenced"};
  const int scenes = scaled(run, 100);
  int setting = 0;
  std::vector<double> all[2][3];
  for (int points : {100, 1000})
    for (double speed : {0.0, 10.0, 30.0}) {
      Setting st;
      st.points = points;
      st.noisePx = 1;
      st.outlierShare = 0.25;
      st.degreesPerFrame = speed;
      const int index = setting++;
      std::vector<std::vector<double>> z[2];
      z[0].resize(scenes), z[1].resize(scenes);
      std::vector<char> failed(scenes);
      eval::parallelFor(run.threads, scenes, [&](int i) {
        const Scene sc = makeScene(st, seedOf(run, 5, index, i));
        const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, options());
        Estimate e = fromPose(p);
        failed[i] = !(e.ok && rotationErrorDeg(e.R, sc) <= 5 && centreError(e.R, e.C, sc) <= 0.2);
        z[0][i] = normalisedErrors(e, sc);
        e.covariance = differencedCovariance(p, sc);
        z[1][i] = normalisedErrors(e, sc);
      });
      int failures = 0;
      for (char f : failed) failures += f;
      for (int source = 0; source < 2; ++source) {
        std::vector<double> block[3];
        for (int i = 0; i < scenes; ++i) {
          zCsv.print("%d,%g,%s,%d", points, speed, sources[source], i);
          for (int c = 0; c < 9; ++c) {
            zCsv.print(",%.5g", z[source][i][c]);
            if (std::isfinite(z[source][i][c])) block[c / 3].push_back(std::abs(z[source][i][c]));
          }
          zCsv.print("\n");
        }
        csv.print("%d,%g,%s,%d,%d", points, speed, sources[source], scenes, failures);
        for (int b = 0; b < 3; ++b) {
          csv.print(",%.4g,%.4g,%zu", quantile(block[b], 0.5) / 0.6745,
                    quantile(block[b], 0.9) / 1.6449, block[b].size());
          all[source][b].insert(all[source][b].end(), block[b].begin(), block[b].end());
        }
        csv.print("\n");
      }
      std::fprintf(stderr, "motion_eval: covariance %d points, %g deg/frame\n", points, speed);
    }
  std::printf("motion_eval covariance (all settings; median |z| / 0.674, 90th percentile |z| / "
              "1.645):");
  const char* names[] = {"rotation", "C", "w"};
  for (int source = 0; source < 2; ++source) {
    std::printf(" %s:", sources[source]);
    for (int b = 0; b < 3; ++b)
      std::printf(" %s %.3g, %.3g (%zu components);", names[b],
                  quantile(all[source][b], 0.5) / 0.6745, quantile(all[source][b], 0.9) / 1.6449,
                  all[source][b].size());
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  eval::Args run;
  std::string grid = "all";
  eval::parse(argc, argv, run,
              {eval::oneOf("--grid", grid,
                           {"all", "accelerating", "handshake", "board", "gyro_ground",
                            "covariance"})},
              "usage: motion_eval [--out DIR] [--scale F] [--threads N] "
              "[--grid all|accelerating|handshake|board|gyro_ground|covariance] [--seed S]");
  const struct {
    const char* name;
    void (*run)(const eval::Args&);
  } grids[] = {{"accelerating", accelerating},
               {"handshake", handshake},
               {"board", board},
               {"gyro_ground", gyroGround},
               {"covariance", covariance}};
  for (const auto& g : grids) {
    if (grid != "all" && grid != g.name) continue;
    const auto t0 = std::chrono::steady_clock::now();
    g.run(run);
    std::fprintf(stderr, "motion_eval: %s took %.1f s\n", g.name,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    std::fflush(stdout);
  }
  return 0;
}
