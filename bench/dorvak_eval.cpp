// Numerical stability on noise-free model problems, invariance to the caller's units and
// origin, the backward error of every candidate, and accuracy on a camera with a true
// (exact-rotation) rolling shutter, side by side with OpenCV's EPnP and SQPnP.
//
//   dorvak_eval [--out DIR] [--threads N] [--scale F] [--only PARTS] [--seed S]
//
// Writes DIR/stability.csv, DIR/stability_hist.csv, DIR/invariance.csv,
// DIR/backward_error.csv, DIR/backward_error_hist.csv and DIR/accuracy.csv. --scale
// multiplies every instance count (0.01 for a quick look). --only runs the parts named in a
// comma-separated list of stability, invariance, backward, accuracy (default: all). --seed moves
// every fixed seed (default 0: the seeds of the published figures).
#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/eval_common.h"
#include "bench/pnp_opencv.h"
#include "bench/problems.h"
#include "dorvak/dorvak.h"
#include "pose/driver_solver_options.h"
#include "pose/polish_pose.h"

using namespace dorvak_internal;

namespace {

struct Options : eval::Args {
  Options() { threads = 0; }  // one per core
  std::string only;           // empty: every part

  bool runs(const std::string& part) const {
    return only.empty() || ("," + only + ",").find("," + part + ",") != std::string::npos;
  }
};

struct Candidates {
  int n = 0;
  double C[60], t[60], v[60], w[60];
};

// Every dorvak call of this program goes through here; polish: the driver's final polish and
// drop, its defaults unless given.
void solve(const Options& /*o*/, const double* X, const double* u, double r0, Candidates& out,
           const DriverOptions& options = kDriverDefaults) {
  out.n = solvePose(X, u, r0, options, out.C, out.t, out.v, out.w);
}

model::Pose candidate(const Candidates& c, int k) {
  model::Pose p;
  p.C = Eigen::Map<const Eigen::Vector3d>(c.C + 3 * k);
  p.t = Eigen::Map<const Eigen::Vector3d>(c.t + 3 * k);
  p.v = Eigen::Map<const Eigen::Vector3d>(c.v + 3 * k);
  p.w = Eigen::Map<const Eigen::Vector3d>(c.w + 3 * k);
  return p;
}

// A seed of the published figures, moved by --seed.
std::uint64_t seedOf(const Options& o, std::uint64_t fixed) { return eval::seeded(fixed, o.seed); }

double quantile(std::vector<double> x, double q) {
  if (x.empty()) return std::nan("");
  const size_t k = std::min(x.size() - 1, size_t(q * (x.size() - 1) + 0.5));
  std::nth_element(x.begin(), x.begin() + k, x.end());
  return x[k];
}

// ---- Numerical stability --------------------------------------------------------------

// log10 of the relative error of the best candidate lands in bins of this width from
// kLow to 0; errors below kLow go to the first bin, above 1 to the last.
constexpr double kLow = -17, kBin = 0.25;
constexpr int kBins = int(-kLow / kBin) + 1;

struct SceneRun {
  const char* name;
  model::Scene scene;
  int count;
  std::uint64_t seed;
  double tauLow = 0, tauHigh = 0;  // NearlyPlanar: tau log-uniform in this range
};

std::vector<model::Problem> poolOf(model::Scene scene, int n, std::uint64_t seed, double tauLow,
                                   double tauHigh) {
  return scene == model::Scene::NearlyPlanar ? problems::nearlyPlanarPool(n, seed, tauLow, tauHigh)
                                             : problems::pool(scene, n, seed);
}

struct SceneResult {
  std::vector<double> best;  // log10 relative error of the best candidate; +inf: none
  std::vector<int> found;    // candidates per instance
  double seconds = 0;
};

SceneResult stability(const Options& o, const SceneRun& run) {
  const int n = std::max(1, int(run.count * o.scale));
  const std::vector<model::Problem> ps =
      poolOf(run.scene, n, seedOf(o, run.seed), run.tauLow, run.tauHigh);
  SceneResult r;
  r.best.assign(n, std::numeric_limits<double>::infinity());
  r.found.assign(n, 0);
  const auto t0 = std::chrono::steady_clock::now();
  eval::parallelFor(o.threads, n, [&](int i) {
    Candidates c;
    solve(o, ps[i].X, ps[i].u, ps[i].r0, c);
    r.found[i] = c.n;
    for (int k = 0; k < c.n; ++k)
      r.best[i] = std::min(r.best[i], std::log10(model::poseError(candidate(c, k), ps[i].truth)));
  });
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

void runStability(const Options& o) {
  const SceneRun runs[] = {{"general", model::Scene::General, 100000, 11},
                           {"planar", model::Scene::PlaneX3, 100000, 12},
                           {"tilted", model::Scene::TiltedPlane, 10000, 13},
                           {"nearly planar", model::Scene::NearlyPlanar, 80000, 14, 1e-10, 1e-3}};
  eval::Csv sum(o.out, "stability",
                "scene,instances,median_log10_err,p90_log10_err,p99_log10_err,above_1e-6,"
                "above_1e-10,no_candidate,mean_candidates,max_candidates,seconds");
  std::vector<std::vector<long>> hist;
  std::vector<long> none;
  for (const SceneRun& run : runs) {
    const SceneResult r = stability(o, run);
    const double n = r.best.size();
    long above6 = 0, above10 = 0, empty = 0, sumFound = 0;
    int maxFound = 0;
    std::vector<long> h(kBins, 0);
    for (size_t i = 0; i < r.best.size(); ++i) {
      const double e = r.best[i];
      above6 += !(e <= -6);  // NaN and no candidate count as above
      above10 += !(e <= -10);
      empty += r.found[i] == 0;
      sumFound += r.found[i];
      maxFound = std::max(maxFound, r.found[i]);
      if (std::isfinite(e)) h[std::clamp(int((e - kLow) / kBin), 0, kBins - 1)]++;
    }
    hist.push_back(h);
    none.push_back(empty);
    sum.print("%s,%d,%.3f,%.3f,%.3f,%.3e,%.3e,%ld,%.3f,%d,%.1f\n", run.name, int(r.best.size()),
              quantile(r.best, 0.5), quantile(r.best, 0.9), quantile(r.best, 0.99), above6 / n,
              above10 / n, empty, sumFound / n, maxFound, r.seconds);
    std::printf("stability %-8s %6d instances in %6.1f s: median log10 error %.2f, above 1e-6 %.2e\n",
                run.name, int(r.best.size()), r.seconds, quantile(r.best, 0.5), above6 / n);
  }

  std::string header = "log10_err_from,log10_err_to";
  for (const SceneRun& run : runs) header += std::string(",") + run.name;
  eval::Csv f(o.out, "stability_hist", header);
  for (int b = 0; b < kBins; ++b) {
    f.print("%.2f,%.2f", kLow + b * kBin, kLow + (b + 1) * kBin);
    for (const auto& h : hist) f.print(",%ld", h[b]);
    f.print("\n");
  }
  f.print("none,none");  // instances without any candidate
  for (long e : none) f.print(",%ld", e);
  f.print("\n");
}

// ---- Units and origin --------------------------------------------------------------------

// A model problem in other units (X -> kX) or moved away from the world origin (X -> X + c,
// c of length d in a direction drawn per problem), with its truth mapped exactly as the
// model maps it: kC, kt; C - (I + [v]x) c, t - [w]x (I + [v]x) c.
model::Problem transformed(const model::Problem& p, double k, double d, std::mt19937_64& rng) {
  model::Problem q = p;
  std::normal_distribution<double> g;
  Eigen::Vector3d c = Eigen::Vector3d::Zero();
  if (d != 0) c = Eigen::Vector3d(g(rng), g(rng), g(rng)).normalized() * d;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 3; ++j) q.X[3 * i + j] = k * p.X[3 * i + j] + c(j);
  model::Pose& t = q.truth;
  t.C *= k, t.t *= k;
  const Eigen::Vector3d Yc = c + t.v.cross(c);
  t.C -= Yc;
  t.t -= t.w.cross(Yc);
  return q;
}

// What a batch of calls shows: the truth's error, the worst candidate's backward error, the
// candidates per call and how many of them repeat a root of the same call.
struct Batch {
  std::vector<double> best;   // motionAndTranslationError of the nearest candidate; +inf: none
  std::vector<double> worst;  // largest backward error of the call's candidates; 0: none
  std::vector<int> found;
  long repeated = 0;
};

bool sameRoot(const model::Pose& a, const model::Pose& b) { return model::poseError(a, b) <= 1e-9; }

// How far a candidate is from the truth when units and origin vary: the larger relative error
// of (v, w) and of (C, t), so that a large translation does not hide an error in the motion.
double motionAndTranslationError(const model::Pose& a, const model::Pose& truth) {
  Eigen::Matrix<double, 6, 1> x, y;
  x << a.v - truth.v, a.w - truth.w;
  y << truth.v, truth.w;
  const double motion = x.stableNorm() / y.stableNorm();
  x << a.C - truth.C, a.t - truth.t;
  y << truth.C, truth.t;
  return std::max(motion, x.stableNorm() / y.stableNorm());  // squares overflow at 1e300
}

Batch runBatch(const Options& o, const std::vector<model::Problem>& ps,
               const DriverOptions& options = kDriverDefaults) {
  const int n = int(ps.size());
  Batch b;
  b.best.assign(n, std::numeric_limits<double>::infinity());
  b.worst.assign(n, 0.0);
  b.found.assign(n, 0);
  std::vector<int> repeated(n, 0);
  eval::parallelFor(o.threads, n, [&](int i) {
    Candidates c;
    solve(o, ps[i].X, ps[i].u, ps[i].r0, c, options);
    b.found[i] = c.n;
    for (int k = 0; k < c.n; ++k) {
      const model::Pose p = candidate(c, k);
      b.best[i] = std::min(b.best[i], motionAndTranslationError(p, ps[i].truth));
      double x[12];
      Eigen::Map<Eigen::Matrix<double, 12, 1>>(x) << p.v, p.w, p.C, p.t;
      const double e = backwardError(ps[i].X, ps[i].u, ps[i].r0, x);
      b.worst[i] = std::isnan(e) ? e : std::max(b.worst[i], e);
      for (int j = 0; j < k; ++j) repeated[i] += sameRoot(p, candidate(c, j));
    }
  });
  for (int r : repeated) b.repeated += r;
  return b;
}

double fractionAtMost(const std::vector<double>& x, double bound) {
  return double(std::count_if(x.begin(), x.end(), [&](double e) { return e <= bound; })) /
         double(x.size());
}

double mean(const std::vector<int>& x) {
  double s = 0;
  for (int k : x) s += k;
  return s / double(x.size());
}

void runInvariance(const Options& o) {
  const int n = std::max(1, int(1000 * o.scale));
  const std::vector<model::Problem> base =
      problems::pool(model::Scene::General, n, seedOf(o, 21));
  eval::Csv f(o.out, "invariance",
              "scale,offset,instances,found_1e-8,found_1e-7,found_1e-5,median_log10_err,"
              "worst_backward_error_p99.9,mean_candidates");
  const double scales[] = {1e-300, 1e-200, 1e-150, 1e-12, 1e-9, 1e-6, 1e-3, 1,
                           1e3,    1e6,    1e9,    1e12,   1e150, 1e200, 1e300};
  const double offsets[] = {1e1, 1e2, 1e3, 1e4, 1e6};
  std::vector<std::pair<double, double>> settings;
  for (double k : scales) settings.emplace_back(k, 0.0);
  for (double d : offsets) settings.emplace_back(1.0, d);
  for (const auto& [k, d] : settings) {
    std::mt19937_64 rng(seedOf(o, 77));
    std::vector<model::Problem> ps;
    for (const auto& p : base) ps.push_back(transformed(p, k, d, rng));
    const Batch b = runBatch(o, ps);
    std::vector<double> lg;
    for (double e : b.best) lg.push_back(std::log10(e));
    f.print("%g,%g,%d,%.4f,%.4f,%.4f,%.3f,%.3e,%.3f\n", k, d, n,
            fractionAtMost(b.best, 1e-8), fractionAtMost(b.best, 1e-7),
            fractionAtMost(b.best, 1e-5), quantile(lg, 0.5), quantile(b.worst, 0.999),
            mean(b.found));
    std::printf("invariance scale %-6g offset %-6g: truth to 1e-8 in %.2f %%, to 1e-5 in %.2f %%\n",
                k, d, 100 * fractionAtMost(b.best, 1e-8), 100 * fractionAtMost(b.best, 1e-5));
  }
}

// ---- Backward error of every candidate ---------------------------------------------------

struct Kind {
  const char* name;
  model::Scene scene;
  double scale, offset;
  double bound;  // the truth counts as found this close: rounding the moved points to double
                 // already costs digits
  double tau = 0;  // NearlyPlanar
};

const Kind kKinds[] = {
    {"general", model::Scene::General, 1, 0, 1e-8},
    {"plane X3 = h", model::Scene::PlaneX3, 1, 0, 1e-8},
    {"tilted plane", model::Scene::TiltedPlane, 1, 0, 1e-8},
    {"general x 1e-9", model::Scene::General, 1e-9, 0, 1e-8},
    {"general x 1e9", model::Scene::General, 1e9, 0, 1e-8},
    {"general + 1e4", model::Scene::General, 1, 1e4, 1e-7},
    {"plane X3 = h + 1e4", model::Scene::PlaneX3, 1, 1e4, 1e-7},
    {"tilted plane x 1e6", model::Scene::TiltedPlane, 1e6, 0, 1e-8},
    {"nearly planar 1e-10", model::Scene::NearlyPlanar, 1, 0, 1e-8, 1e-10},
    {"nearly planar 1e-9", model::Scene::NearlyPlanar, 1, 0, 1e-8, 1e-9},
    {"nearly planar 1e-8", model::Scene::NearlyPlanar, 1, 0, 1e-8, 1e-8},
    {"nearly planar 1e-7", model::Scene::NearlyPlanar, 1, 0, 1e-8, 1e-7},
    {"nearly planar 1e-6", model::Scene::NearlyPlanar, 1, 0, 1e-8, 1e-6},
    {"nearly planar 1e-5", model::Scene::NearlyPlanar, 1, 0, 1e-8, 1e-5},
    {"nearly planar 1e-4", model::Scene::NearlyPlanar, 1, 0, 1e-8, 1e-4},
    {"nearly planar 1e-3", model::Scene::NearlyPlanar, 1, 0, 1e-8, 1e-3},
};

// log10 backward error in bins of 0.5 from -20 to 0.
constexpr double kBeLow = -20, kBeBin = 0.5;
constexpr int kBeBins = int(-kBeLow / kBeBin) + 1;

int beBin(double e) {
  return e > 0 ? std::clamp(int((std::log10(e) - kBeLow) / kBeBin), 0, kBeBins - 1)
               : (e == 0 ? 0 : kBeBins - 1);
}

void runBackwardError(const Options& o) {
  const int n = std::max(1, int(10000 * o.scale));
  eval::Csv f(o.out, "backward_error",
              "kind,instances,truth_bound,found,worst_be_median,worst_be_p99,worst_be_p99.9,"
              "worst_be_max,at_most_1e-13,repeated_roots,mean_candidates,max_candidates");
  // Without the drop: the backward error of the candidate nearest the truth (a true root)
  // and of every other candidate, after the polish; where the drop threshold goes.
  DriverOptions keepAll = kDriverDefaults;
  keepAll.polish.fitTolerance = keepAll.nearlyPlanarPolish.fitTolerance =
      std::numeric_limits<double>::infinity();
  std::vector<long> truthHist(kBeBins, 0), otherHist(kBeBins, 0);
  std::mutex histMutex;
  for (int j = 0; j < int(sizeof kKinds / sizeof *kKinds); ++j) {
    const Kind& kind = kKinds[j];
    std::mt19937_64 rng(seedOf(o, 500 + j));
    std::vector<model::Problem> ps = poolOf(kind.scene, n, seedOf(o, 300 + j), kind.tau, kind.tau);
    for (auto& p : ps) p = transformed(p, kind.scale, kind.offset, rng);
    const Batch b = runBatch(o, ps);
    f.print("%s,%d,%g,%.4f,%.3e,%.3e,%.3e,%.3e,%.4f,%ld,%.3f,%d\n", kind.name, n, kind.bound,
            fractionAtMost(b.best, kind.bound), quantile(b.worst, 0.5), quantile(b.worst, 0.99),
            quantile(b.worst, 0.999), quantile(b.worst, 1.0), fractionAtMost(b.worst, 1e-13),
            b.repeated, mean(b.found), *std::max_element(b.found.begin(), b.found.end()));
    std::printf("backward error %-20s: worst candidate p99.9 %.2e, max %.2e, truth to %g %.2f %%\n",
                kind.name, quantile(b.worst, 0.999), quantile(b.worst, 1.0), kind.bound,
                100 * fractionAtMost(b.best, kind.bound));
    eval::parallelFor(o.threads, n, [&](int i) {
      Candidates c;
      solve(o, ps[i].X, ps[i].u, ps[i].r0, c, keepAll);
      int nearest = -1;
      double best = 1e-6;  // a true root only if this close to the truth
      for (int k = 0; k < c.n; ++k) {
        const double e = model::poseError(candidate(c, k), ps[i].truth);
        if (e < best) best = e, nearest = k;
      }
      std::vector<int> bins;
      for (int k = 0; k < c.n; ++k) {
        const model::Pose p = candidate(c, k);
        double x[12];
        Eigen::Map<Eigen::Matrix<double, 12, 1>>(x) << p.v, p.w, p.C, p.t;
        bins.push_back(beBin(backwardError(ps[i].X, ps[i].u, ps[i].r0, x)));
      }
      const std::lock_guard<std::mutex> lock(histMutex);
      for (int k = 0; k < c.n; ++k) (k == nearest ? truthHist : otherHist)[bins[k]]++;
    });
  }
  eval::Csv h(o.out, "backward_error_hist", "log10_be_from,log10_be_to,true_root,other_candidates");
  for (int k = 0; k < kBeBins; ++k)
    h.print("%.1f,%.1f,%ld,%ld\n", kBeLow + k * kBeBin, kBeLow + (k + 1) * kBeBin, truthHist[k],
            otherHist[k]);
}

// ---- Accuracy on a true rolling-shutter camera -----------------------------------------

// Pixels: focal length kF, kRows along the shutter (the model's first image coordinate),
// kCols across; the principal point is the image centre and the pose is referenced at the
// centre row (r0 = 0 in calibrated coordinates).
constexpr double kF = 1000, kRows = 720, kCols = 1280;
constexpr double kFrame = kRows / kF;  // one frame in calibrated shutter units
constexpr double kDistance = 6;  // camera to scene centre
// The camera only turns while a frame is read: the sweep isolates the angular velocity,
// and at 0 degrees per frame every method is exact on noise-free points.
constexpr double kDrift = 0;  // translation per frame
constexpr int kPoints = 6, kFurther = 20;

Eigen::Matrix3d expSO3(const Eigen::Vector3d& a) {
  const double th = a.norm();
  if (th == 0) return Eigen::Matrix3d::Identity();
  return Eigen::AngleAxisd(th, a / th).toRotationMatrix();
}

// Through the quaternion: exact for small angles, where acos of the trace is not.
double angleDeg(const Eigen::Matrix3d& R) { return Eigen::AngleAxisd(R).angle() * 180 / M_PI; }

struct Scene {
  Eigen::Matrix3d R;     // at the reference row
  Eigen::Vector3d C, t;  // x = R(s) X + C + s t, R(s) = exp(s[w]x) R
  Eigen::Vector3d w;
  std::vector<Eigen::Vector3d> X;  // kPoints solving points, then kFurther checking points
  std::vector<Eigen::Vector2d> q;  // their calibrated image points, with noise
};

Scene drawScene(std::mt19937_64& rng, double degPerFrame, double noisePx) {
  std::normal_distribution<double> g;
  std::uniform_real_distribution<double> U(0, 1);
  Scene sc;
  sc.R = Eigen::Quaterniond(g(rng), g(rng), g(rng), g(rng)).normalized().toRotationMatrix();
  // The camera looks at the world origin from about kDistance.
  const Eigen::Vector3d centre = sc.R.transpose() * Eigen::Vector3d(0, 0, -kDistance) +
                                 0.5 * Eigen::Vector3d(g(rng), g(rng), g(rng));
  sc.C = -sc.R * centre;
  sc.w = Eigen::Vector3d(g(rng), g(rng), g(rng)).normalized() * (degPerFrame * M_PI / 180 / kFrame);
  sc.t = Eigen::Vector3d(g(rng), g(rng), g(rng)).normalized() * (kDrift / kFrame);
  for (int k = 0; k < kPoints + kFurther; ++k) {
    // A pixel and a depth; the point is placed where the camera sees it at that pixel's row.
    const double row = kRows * U(rng), col = kCols * U(rng), depth = 4 + 4 * U(rng);
    const Eigen::Vector3d ray((row - kRows / 2) / kF, (col - kCols / 2) / kF, 1);
    const double s = ray(0);
    const Eigen::Matrix3d Rs = expSO3(s * sc.w) * sc.R;
    sc.X.push_back(Rs.transpose() * (depth * ray - sc.C - s * sc.t));
    sc.q.emplace_back(ray(0) + noisePx / kF * g(rng), ray(1) + noisePx / kF * g(rng));
  }
  return sc;
}

struct Estimate {
  bool ok = false;
  Eigen::Matrix3d R;
  Eigen::Vector3d centre;
};

struct Errors {
  double rotDeg = std::numeric_limits<double>::infinity();
  double centreRel = std::numeric_limits<double>::infinity();
};

Errors errorsOf(const Scene& sc, const Estimate& e) {
  Errors r;
  if (!e.ok) return r;
  const Eigen::Vector3d centre = -sc.R.transpose() * sc.C;
  r.rotDeg = angleDeg(e.R * sc.R.transpose());
  r.centreRel = (e.centre - centre).norm() / centre.norm();
  return r;
}

Estimate globalShutter(const Scene& sc, pnp::Method m) {
  double X[3 * kPoints], q[2 * kPoints];
  for (int k = 0; k < kPoints; ++k) {
    Eigen::Map<Eigen::Vector3d>(X + 3 * k) = sc.X[k];
    Eigen::Map<Eigen::Vector2d>(q + 2 * k) = sc.q[k];
  }
  Estimate e;
  pnp::Pose p;
  if (!pnp::solve(m, X, q, kPoints, p)) return e;
  e.ok = true;
  e.R = p.R;
  e.centre = -p.R.transpose() * p.T;
  return e;
}

// Pre-rotates by the EPnP estimate, solves, composes the rotation back, and keeps the
// candidate with the smallest reprojection error on the further points.
Estimate rollingShutter(const Options& o, const Scene& sc, const Estimate& epnp) {
  const Eigen::Matrix3d R0 = epnp.ok ? epnp.R : Eigen::Matrix3d::Identity();
  std::vector<Eigen::Vector3d> Y;
  for (const auto& x : sc.X) Y.push_back(R0 * x);
  double X[3 * kPoints], u[2 * kPoints];
  for (int k = 0; k < kPoints; ++k) {
    Eigen::Map<Eigen::Vector3d>(X + 3 * k) = Y[k];
    Eigen::Map<Eigen::Vector2d>(u + 2 * k) = sc.q[k];
  }
  Candidates c;
  solve(o, X, u, 0.0, c);
  Estimate best;
  double bestErr = std::numeric_limits<double>::infinity();
  for (int k = 0; k < c.n; ++k) {
    const model::Pose p = candidate(c, k);
    double err = 0;
    for (int j = kPoints; j < kPoints + kFurther; ++j) {
      const Eigen::Vector3d P = model::moved(p, Y[j], sc.q[j](0));
      err += P(2) > 0 ? (P.head<2>() / P(2) - sc.q[j]).squaredNorm()
                      : std::numeric_limits<double>::infinity();
    }
    if (err < bestErr) {
      bestErr = err;
      best.ok = true;
      best.R = expSO3(p.v) * R0;
      best.centre = -best.R.transpose() * p.C;
    }
  }
  return best;
}

void runAccuracy(const Options& o) {
  const char* methods[] = {"dorvak", "epnp", "sqpnp"};
  const double noises[] = {0.0, 0.5};
  const int trials = std::max(1, int(1000 * o.scale));
  eval::Csv f(o.out, "accuracy",
              "noise_px,deg_per_frame,method,trials,failed,rot_deg_q25,rot_deg_median,"
              "rot_deg_q75,centre_rel_q25,centre_rel_median,centre_rel_q75");
  const auto t0 = std::chrono::steady_clock::now();
  for (int ni = 0; ni < 2; ++ni)
    for (int deg = 0; deg <= 30; deg += 2) {
      std::vector<Errors> err(3 * trials);
      eval::parallelFor(o.threads, trials, [&](int i) {
        std::mt19937_64 rng(seedOf(o, 1000003ull * (100 * ni + deg)) + i);
        const Scene sc = drawScene(rng, deg, noises[ni]);
        const Estimate epnp = globalShutter(sc, pnp::Method::EPnP);
        err[3 * i] = errorsOf(sc, rollingShutter(o, sc, epnp));
        err[3 * i + 1] = errorsOf(sc, epnp);
        err[3 * i + 2] = errorsOf(sc, globalShutter(sc, pnp::Method::SQPnP));
      });
      for (int m = 0; m < 3; ++m) {
        std::vector<double> rot, cen;
        int failed = 0;
        for (int i = 0; i < trials; ++i) {
          rot.push_back(err[3 * i + m].rotDeg);
          cen.push_back(err[3 * i + m].centreRel);
          failed += !std::isfinite(err[3 * i + m].rotDeg);
        }
        f.print("%.1f,%d,%s,%d,%d,%.4e,%.4e,%.4e,%.4e,%.4e,%.4e\n", noises[ni], deg, methods[m],
                trials, failed, quantile(rot, 0.25), quantile(rot, 0.5), quantile(rot, 0.75),
                quantile(cen, 0.25), quantile(cen, 0.5), quantile(cen, 0.75));
      }
    }
  std::printf("accuracy: %d trials per setting in %.1f s\n", trials,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  eval::parse(argc, argv, o, {eval::text("--only", o.only)},
              "usage: dorvak_eval [--out DIR] [--threads N] [--scale F] [--only PARTS] [--seed S]");
  if (o.runs("stability")) runStability(o);
  if (o.runs("invariance")) runInvariance(o);
  if (o.runs("backward")) runBackwardError(o);
  if (o.runs("accuracy")) runAccuracy(o);
  return 0;
}
