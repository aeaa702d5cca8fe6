// Numerical stability on noise-free model problems, and accuracy on a camera with a true
// (exact-rotation) rolling shutter, side by side with OpenCV's EPnP and SQPnP.
//
//   dorvak_eval [--out DIR] [--threads N] [--scale F] [--newton K]
//
// Writes DIR/stability.csv, DIR/stability_hist.csv and DIR/accuracy.csv. --scale multiplies
// every instance count (0.01 for a quick look). --newton K asks for K Newton steps on each
// general solution instead of the solver's default (the file names then end in _newtonK).
#include <Eigen/Dense>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/pnp_opencv.h"
#include "bench/problems.h"
#include "pose/dorvak.h"

namespace {

struct Options {
  std::string out = "docs";
  int threads = 0;  // 0: one per core
  double scale = 1.0;
  int newton = -1;  // Newton steps of the general solver; -1: its default
};

struct Candidates {
  int n = 0;
  double C[60], t[60], v[60], w[60];
};

// The driver does not forward solver options yet, so only its default refinement can run;
// main refuses --newton until it does.
constexpr bool kDriverTakesOptions = false;

// Every dorvak call of this program goes through here, so that a variant of the solver (other
// Newton steps) is a change of this function alone.
void solve(const Options& /*o*/, const double* X, const double* u, double r0, Candidates& out) {
  out.n = dorvak(X, u, r0, out.C, out.t, out.v, out.w);
}

model::Pose candidate(const Candidates& c, int k) {
  model::Pose p;
  p.C = Eigen::Map<const Eigen::Vector3d>(c.C + 3 * k);
  p.t = Eigen::Map<const Eigen::Vector3d>(c.t + 3 * k);
  p.v = Eigen::Map<const Eigen::Vector3d>(c.v + 3 * k);
  p.w = Eigen::Map<const Eigen::Vector3d>(c.w + 3 * k);
  return p;
}

// Runs job(i) for i in [0, n) on the option's threads.
void parallelFor(const Options& o, int n, const std::function<void(int)>& job) {
  const int T = o.threads > 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int k = 0; k < T; ++k)
    pool.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < n;) job(i);
    });
  for (auto& th : pool) th.join();
}

double quantile(std::vector<double> x, double q) {
  if (x.empty()) return std::nan("");
  const size_t k = std::min(x.size() - 1, size_t(q * (x.size() - 1) + 0.5));
  std::nth_element(x.begin(), x.begin() + k, x.end());
  return x[k];
}

FILE* openOut(const Options& o, const std::string& name) {
  const std::string path = o.out + "/" + name + (o.newton >= 0 ? "_newton" + std::to_string(o.newton) : "") + ".csv";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::printf("writing %s\n", path.c_str());
  return f;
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
};

struct SceneResult {
  std::vector<double> best;  // log10 relative error of the best candidate; +inf: none
  std::vector<int> found;    // candidates per instance
  double seconds = 0;
};

SceneResult stability(const Options& o, const SceneRun& run) {
  const int n = std::max(1, int(run.count * o.scale));
  const std::vector<model::Problem> ps = problems::pool(run.scene, n, run.seed);
  SceneResult r;
  r.best.assign(n, std::numeric_limits<double>::infinity());
  r.found.assign(n, 0);
  const auto t0 = std::chrono::steady_clock::now();
  parallelFor(o, n, [&](int i) {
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
                           {"tilted", model::Scene::TiltedPlane, 10000, 13}};
  FILE* sum = openOut(o, "stability");
  std::fprintf(sum,
               "scene,instances,median_log10_err,p90_log10_err,p99_log10_err,above_1e-6,"
               "above_1e-10,no_candidate,mean_candidates,max_candidates,seconds\n");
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
    std::fprintf(sum, "%s,%d,%.3f,%.3f,%.3f,%.3e,%.3e,%ld,%.3f,%d,%.1f\n", run.name,
                 int(r.best.size()), quantile(r.best, 0.5), quantile(r.best, 0.9),
                 quantile(r.best, 0.99), above6 / n, above10 / n, empty, sumFound / n, maxFound,
                 r.seconds);
    std::printf("stability %-8s %6d instances in %6.1f s: median log10 error %.2f, above 1e-6 %.2e\n",
                run.name, int(r.best.size()), r.seconds, quantile(r.best, 0.5), above6 / n);
  }
  std::fclose(sum);

  FILE* f = openOut(o, "stability_hist");
  std::fprintf(f, "log10_err_from,log10_err_to");
  for (const SceneRun& run : runs) std::fprintf(f, ",%s", run.name);
  std::fprintf(f, "\n");
  for (int b = 0; b < kBins; ++b) {
    std::fprintf(f, "%.2f,%.2f", kLow + b * kBin, kLow + (b + 1) * kBin);
    for (const auto& h : hist) std::fprintf(f, ",%ld", h[b]);
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "none,none");  // instances without any candidate
  for (long e : none) std::fprintf(f, ",%ld", e);
  std::fprintf(f, "\n");
  std::fclose(f);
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
  FILE* f = openOut(o, "accuracy");
  std::fprintf(f,
               "noise_px,deg_per_frame,method,trials,failed,rot_deg_q25,rot_deg_median,"
               "rot_deg_q75,centre_rel_q25,centre_rel_median,centre_rel_q75\n");
  const auto t0 = std::chrono::steady_clock::now();
  for (int ni = 0; ni < 2; ++ni)
    for (int deg = 0; deg <= 30; deg += 2) {
      std::vector<Errors> err(3 * trials);
      parallelFor(o, trials, [&](int i) {
        std::mt19937_64 rng(1000003ull * (100 * ni + deg) + i);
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
        std::fprintf(f, "%.1f,%d,%s,%d,%d,%.4e,%.4e,%.4e,%.4e,%.4e,%.4e\n", noises[ni], deg,
                     methods[m], trials, failed, quantile(rot, 0.25), quantile(rot, 0.5),
                     quantile(rot, 0.75), quantile(cen, 0.25), quantile(cen, 0.5),
                     quantile(cen, 0.75));
      }
    }
  std::fclose(f);
  std::printf("accuracy: %d trials per setting in %.1f s\n", trials,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--out" && more) o.out = argv[++i];
    else if (a == "--threads" && more) o.threads = std::atoi(argv[++i]);
    else if (a == "--scale" && more) o.scale = std::atof(argv[++i]);
    else if (a == "--newton" && more) o.newton = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: dorvak_eval [--out DIR] [--threads N] [--scale F] [--newton K]\n");
      return 2;
    }
  }
  if (o.newton >= 0 && !kDriverTakesOptions) {
    std::fprintf(stderr, "dorvak_eval: the driver takes no solver options yet\n");
    return 2;
  }
  std::filesystem::create_directories(o.out);
  runStability(o);
  runAccuracy(o);
  return 0;
}
