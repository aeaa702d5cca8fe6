// heldout_motion: the robust estimator on real camera motion, on scenes of a generator of its
// own (drawn apart from the other evaluations, as heldout_eval's; for reporting only, its seeds
// are no tuning set).
//
// Five families, each with its CSV DIR/heldout_motion_<family>.csv (a row per setting, then
// pooled rows) and a summary, printed and written to DIR/heldout_motion_summary.md:
//   accel       turns whose rate changes by half over the frame: the rotation error against
//               the Cramer-Rao bound of the accelerating model, and wrong poses that outscore
//               the truth's least squares
//   shake       hand-shake sequences of 30 frames (a sinusoidal turn)
//   board       a still camera before a plane, against OpenCV's SQPnP + solvePnPRefineLM
//   ground      flat ground seen by a turning drone, with and without its gyroscope's rate
//   covariance  the pose's covariance against its errors on constant-motion scenes
// Every camera has a K and distortion and reads rows top to bottom. The pixels are where the
// sensor records each point on the trajectory itself (heldout_scene.h), checked against
// dorvakProject of the true pose. A figure the library does not give (no covariance, no
// pose) is NaN and counted. docs/heldout_motion.md has the definitions.
//
// usage: heldout_motion [--seed S] [--out DIR] [--scale F] [--threads N] [--scenes 1]
//   --scenes 1 also writes DIR/heldout_motion_<family>_scenes.csv, a row per scene.
#include <dorvak/dorvak_ransac.h>

#include <Eigen/Dense>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/heldout_scene.h"

#ifdef DORVAK_HELDOUT_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif

namespace {

using namespace heldout;
using Vec15 = Eigen::Matrix<double, 15, 1>;
using Mat15 = Eigen::Matrix<double, 15, 15>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kThreshold = 4;  // the default pixel threshold, for the MSAC scores

// ---------------------------------------------------------------------------------------------
// Running: arguments, seeds, threads, output.

struct Args {
  std::uint64_t seed = 1;
  std::string out = ".";
  double scale = 1;
  int threads = 0;
  bool perScene = false;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: heldout_motion [--seed S] [--out DIR] [--scale F] [--threads N] "
               "[--scenes 1]\n");
  std::exit(2);
}

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) usage();
    const std::string flag = argv[i], value = argv[++i];
    char* end = nullptr;
    if (flag == "--seed") {
      a.seed = std::strtoull(value.c_str(), &end, 10);
    } else if (flag == "--out") {
      a.out = value;
      continue;
    } else if (flag == "--scale") {
      a.scale = std::strtod(value.c_str(), &end);
      if (!(a.scale > 0)) usage();
    } else if (flag == "--threads") {
      a.threads = static_cast<int>(std::strtol(value.c_str(), &end, 10));
    } else if (flag == "--scenes") {
      a.perScene = std::strtol(value.c_str(), &end, 10) != 0;
    } else {
      usage();
    }
    if (end == nullptr || *end != '\0') usage();
  }
  if (a.threads <= 0) a.threads = std::max(1u, std::thread::hardware_concurrency());
  return a;
}

// Scene seeds: a block of their own ("motion" in ASCII), apart from heldout_eval's; --seed
// moves every one of them.
constexpr std::uint64_t kSeedBase = 0x6d6f74696f6e0000ULL;
std::uint64_t mix(std::uint64_t x) {  // splitmix64's finaliser
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}
std::uint64_t sceneSeed(int family, int scene, std::uint64_t seed) {
  return mix(kSeedBase + (static_cast<std::uint64_t>(family) << 32) + scene) ^ mix(seed);
}

template <class F>
void parallelFor(int threads, int count, const F& f) {
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i; (i = next++) < count;) f(i);
  };
  std::vector<std::thread> pool;
  for (int k = 1; k < std::min(threads, count); ++k) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

struct Csv {
  FILE* file = nullptr;
  Csv(const Args& args, const std::string& name, const char* header) {
    const std::string path = args.out + "/" + name + ".csv";
    file = std::fopen(path.c_str(), "w");
    if (!file) {
      std::fprintf(stderr, "heldout_motion: cannot write %s\n", path.c_str());
      std::exit(1);
    }
    std::fprintf(file, "%s\n", header);
  }
  ~Csv() { std::fclose(file); }
  Csv(const Csv&) = delete;
  Csv& operator=(const Csv&) = delete;
  __attribute__((format(printf, 2, 3))) void print(const char* format, ...) {
    va_list list;
    va_start(list, format);
    std::vfprintf(file, format, list);
    va_end(list);
  }
};

// The summary: markdown, printed and written at the end.
std::string summary;
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
  char line[1024];
  va_list list;
  va_start(list, format);
  std::vsnprintf(line, sizeof line, format, list);
  va_end(list);
  summary += line;
}

int scaled(double perSetting, const Args& args) {
  return std::max(1, static_cast<int>(std::lround(perSetting * args.scale)));
}

// ---------------------------------------------------------------------------------------------
// Camera, paths and scenes.

// A rolling-shutter camera with a lens: 720 or 1080 rows read top to bottom, 4:3 or 16:9,
// 58-96 deg across, distortion always.
Lens drawLens(Rng& rng) {
  Lens lens;
  DorvakCamera& c = lens.camera;
  const int lines = pick(rng, 2) ? 1080 : 720;
  lens.height = lines;
  lens.width = static_cast<int>(std::lround(lines * (pick(rng, 2) ? 16.0 / 9 : 4.0 / 3)));
  c.readout = DorvakReadout::Rows;
  c.lines = lines;
  c.fx = uniform(rng, 0.45, 0.9) * lens.width;
  c.fy = c.fx * uniform(rng, 0.99, 1.01);
  c.cx = lens.width * (0.5 + uniform(rng, -0.03, 0.03));
  c.cy = lens.height * (0.5 + uniform(rng, -0.03, 0.03));
  c.k1 = uniform(rng, -0.25, 0.1);
  c.k2 = uniform(rng, -0.04, 0.04);
  c.p1 = uniform(rng, -5e-4, 5e-4);
  c.p2 = uniform(rng, -5e-4, 5e-4);
  c.r0 = c.cy;
  lens.maxR2 = raysKept(c);
  return lens;
}

// A hand shake: the camera turns by amp sin(2 pi tau / period) about a fixed axis (camera
// frame) and its centre sways the same way, tau in frames; the line l of frame f is read at
// tau = f + l / lines, i.e. at s lines from the reference line r0, tau = tau0 + s / lines.
struct Shake {
  Mat3 base = Mat3::Identity();
  Vec3 axis = Vec3::UnitX(), c0 = Vec3::Zero(), sway = Vec3::Zero();
  double amp = 0, period = 4, phase = 0, swayPhase = 0, lines = 1, tau0 = 0;
  double angle(double tau, int derivative) const {
    const double k = 2 * kPi / period, x = k * tau + phase;
    const double f[] = {std::sin(x), std::cos(x), -std::sin(x)};
    return amp * std::pow(k, derivative) * f[derivative];
  }
  Vec3 centre(double tau, int derivative) const {
    const double k = 2 * kPi / period, x = k * tau + swayPhase;
    return sway * (std::pow(k, derivative) * (derivative ? std::cos(x) : std::sin(x)));
  }
  Vec3 camera(double s, const Vec3& X) const {
    const double tau = tau0 + s / lines;
    return rotation(axis * angle(tau, 0)) * base * (X - c0 - centre(tau, 0));
  }
  // The pose's path at the reference line: the rotation vector's derivatives give w and a
  // exactly (the axis is fixed); velocity to first order.
  Path atReference() const {
    Path p;
    p.R0 = rotation(axis * angle(tau0, 0)) * base;
    p.c0 = c0 + centre(tau0, 0);
    p.w = axis * (angle(tau0, 1) / lines);
    p.a = axis * (angle(tau0, 2) / (lines * lines));
    p.vel = centre(tau0, 1) / lines;
    return p;
  }
};

// A recorded path seen wrongly: another pose's view of a patch, the source of a cluster of
// wrong matches.
template <class AnyPath>
struct Moved {
  const AnyPath& path;
  Mat3 turn;
  Vec3 shift;
  Vec3 camera(double s, const Vec3& X) const { return turn * path.camera(s, X - shift); }
};

struct Scene {
  Lens lens;
  DorvakPose truth;             // at r0, with a (motionOrder Accelerating when a != 0)
  std::vector<double> X, pixels;  // 3xn, 2xn: the matches as the estimator gets them
  std::vector<int> trueMatches;   // indices of the true matches
  std::vector<Vec2> clean;        // their recorded pixels before noise
  int n = 0;
  double sigma = 1;               // pixel noise, per coordinate
  double depth = 1;               // typical depth of the scene
  double check = 0;               // largest |own recording - dorvakProject(truth)|, true matches
  int unprojected = 0;            // true matches dorvakProject(truth) gives no pixel for
  bool polynomial = true;         // the truth's model holds exactly (false: hand shake)
  bool valid = false;
  bool isTrue(int i) const {
    return std::binary_search(trueMatches.begin(), trueMatches.end(), i);
  }
};

DorvakPose truthOf(const Lens& lens, const Path& p) {
  DorvakPose t;
  t.ok = true;
  t.status = DorvakStatus::Ok;
  t.model = DorvakMotion::CameraCentred;
  t.motionOrder = p.a.isZero() ? DorvakMotionOrder::Constant : DorvakMotionOrder::Accelerating;
  Eigen::Map<Mat3>(t.R) = p.R0;
  Eigen::Map<Vec3>(t.C) = -p.R0 * p.c0;
  Eigen::Map<Vec3>(t.t) = -p.R0 * p.vel;
  Eigen::Map<Vec3>(t.w) = p.w;
  Eigen::Map<Vec3>(t.a) = p.a;
  t.hasCamera = true;
  t.camera = lens.camera;
  t.r0 = lens.camera.r0;
  return t;
}

// The matches of a scene: n - wrong true ones, where the sensor records points of the scene
// (world point from a ray at time 0 through a pixel of where(), recorded on path), and wrong
// ones: half of them (with patch) a patch of the image (centred in the middle 60 % of each
// side) matched as a pose turned 3-10 deg and moved 5-15 % of the depth sees it, the rest a
// scene point at a uniform pixel. Noise on every recorded pixel. False (scene left out) when
// the scene is not seen.
template <class AnyPath>
bool drawMatches(Rng& rng, Scene& sc, const Path& sight, const AnyPath& path,
                 const std::function<bool(Rng&, const Vec3& ray, Vec3& X)>& geometry,
                 const std::function<Vec2(Rng&)>& where, int n, double wrongShare, bool patch) {
  const Lens& lens = sc.lens;
  auto anyPixel = [&](Rng& r) {
    return Vec2(uniform(r, 0, lens.width), uniform(r, 0, lens.height));
  };
  auto point = [&](const std::function<Vec2(Rng&)>& at, Vec3& X) {
    Vec3 ray;
    if (!lens.ray(at(rng), ray) || !geometry(rng, ray, X)) return false;
    X = sight.c0 + sight.R0.transpose() * X;
    return true;
  };
  auto seen = [&](const auto& recorded, const std::function<Vec2(Rng&)>& at, Vec3& X, Vec2& p) {
    for (int attempt = 0; attempt < 2000; ++attempt)
      if (point(at, X) && record(lens, recorded, X, p)) return true;
    return false;
  };
  std::normal_distribution<double> noise(0, sc.sigma);
  const int wrong = static_cast<int>(std::lround(wrongShare * n));
  const int clustered = patch ? wrong / 2 : 0;
  std::vector<int> slot(n);
  for (int i = 0; i < n; ++i) slot[i] = i;
  std::shuffle(slot.begin(), slot.end(), rng);
  sc.n = n;
  sc.X.assign(3 * n, 0);
  sc.pixels.assign(2 * n, 0);
  auto put = [&](int k, const Vec3& X, const Vec2& p) {
    Eigen::Map<Vec3>(&sc.X[3 * slot[k]]) = X;
    Eigen::Map<Vec2>(&sc.pixels[2 * slot[k]]) = p;
  };
  std::vector<std::pair<int, Vec2>> clean;
  for (int k = wrong; k < n; ++k) {
    Vec3 X;
    Vec2 p;
    if (!seen(path, where, X, p)) return false;
    clean.emplace_back(slot[k], p);
    put(k, X, p + Vec2(noise(rng), noise(rng)));
  }
  std::sort(clean.begin(), clean.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& c : clean) sc.trueMatches.push_back(c.first), sc.clean.push_back(c.second);

  const Moved<AnyPath> other{path, rotation(unitVector(rng) * uniform(rng, 3, 10) * kDeg),
                             unitVector(rng) * uniform(rng, 0.05, 0.15) * sc.depth};
  const Vec2 centre(uniform(rng, 0.2, 0.8) * lens.width, uniform(rng, 0.2, 0.8) * lens.height);
  const double radius = uniform(rng, 0.15, 0.25) * std::min(lens.width, lens.height);
  const std::function<Vec2(Rng&)> inPatch = [&](Rng& r) {
    const double rho = radius * std::sqrt(uniform(r, 0, 1)), phi = uniform(r, 0, 2 * kPi);
    return Vec2(centre + rho * Vec2(std::cos(phi), std::sin(phi)));
  };
  for (int k = 0; k < wrong; ++k) {
    Vec3 X;
    Vec2 p;
    if (k < clustered) {
      if (!seen(other, inPatch, X, p)) return false;
      put(k, X, p + Vec2(noise(rng), noise(rng)));
    } else {
      if (!seen(path, where, X, p)) return false;
      put(k, X, anyPixel(rng));
    }
  }
  // The recording against the library's projection of the true pose.
  for (size_t k = 0; k < sc.trueMatches.size(); ++k) {
    Vec2 q;
    const bool ok = dorvakProject(sc.truth, &sc.X[3 * sc.trueMatches[k]], q.data());
    if (ok)
      sc.check = std::max(sc.check, (q - sc.clean[k]).norm());
    else
      ++sc.unprojected;
  }
  sc.valid = true;
  return true;
}

// A cloud of points at depths near..far along the rays (camera frame at time 0).
std::function<bool(Rng&, const Vec3&, Vec3&)> cloud(double near, double far) {
  return [near, far](Rng& rng, const Vec3& ray, Vec3& X) {
    X = ray * uniform(rng, near, far);
    return true;
  };
}

// A plane n.x = d of the camera frame at time 0, the rays at most 84 deg off its normal.
std::function<bool(Rng&, const Vec3&, Vec3&)> plane(const Vec3& normal, double d) {
  return [normal, d](Rng&, const Vec3& ray, Vec3& X) {
    if (normal.dot(ray.normalized()) < 0.1) return false;
    X = ray * (d / normal.dot(ray));
    return true;
  };
}

std::function<Vec2(Rng&)> anywhere(const Lens& lens) {
  const double w = lens.width, h = lens.height;
  return [w, h](Rng& rng) { return Vec2(uniform(rng, 0, w), uniform(rng, 0, h)); };
}

// ---------------------------------------------------------------------------------------------
// Judging a result.

Mat3 rotationOf(const DorvakPose& p) { return Eigen::Map<const Mat3>(p.R); }
Vec3 vec(const double* v) { return Eigen::Map<const Vec3>(v); }
double rotationError(const DorvakPose& p, const Scene& sc) {
  return p.ok ? angleDeg(rotationOf(p), rotationOf(sc.truth)) : kNaN;
}
// |w - w_true| in deg per frame.
double rateError(const DorvakPose& p, const Scene& sc) {
  return p.ok ? (vec(p.w) - vec(sc.truth.w)).norm() * sc.lens.lines() / kDeg : kNaN;
}
double trueShareKept(const DorvakPose& p, const Scene& sc) {
  if (!p.ok || sc.trueMatches.empty()) return kNaN;
  int kept = 0;
  for (int i : p.inliers) kept += sc.isTrue(i);
  return static_cast<double>(kept) / sc.trueMatches.size();
}

// MSAC at the recorded pixel: per match min(e^2, thr^2), e the distance of dorvakProject's
// pixel from the observed one; a match the pose cannot project costs thr^2.
double msac(const DorvakPose& pose, const Scene& sc) {
  if (!pose.ok) return kNaN;
  double sum = 0;
  for (int i = 0; i < sc.n; ++i) {
    Vec2 p;
    if (!dorvakProject(pose, &sc.X[3 * i], p.data())) {
      sum += kThreshold * kThreshold;
      continue;
    }
    const Vec2 e = p - Eigen::Map<const Vec2>(&sc.pixels[2 * i]);
    sum += std::min(e.squaredNorm(), kThreshold * kThreshold);
  }
  return sum;
}

DorvakPose estimate(const Scene& sc, std::uint64_t seed, DorvakRansacOptions options = {}) {
  options.seed = seed;
  return dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n, sc.lens.camera, options);
}

// Least squares from the truth on all matches in the order given (Auto: the refinement's
// choice), started at the truth (a dropped below Accelerating).
DorvakPose fromTruth(const Scene& sc, DorvakMotionOrder order) {
  DorvakPose start = sc.truth;
  if (order != DorvakMotionOrder::Auto) start.motionOrder = order;
  if (order == DorvakMotionOrder::Constant) std::fill(start.a, start.a + 3, 0.0);
  DorvakRansacOptions options;
  options.motionOrder = order;
  return dorvakRefine(start, sc.X.data(), sc.pixels.data(), sc.n, options);
}

// The Cramer-Rao bound of the rotation error's norm for the accelerating camera-centred model:
// sqrt(trace) of the rotation block of sigma^2 (J^T J)^-1 (radians), J the Jacobian of the
// recorded pixels of the true matches in the 15 parameters (d, C, w, t, a) at the truth, with
// R = exp([d]x) R_true. A pixel at line l solves line(f(theta, l)) = l, so its derivative is
// f_theta + f_l (f_theta's line) / (1 - f_l's line), both by central differences of the
// direct map f at fixed l. Infinite when the data leave a direction free. Rows readout.
// kParams = 12: the bound of the constant model (a = 0 known), for a truth with a = 0.
// modelCheck, when given, receives the largest distance of the model's pixel at the recorded
// line from the recording (the path and the pose's parameters written two ways).
template <int kParams = 15>
double rotationBound(const Scene& sc, double* modelCheck = nullptr) {
  const DorvakPose& T = sc.truth;
  const Mat3 R = rotationOf(T);
  const Vec3 C = vec(T.C), w = vec(T.w), t = vec(T.t), a = vec(T.a);
  const double L = sc.lens.lines();
  // Steps per parameter block; also the units of the scaled parameters below.
  const double steps[5] = {1e-6, 1e-6 * sc.depth, 1e-6 / L, 1e-6 * sc.depth / L, 1e-6 / (L * L)};
  auto f = [&](const Vec15& q, const Vec3& X, double l) {
    const double s = l - T.r0;
    const Vec3 x = rotation(s * (w + q.segment<3>(6)) + 0.5 * s * s * (a + q.segment<3>(12))) *
                   (rotation(q.head<3>()) * R * X + C + q.segment<3>(3) + s * (t + q.segment<3>(9)));
    return sc.lens.pixel(Vec2(x.x() / x.z(), x.y() / x.z()));
  };
  Mat15 fisher = Mat15::Zero();
  for (size_t k = 0; k < sc.trueMatches.size(); ++k) {
    const Vec3 X = Eigen::Map<const Vec3>(&sc.X[3 * sc.trueMatches[k]]);
    const double l = sc.clean[k].y();
    const Vec15 zero = Vec15::Zero();
    if (modelCheck) *modelCheck = std::max(*modelCheck, (f(zero, X, l) - sc.clean[k]).norm());
    const double dl = 1e-3;
    const Vec2 fl = (f(zero, X, l + dl) - f(zero, X, l - dl)) / (2 * dl);
    Eigen::Matrix<double, 2, 15> J;
    for (int j = 0; j < 15; ++j) {
      Vec15 q = Vec15::Zero();
      q(j) = steps[j / 3];
      const Vec2 ft = (f(q, X, l) - f(-q, X, l)) / 2;  // per scaled unit
      J.col(j) = ft + fl * (ft.y() / (1 - fl.y()));
    }
    fisher += J.transpose() * J;
  }
  using Mat = Eigen::Matrix<double, kParams, kParams>;
  Eigen::SelfAdjointEigenSolver<Mat> eig(fisher.template topLeftCorner<kParams, kParams>());
  const auto& lambda = eig.eigenvalues();
  if (!(lambda(0) > 1e-13 * lambda(kParams - 1))) return std::numeric_limits<double>::infinity();
  const Mat cov = eig.eigenvectors() * lambda.cwiseInverse().asDiagonal() *
                  eig.eigenvectors().transpose();
  return sc.sigma * steps[0] * std::sqrt(cov.template topLeftCorner<3, 3>().trace());
}

std::string orderName(DorvakMotionOrder o) {
  switch (o) {
    case DorvakMotionOrder::Still: return "still";
    case DorvakMotionOrder::Constant: return "constant";
    case DorvakMotionOrder::Accelerating: return "accelerating";
    default: return "auto";
  }
}

double quantile(std::vector<double> v, double q) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
  if (v.empty()) return kNaN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}
double medianOf(const std::vector<double>& v) {
  std::vector<double> k;
  for (double x : v)
    if (!std::isnan(x)) k.push_back(x);
  return median(k);
}
double worstOf(const std::vector<double>& v) { return quantile(v, 1); }

// Projection checks over all scenes whose truth the model holds: a = 0 and a != 0 apart.
struct Checks {
  std::mutex lock;
  double largest[2] = {0, 0};  // a = 0, a != 0
  int unprojected[2] = {0, 0}, matches[2] = {0, 0};
  double model = 0;  // the bound's model pixel against the recording, accelerating scenes
  void addModel(double c) {
    const std::lock_guard<std::mutex> hold(lock);
    model = std::max(model, c);
  }
  void add(const Scene& sc) {
    if (!sc.valid || !sc.polynomial) return;
    const std::lock_guard<std::mutex> hold(lock);
    const int k = vec(sc.truth.a).isZero() ? 0 : 1;
    largest[k] = std::max(largest[k], sc.check);
    unprojected[k] += sc.unprojected;
    matches[k] += static_cast<int>(sc.trueMatches.size());
  }
} checks;

// A grid of settings: three columns of values, each with its labels (none: the values as
// %g); setting s takes value (s / (n1 n2), s / n2 % n1, s % n2) of the columns.
struct Grid {
  std::vector<double> values[3];
  std::vector<std::string> names[3];
  int size() const {
    return static_cast<int>(values[0].size() * values[1].size() * values[2].size());
  }
  int index(int s, int c) const {
    const int n1 = static_cast<int>(values[1].size()), n2 = static_cast<int>(values[2].size());
    return c == 0 ? s / (n1 * n2) : c == 1 ? s / n2 % n1 : s % n2;
  }
  double at(int s, int c) const { return values[c][index(s, c)]; }
  std::string name(int c, int k) const {
    if (!names[c].empty()) return names[c][k];
    char b[32];
    std::snprintf(b, sizeof b, "%g", values[c][k]);
    return b;
  }
  std::string label(int s) const {
    return name(0, index(s, 0)) + "," + name(1, index(s, 1)) + "," + name(2, index(s, 2));
  }
};

// A row of a table: its label (the settings' values, "all" where pooled) and the settings it
// takes: every setting, then every value of each pooled column, then everything.
struct Pool {
  std::string label;
  std::function<bool(int setting)> keep;
};
std::vector<Pool> poolsOf(const Grid& g, std::initializer_list<int> pooled) {
  std::vector<Pool> pools;
  for (int s = 0; s < g.size(); ++s)
    pools.push_back({g.label(s), [s](int x) { return x == s; }});
  for (int c : pooled)
    for (int k = 0; k < static_cast<int>(g.values[c].size()); ++k) {
      std::string label;
      for (int j = 0; j < 3; ++j) label += (j ? "," : "") + (j == c ? g.name(c, k) : "all");
      pools.push_back({label, [&g, c, k](int x) { return g.index(x, c) == k; }});
    }
  pools.push_back({"all,all,all", [](int) { return true; }});
  return pools;
}

std::string cell(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3g", v);
  return b;
}
std::string cell(int v) { return std::to_string(v); }

// A family's table: rows to its CSV and to the summary (a markdown table).
struct Table {
  Csv csv;
  Table(const Args& args, const std::string& name, const char* csvHeader,
        const std::vector<std::string>& columns)
      : csv(args, name, csvHeader) {
    std::string line = "|", rule = "|";
    for (const std::string& c : columns) line += " " + c + " |", rule += "---|";
    say("%s\n%s\n", line.c_str(), rule.c_str());
  }
  void row(const std::string& label, const std::vector<std::string>& cells) {
    std::string text = label, md = label;
    for (char& c : md)
      if (c == ',') c = '|';
    for (const std::string& c : cells) text += "," + c, md += " | " + c;
    csv.print("%s\n", text.c_str());
    say("| %s |\n", md.c_str());
  }
};

// With --scenes 1: a row per scene, its setting and its outcome's cells().
template <class Outcome>
void writeScenes(const Args& args, const std::string& name, const std::string& header,
                 const Grid& g, int per, const std::vector<Outcome>& out) {
  if (!args.perScene) return;
  Csv all(args, name, header.c_str());
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i].valid)
      all.print("%zu,%s,%s\n", i, g.label(static_cast<int>(i) / per).c_str(),
                out[i].cells().c_str());
}

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  char b[512];
  va_list list;
  va_start(list, f);
  std::vsnprintf(b, sizeof b, f, list);
  va_end(list);
  return b;
}

// Runs scene(setting, seed) for per scenes of every setting of the grid, on the threads.
template <class Outcome, class F>
std::vector<Outcome> runGrid(const Args& args, const Grid& g, int per, int family, const F& scene) {
  std::vector<Outcome> out(per * g.size());
  parallelFor(args.threads, static_cast<int>(out.size()),
              [&](int i) { out[i] = scene(i / per, sceneSeed(family, i, args.seed)); });
  return out;
}

// A scene of 3D points in front of a camera with a lens, moving on path (R0, c0 from it);
// nearly everything the families share.
Scene cloudScene(Rng& rng, const Lens& lens, const Path& path, double near, double far, int n,
                 double wrongShare, bool patch, double sigma) {
  Scene sc;
  sc.lens = lens;
  sc.truth = truthOf(lens, path);
  sc.sigma = sigma;
  sc.depth = 0.5 * (near + far);
  drawMatches(rng, sc, path, path, cloud(near, far), anywhere(lens), n, wrongShare, patch);
  return sc;
}

// A random camera pose and a cloud's depths.
void placeCamera(Rng& rng, Path& p, double& near, double& far) {
  p.R0 = rotation(unitVector(rng) * uniform(rng, 0, kPi));
  p.c0 = Vec3(uniform(rng, -5, 5), uniform(rng, -5, 5), uniform(rng, -5, 5));
  near = uniform(rng, 2, 8);
  far = near * uniform(rng, 1.5, 4);
}

// ---------------------------------------------------------------------------------------------
// 1. Accelerating turns.

struct AccelSetting {
  double degPerFrame;
  int n;
  double wrong;
};
const Grid kAccelGrid{{{10, 20, 40}, {100, 1000}, {0, 0.3}}, {}};

struct AccelOutcome {
  bool valid = false, ok = false;
  double rotation = kNaN, lsRotation = kNaN, lsConstRotation = kNaN, bound = kNaN;
  double score = kNaN, lsScore = kNaN, rate = kNaN, check = 0;
  std::string order;
  bool wrongOutscores = false, lsWrong = false;
  std::string cells() const {
    return format("%d,%.4g,%.4g,%.4g,%.4g,%.4g,%s,%.8g,%.8g,%d,%d,%.3g", ok, rotation, bound,
                  lsRotation, lsConstRotation, rate, order.c_str(), score, lsScore,
                  wrongOutscores, lsWrong, check);
  }
};

AccelOutcome accelScene(const AccelSetting& st, std::uint64_t seed) {
  Rng rng(seed);
  const Lens lens = drawLens(rng);
  const double L = lens.lines();
  Path path;
  double near, far;
  placeCamera(rng, path, near, far);
  path.w = unitVector(rng) * (st.degPerFrame * kDeg / L);
  path.a = unitVector(rng) * (0.5 * path.w.norm() / L);  // |a| lines = half of |w|
  path.vel = unitVector(rng) * (uniform(rng, 0, 0.05) * 0.5 * (near + far) / L);
  const Scene sc = cloudScene(rng, lens, path, near, far, st.n, st.wrong, true, 1.0);
  AccelOutcome o;
  if (!sc.valid) return o;
  checks.add(sc);
  o.valid = true;
  o.check = sc.check;
  double modelCheck = 0;
  o.bound = rotationBound(sc, &modelCheck) / kDeg;
  checks.addModel(modelCheck);
  const DorvakPose est = estimate(sc, seed * 31 + 7);
  const DorvakPose ls = fromTruth(sc, DorvakMotionOrder::Accelerating);
  const DorvakPose lsConst = fromTruth(sc, DorvakMotionOrder::Constant);
  o.ok = est.ok;
  o.rotation = rotationError(est, sc);
  o.lsRotation = rotationError(ls, sc);
  o.lsConstRotation = rotationError(lsConst, sc);
  o.rate = rateError(est, sc);
  o.order = est.ok ? orderName(est.motionOrder) : "";
  o.score = msac(est, sc);
  o.lsScore = msac(ls, sc);
  // Better than the truth's least squares by more than rounding, while more than 1 deg off.
  o.wrongOutscores = est.ok && o.rotation > 1 &&
                     (!ls.ok || o.score < o.lsScore - 1e-9 * std::max(1.0, o.lsScore));
  o.lsWrong = !ls.ok || o.lsRotation > 1;
  return o;
}

AccelSetting accelSetting(int s) {
  const Grid& g = kAccelGrid;
  return {g.at(s, 0), static_cast<int>(g.at(s, 1)), g.at(s, 2)};
}

void accelFamily(const Args& args) {
  const Grid& grid = kAccelGrid;
  const int per = scaled(50, args), count = per * grid.size();
  const std::vector<AccelOutcome> out = runGrid<AccelOutcome>(
      args, grid, per, 1, [](int s, std::uint64_t seed) { return accelScene(accelSetting(s), seed); });
  writeScenes(args, "heldout_motion_accel_scenes",
              "scene,deg_per_frame,n,wrong,ok,rotation_deg,bound_deg,ls_rotation_deg,"
              "ls_constant_rotation_deg,rate_error_deg_per_frame,order,score,ls_score,"
              "wrong_outscores,ls_wrong,projection_check_px",
              grid, per, out);
  say("## 1. Accelerating turns (|a| lines = 50 %% of |w|, 1 px, rows, K and distortion)\n\n");
  Table table(args, "heldout_motion_accel",
              "deg_per_frame,n,wrong,scenes,no_pose,median_rotation_deg,median_bound_deg,"
              "median_ratio,ls_median_ratio,ls_constant_median_ratio,wrong_outscoring_truth,"
              "ls_over_1deg,median_rate_error_deg_per_frame,kept_accelerating",
              {"deg/frame", "n", "wrong", "scenes", "no pose", "median rot (deg)",
               "median CRB (deg)", "median rot / CRB", "LS-from-truth / CRB",
               "constant LS / CRB", "wrong poses outscoring truth", "LS from truth > 1 deg",
               "median w error (deg/frame)", "kept accelerating"});
  for (const Pool& p : poolsOf(grid, {0, 1})) {
    std::vector<double> rot, bound, ratio, lsRatio, lsConstRatio, rate;
    int scenes = 0, none = 0, outscore = 0, lsWrong = 0, accelerating = 0;
    for (int i = 0; i < count; ++i) {
      const AccelOutcome& o = out[i];
      if (!o.valid || !p.keep(i / per)) continue;
      ++scenes;
      none += !o.ok;
      outscore += o.wrongOutscores;
      lsWrong += o.lsWrong;
      accelerating += o.order == "accelerating";
      rot.push_back(o.rotation), bound.push_back(o.bound), rate.push_back(o.rate);
      ratio.push_back(o.rotation / o.bound);
      lsRatio.push_back(o.lsRotation / o.bound);
      lsConstRatio.push_back(o.lsConstRotation / o.bound);
    }
    table.row(p.label, {cell(scenes), cell(none), cell(medianOf(rot)), cell(medianOf(bound)),
                        cell(medianOf(ratio)), cell(medianOf(lsRatio)),
                        cell(medianOf(lsConstRatio)), cell(outscore), cell(lsWrong),
                        cell(medianOf(rate)), cell(accelerating)});
  }
  say("\n");
}

// ---------------------------------------------------------------------------------------------
// 2. Hand-shake sequences.

constexpr int kShakeFrames = 30;

struct ShakeOutcome {
  bool valid = false, ok = false;
  int n = 0;
  double rotation = kNaN, lsRotation = kNaN, kept = kNaN;
  std::string order;
};

// Frame f of sequence q: the sequence's camera, scene and shake from its own seed, the frame's
// points from the frame's.
ShakeOutcome shakeFrame(int q, int f, const Args& args) {
  Rng seq(sceneSeed(2, q, args.seed));
  const Lens lens = drawLens(seq);
  Path start;
  double near, far;
  placeCamera(seq, start, near, far);
  Shake shake;
  shake.base = start.R0;
  shake.c0 = start.c0;
  shake.axis = unitVector(seq);
  shake.amp = 8 * kDeg;
  shake.period = 4;
  shake.phase = uniform(seq, 0, 2 * kPi);
  shake.sway = unitVector(seq) * (0.01 * 0.5 * (near + far));
  shake.swayPhase = uniform(seq, 0, 2 * kPi);
  shake.lines = lens.lines();
  shake.tau0 = f + lens.camera.r0 / lens.lines();

  // Frames draw from a block of their own (6), apart from the sequences' seeds.
  const std::uint64_t frameSeed = sceneSeed(6, q * kShakeFrames + f, args.seed);
  Rng rng(frameSeed);
  const Path at = shake.atReference();
  Scene sc;
  sc.lens = lens;
  sc.truth = truthOf(lens, at);
  sc.depth = 0.5 * (near + far);
  sc.polynomial = false;
  const int n = 300 + pick(rng, 701);
  ShakeOutcome o;
  o.n = n;
  if (!drawMatches(rng, sc, at, shake, cloud(near, far), anywhere(lens), n, 0.2, false))
    return o;
  o.valid = true;
  const DorvakPose est = estimate(sc, frameSeed * 31 + 7);
  const DorvakPose ls = fromTruth(sc, DorvakMotionOrder::Accelerating);
  o.ok = est.ok;
  o.rotation = rotationError(est, sc);
  o.lsRotation = rotationError(ls, sc);
  o.kept = trueShareKept(est, sc);
  o.order = est.ok ? orderName(est.motionOrder) : "";
  return o;
}

void shakeFamily(const Args& args) {
  const int sequences = scaled(10, args), count = sequences * kShakeFrames;
  std::vector<ShakeOutcome> out(count);
  parallelFor(args.threads, count, [&](int i) {
    out[i] = shakeFrame(i / kShakeFrames, i % kShakeFrames, args);
  });
  if (args.perScene) {
    Csv all(args, "heldout_motion_shake_scenes",
            "sequence,frame,n,ok,rotation_deg,ls_rotation_deg,true_kept,order");
    for (int i = 0; i < count; ++i) {
      const ShakeOutcome& o = out[i];
      if (o.valid)
        all.print("%d,%d,%d,%d,%.4g,%.4g,%.3f,%s\n", i / kShakeFrames, i % kShakeFrames, o.n,
                  o.ok, o.rotation, o.lsRotation, o.kept, o.order.c_str());
    }
  }
  say("## 2. Hand shake (30 frames, 8 deg amplitude, 4-frame period, 300-1000 points, 1 px, "
      "20 %% wrong)\n\n");
  Table table(args, "heldout_motion_shake",
              "sequence,frames,no_pose,median_rotation_deg,worst_rotation_deg,"
              "ls_median_rotation_deg,ls_worst_rotation_deg,median_true_kept,kept_accelerating",
              {"sequence", "frames", "no pose", "median rot (deg)", "worst rot (deg)",
               "LS-from-truth median", "LS-from-truth worst", "median share of true inliers kept",
               "kept accelerating"});
  for (int q = -1; q < sequences; ++q) {
    std::vector<double> rot, ls, kept;
    int frames = 0, none = 0, accelerating = 0;
    for (int i = 0; i < count; ++i) {
      const ShakeOutcome& o = out[i];
      if (!o.valid || (q >= 0 && i / kShakeFrames != q)) continue;
      ++frames;
      none += !o.ok;
      accelerating += o.order == "accelerating";
      // A frame without a pose counts as the worst.
      rot.push_back(o.ok ? o.rotation : std::numeric_limits<double>::infinity());
      ls.push_back(o.lsRotation), kept.push_back(o.ok ? o.kept : 0);
    }
    table.row(q < 0 ? "all" : std::to_string(q),
              {cell(frames), cell(none), cell(medianOf(rot)), cell(worstOf(rot)), cell(medianOf(ls)),
               cell(worstOf(ls)), cell(medianOf(kept)), cell(accelerating)});
  }
  say("\n");
}

// ---------------------------------------------------------------------------------------------
// 3. A still camera before a board.

struct BoardSetting {
  bool oblique;
  double wrong;
  int n;
};
const Grid kBoardGrid{{{0, 1}, {0, 0.2, 0.4}, {50, 150, 500}}, {{"frontal", "oblique"}, {}, {}}};
BoardSetting boardSetting(int s) {
  const Grid& g = kBoardGrid;
  return {g.at(s, 0) != 0, g.at(s, 1), static_cast<int>(g.at(s, 2))};
}

// The poses compared: dorvak and OpenCV, each on all matches (robust) and on the true matches,
// and dorvak's least squares from the truth (default options): whether the data pin the pose.
enum { kDorvak, kOpenCV, kDorvakTrue, kOpenCVTrue, kDorvakFromTruth, kBoardRuns };
const char* const kBoardRunNames[] = {"dorvak", "opencv", "dorvak_true", "opencv_true",
                                      "dorvak_ls_from_truth"};

struct BoardOutcome {
  bool valid = false;
  double sigma = 0;
  double rotation[kBoardRuns] = {kNaN, kNaN, kNaN, kNaN, kNaN};  // NaN: no pose
  std::string cells() const {
    return format("%.3f,%.4g,%.4g,%.4g,%.4g,%.4g", sigma, rotation[0], rotation[1], rotation[2],
                  rotation[3], rotation[4]);
  }
};

#ifdef DORVAK_HELDOUT_OPENCV
// OpenCV on the given matches: robust: solvePnPRansac (P3P, 4 px, 0.99, up to 1000 samples),
// then SQPnP and solvePnPRefineLM on its inliers; else SQPnP and solvePnPRefineLM on all.
// The rotation (world to camera), or false.
bool openCV(const Scene& sc, const std::vector<int>& use, bool robust, Mat3& R) {
  const DorvakCamera& c = sc.lens.camera;
  const cv::Mat K = (cv::Mat_<double>(3, 3) << c.fx, 0, c.cx, 0, c.fy, c.cy, 0, 0, 1);
  const cv::Mat dist = (cv::Mat_<double>(1, 5) << c.k1, c.k2, c.p1, c.p2, c.k3);
  auto take = [&](const std::vector<int>& idx, cv::Mat& object, cv::Mat& image) {
    object.create(static_cast<int>(idx.size()), 3, CV_64F);
    image.create(static_cast<int>(idx.size()), 2, CV_64F);
    for (size_t k = 0; k < idx.size(); ++k) {
      for (int j = 0; j < 3; ++j) object.at<double>(static_cast<int>(k), j) = sc.X[3 * idx[k] + j];
      for (int j = 0; j < 2; ++j)
        image.at<double>(static_cast<int>(k), j) = sc.pixels[2 * idx[k] + j];
    }
  };
  cv::Mat object, image, rvec, tvec;
  take(use, object, image);
  std::vector<int> inliers = use;
  try {
    if (robust) {
      cv::Mat in;
      if (!cv::solvePnPRansac(object, image, K, dist, rvec, tvec, false, 1000, 4.0f, 0.99, in,
                              cv::SOLVEPNP_P3P) ||
          in.rows < 4)
        return false;
      inliers.clear();
      for (int i = 0; i < in.rows; ++i) inliers.push_back(use[in.at<int>(i)]);
      take(inliers, object, image);
    }
    if (!cv::solvePnP(object, image, K, dist, rvec, tvec, false, cv::SOLVEPNP_SQPNP)) return false;
    cv::solvePnPRefineLM(object, image, K, dist, rvec, tvec);
  } catch (const cv::Exception&) {
    return false;
  }
  cv::Mat M;
  cv::Rodrigues(rvec, M);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R(i, j) = M.at<double>(i, j);
  return true;
}
#endif

BoardOutcome boardScene(const BoardSetting& st, std::uint64_t seed) {
  Rng rng(seed);
  const Lens lens = drawLens(rng);
  Path path;  // still
  path.R0 = rotation(unitVector(rng) * uniform(rng, 0, kPi));
  path.c0 = Vec3(uniform(rng, -5, 5), uniform(rng, -5, 5), uniform(rng, -5, 5));
  const double d = uniform(rng, 1, 6), phi = uniform(rng, 0, 2 * kPi);
  const double tilt = st.oblique ? uniform(rng, 40, 65) : uniform(rng, 0, 10);
  const Vec3 normal =
      rotation(Vec3(std::cos(phi), std::sin(phi), 0) * (tilt * kDeg)) * Vec3::UnitZ();
  // The board covers a rectangle of 50-100 % of each side of the image.
  const double bw = lens.width * uniform(rng, 0.5, 1), bh = lens.height * uniform(rng, 0.5, 1);
  const double bx = uniform(rng, 0, lens.width - bw), by = uniform(rng, 0, lens.height - bh);
  Scene sc;
  sc.lens = lens;
  sc.truth = truthOf(lens, path);
  sc.sigma = uniform(rng, 0.5, 2);
  sc.depth = d;
  BoardOutcome o;
  o.sigma = sc.sigma;
  const auto onBoard = [=](Rng& r) { return Vec2(bx + uniform(r, 0, bw), by + uniform(r, 0, bh)); };
  if (!drawMatches(rng, sc, path, path, plane(normal, d), onBoard, st.n, st.wrong, false))
    return o;
  checks.add(sc);
  o.valid = true;
  const DorvakPose all = estimate(sc, seed * 31 + 7);
  o.rotation[kDorvak] = rotationError(all, sc);
  // The true matches alone, as a scene of their own.
  Scene only = sc;
  only.n = static_cast<int>(sc.trueMatches.size());
  only.X.clear(), only.pixels.clear();
  for (int i : sc.trueMatches) {
    only.X.insert(only.X.end(), &sc.X[3 * i], &sc.X[3 * i] + 3);
    only.pixels.insert(only.pixels.end(), &sc.pixels[2 * i], &sc.pixels[2 * i] + 2);
  }
  o.rotation[kDorvakTrue] = rotationError(estimate(only, seed * 31 + 7), sc);
  o.rotation[kDorvakFromTruth] = rotationError(fromTruth(sc, DorvakMotionOrder::Auto), sc);
#ifdef DORVAK_HELDOUT_OPENCV
  std::vector<int> every(sc.n);
  for (int i = 0; i < sc.n; ++i) every[i] = i;
  Mat3 R;
  if (openCV(sc, every, true, R)) o.rotation[kOpenCV] = angleDeg(R, path.R0);
  if (openCV(sc, sc.trueMatches, false, R)) o.rotation[kOpenCVTrue] = angleDeg(R, path.R0);
#endif
  return o;
}

void boardFamily(const Args& args) {
  const Grid& grid = kBoardGrid;
  const int per = scaled(20, args), count = per * grid.size();
  const std::vector<BoardOutcome> out = runGrid<BoardOutcome>(
      args, grid, per, 3, [](int s, std::uint64_t seed) { return boardScene(boardSetting(s), seed); });
  writeScenes(args, "heldout_motion_board_scenes",
              "scene,view,wrong,n,sigma_px,dorvak_deg,opencv_deg,dorvak_true_deg,opencv_true_deg,"
              "dorvak_ls_from_truth_deg",
              grid, per, out);
  std::string header = "view,wrong,n,scenes";
  for (const char* r : kBoardRunNames)
    header += std::string(",") + r + "_failures," + r + "_median_deg";
  say("## 3. Still camera before a board (0-40 %% wrong, 0.5-2 px)\n\n"
      "Failures (> 1 deg or no pose), median rotation error (deg); robust: each on all "
      "matches; true: each on the true matches only; dorvak's least squares from the truth "
      "on all matches.\n\n");
  Table table(args, "heldout_motion_board", header.c_str(),
              {"view", "wrong", "n", "scenes", "dorvak: failures", "median", "OpenCV: failures",
               "median", "dorvak, true: failures", "median", "OpenCV, true: failures",
               "median", "dorvak LS from truth: failures", "median"});
  for (const Pool& p : poolsOf(grid, {0, 1})) {
    int scenes = 0, failures[kBoardRuns] = {};
    std::vector<double> rot[kBoardRuns];
    for (int i = 0; i < count; ++i) {
      const BoardOutcome& o = out[i];
      if (!o.valid || !p.keep(i / per)) continue;
      ++scenes;
      for (int r = 0; r < kBoardRuns; ++r) {
        failures[r] += !(o.rotation[r] <= 1);
        rot[r].push_back(o.rotation[r]);
      }
    }
    std::vector<std::string> cells = {cell(scenes)};
    for (int r = 0; r < kBoardRuns; ++r)
      cells.insert(cells.end(), {cell(failures[r]), cell(medianOf(rot[r]))});
    table.row(p.label, cells);
  }
#ifndef DORVAK_HELDOUT_OPENCV
  say("\nBuilt without OpenCV: its columns count every scene a failure.\n");
#endif
  say("\n");
}

// ---------------------------------------------------------------------------------------------
// 4. Flat ground from a drone with a gyroscope.

struct GroundSetting {
  double degPerFrame, wrong;
  int n;
};
const Grid kGroundGrid{{{10, 20, 30, 40}, {0, 0.3}, {150, 500}}, {}};
GroundSetting groundSetting(int s) {
  const Grid& g = kGroundGrid;
  return {g.at(s, 0), g.at(s, 1), static_cast<int>(g.at(s, 2))};
}

struct GroundOutcome {
  bool valid = false;
  double gyro = kNaN, none = kNaN, ls = kNaN, gyroRate = kNaN, noneRate = kNaN;
  std::string cells() const {
    return format("%.4g,%.4g,%.4g,%.4g,%.4g", gyro, none, ls, gyroRate, noneRate);
  }
};

GroundOutcome groundScene(const GroundSetting& st, std::uint64_t seed) {
  Rng rng(seed);
  const Lens lens = drawLens(rng);
  const double L = lens.lines();
  // 20-80 m up, looking 40-80 deg below the horizon, flying 0.5-2 % of its height per frame.
  const double height = uniform(rng, 20, 80), pitch = uniform(rng, 40, 80) * kDeg;
  const double heading = uniform(rng, 0, 2 * kPi), course = uniform(rng, 0, 2 * kPi);
  Path path;
  path.c0 = Vec3(uniform(rng, -100, 100), uniform(rng, -100, 100), height);
  const Vec3 f(std::cos(pitch) * std::cos(heading), std::cos(pitch) * std::sin(heading),
               -std::sin(pitch));
  path.R0 = lookAt(path.c0, path.c0 + f, uniform(rng, -10, 10) * kDeg);
  path.w = unitVector(rng) * (st.degPerFrame * kDeg / L);
  path.vel = Vec3(std::cos(course), std::sin(course), 0) * (uniform(rng, 0.005, 0.02) * height / L);
  Scene sc;
  sc.lens = lens;
  sc.truth = truthOf(lens, path);
  sc.depth = height / std::sin(pitch);
  // The ground z = 0 in the camera's frame at time 0: n.x = height with n = -R0 e_z.
  const Vec3 normal = -(path.R0 * Vec3::UnitZ());
  GroundOutcome o;
  if (!drawMatches(rng, sc, path, path, plane(normal, height), anywhere(lens), st.n, st.wrong,
                   true))
    return o;
  checks.add(sc);
  o.valid = true;
  // The gyroscope's rate: Gaussian per component, sd = 1 % of |w| / sqrt(3) (an RMS error of
  // 1 % of |w|), passed with that sd as its uncertainty.
  const double sd = 0.01 * path.w.norm() / std::sqrt(3.0);
  std::normal_distribution<double> g(0, sd);
  const Vec3 gyro = path.w + Vec3(g(rng), g(rng), g(rng));
  DorvakRansacOptions options;
  options.angularVelocity = gyro.data();
  options.angularVelocityUncertainty = sd;
  const DorvakPose with = estimate(sc, seed * 31 + 7, options);
  const DorvakPose without = estimate(sc, seed * 31 + 7);
  o.gyro = rotationError(with, sc);
  o.none = rotationError(without, sc);
  o.gyroRate = rateError(with, sc);
  o.noneRate = rateError(without, sc);
  o.ls = rotationError(fromTruth(sc, DorvakMotionOrder::Constant), sc);
  return o;
}

void groundFamily(const Args& args) {
  const Grid& grid = kGroundGrid;
  const int per = scaled(15, args), count = per * grid.size();
  const std::vector<GroundOutcome> out = runGrid<GroundOutcome>(
      args, grid, per, 4, [](int s, std::uint64_t seed) { return groundScene(groundSetting(s), seed); });
  writeScenes(args, "heldout_motion_ground_scenes",
              "scene,deg_per_frame,wrong,n,gyro_deg,no_gyro_deg,ls_deg,gyro_rate_error,"
              "no_gyro_rate_error",
              grid, per, out);
  say("## 4. Flat ground from a drone, gyroscope within 1 %% (1 px)\n\n");
  Table table(args, "heldout_motion_ground",
              "deg_per_frame,wrong,n,scenes,gyro_no_pose,gyro_median_deg,gyro_over_1deg,"
              "no_gyro_no_pose,no_gyro_median_deg,no_gyro_over_1deg,ls_median_deg,"
              "gyro_median_rate_error,no_gyro_median_rate_error",
              {"deg/frame", "wrong", "n", "scenes", "gyro: no pose", "gyro: median (deg)",
               "gyro: > 1 deg", "no gyro: no pose", "no gyro: median (deg)", "no gyro: > 1 deg",
               "LS from truth median", "w error, gyro (deg/frame)", "w error, no gyro"});
  for (const Pool& p : poolsOf(grid, {0, 1})) {
    int scenes = 0, gyroNone = 0, gyroFar = 0, noneNone = 0, noneFar = 0;
    std::vector<double> gyro, none, ls, gyroRate, noneRate;
    for (int i = 0; i < count; ++i) {
      const GroundOutcome& o = out[i];
      if (!o.valid || !p.keep(i / per)) continue;
      ++scenes;
      gyroNone += std::isnan(o.gyro), gyroFar += o.gyro > 1;
      noneNone += std::isnan(o.none), noneFar += o.none > 1;
      gyro.push_back(o.gyro), none.push_back(o.none), ls.push_back(o.ls);
      gyroRate.push_back(o.gyroRate), noneRate.push_back(o.noneRate);
    }
    table.row(p.label, {cell(scenes), cell(gyroNone), cell(medianOf(gyro)), cell(gyroFar),
                        cell(noneNone), cell(medianOf(none)), cell(noneFar), cell(medianOf(ls)),
                        cell(medianOf(gyroRate)), cell(medianOf(noneRate))});
  }
  say("\n");
}

// ---------------------------------------------------------------------------------------------
// 5. The covariance's calibration on constant-motion scenes.

struct CovSetting {
  double degPerFrame;
  int n;
  double wrong;
};
const Grid kCovGrid{{{0, 10, 20, 40}, {100, 1000}, {0, 0.2}}, {}};
CovSetting covSetting(int s) {
  const Grid& g = kCovGrid;
  return {g.at(s, 0), static_cast<int>(g.at(s, 1)), g.at(s, 2)};
}

// The blocks judged: the rotation vector d, C, w, t (components 0-2, 3-5, 6-8, 9-11).
constexpr int kCovBlocks = 4;
const char* const kCovBlockNames[kCovBlocks] = {"rotation", "C", "w", "t"};
constexpr double kHalfNormalMedian = 0.6744897501960817;

struct CovOutcome {
  bool valid = false, ok = false, far = false;
  int state = 0;  // 0 covariance used, 1 none (empty), 2 not finite in the blocks judged
  std::vector<double> z[kCovBlocks];  // |error| / predicted sd per component (sd > 0 only)
  double rotation = kNaN;
  // The least squares from the truth against the constant model's bound: a check of the
  // bound (the median of |e| / sqrt(E|e|^2) for a 3D Gaussian: 0.67 with one axis dominating
  // to 0.89 with equal axes).
  double lsRatio = kNaN;
  std::string cells() const {
    return format("%d,%.4g,%s,%.3g,%.3g,%.3g,%.3g,%.3g", ok, rotation,
                  state == 0 ? "used" : state == 1 ? "none" : "not_finite", medianOf(z[0]),
                  medianOf(z[1]), medianOf(z[2]), medianOf(z[3]), lsRatio);
  }
};

CovOutcome covScene(const CovSetting& st, std::uint64_t seed) {
  Rng rng(seed);
  const Lens lens = drawLens(rng);
  const double L = lens.lines();
  Path path;
  double near, far;
  placeCamera(rng, path, near, far);
  path.w = unitVector(rng) * (st.degPerFrame * kDeg / L);
  if (st.degPerFrame > 0)
    path.vel = unitVector(rng) * (uniform(rng, 0, 0.05) * 0.5 * (near + far) / L);
  const Scene sc = cloudScene(rng, lens, path, near, far, st.n, st.wrong, false, 1.0);
  CovOutcome o;
  if (!sc.valid) return o;
  checks.add(sc);
  o.valid = true;
  o.lsRatio = rotationError(fromTruth(sc, DorvakMotionOrder::Constant), sc) /
              (rotationBound<12>(sc) / kDeg);
  const DorvakPose est = estimate(sc, seed * 31 + 7);
  o.ok = est.ok;
  if (!est.ok) return o;
  o.rotation = rotationError(est, sc);
  o.far = o.rotation > 1;
  if (est.covariance.size() != 225) {
    o.state = 1;
    return o;
  }
  // Errors in the covariance's parameters: true R = exp([d]x) R, the rest true - estimate.
  const Eigen::AngleAxisd turn(rotationOf(sc.truth) * rotationOf(est).transpose());
  Eigen::Matrix<double, 12, 1> e;
  e << turn.angle() * turn.axis(), vec(sc.truth.C) - vec(est.C), vec(sc.truth.w) - vec(est.w),
      vec(sc.truth.t) - vec(est.t);
  for (int i = 0; i < 12; ++i) {
    const double var = est.covariance[16 * i];  // diagonal of the 15x15
    if (!std::isfinite(var)) o.state = 2;
  }
  if (o.state) return o;
  for (int i = 0; i < 12; ++i) {
    const double var = est.covariance[16 * i];
    if (var > 0) o.z[i / 3].push_back(std::abs(e(i)) / std::sqrt(var));
  }
  return o;
}

void covarianceFamily(const Args& args) {
  const Grid& grid = kCovGrid;
  const int per = scaled(25, args), count = per * grid.size();
  const std::vector<CovOutcome> out = runGrid<CovOutcome>(
      args, grid, per, 5, [](int s, std::uint64_t seed) { return covScene(covSetting(s), seed); });
  writeScenes(args, "heldout_motion_covariance_scenes",
              "scene,deg_per_frame,n,wrong,ok,rotation_deg,state,z_rotation_median,z_C_median,"
              "z_w_median,z_t_median,ls_over_constant_bound",
              grid, per, out);
  std::string header = "deg_per_frame,n,wrong,scenes,no_pose,over_1deg,no_covariance,not_finite";
  for (const char* b : kCovBlockNames) header += std::string(",") + b + "_ratio";
  header += ",ls_over_constant_bound";
  say("## 5. Covariance calibration (constant motion, 1 px)\n\n"
      "median(|error| / predicted sd) / 0.674 per block, over every component of every scene "
      "with a finite covariance; 1 is calibrated. Last column: median rotation error of the "
      "least squares from the truth over the constant model's Cramer-Rao bound (0.67-0.89 "
      "expected).\n\n");
  Table table(args, "heldout_motion_covariance", header.c_str(),
              {"deg/frame", "n", "wrong", "scenes", "no pose", "> 1 deg", "no covariance",
               "not finite", "rotation", "C", "w", "t", "LS from truth / CRB"});
  for (const Pool& p : poolsOf(grid, {0, 1})) {
    int scenes = 0, none = 0, far = 0, empty = 0, infinite = 0;
    std::vector<double> z[kCovBlocks], ls;
    for (int i = 0; i < count; ++i) {
      const CovOutcome& o = out[i];
      if (!o.valid || !p.keep(i / per)) continue;
      ++scenes;
      ls.push_back(o.lsRatio);
      none += !o.ok, far += o.far;
      if (!o.ok) continue;
      empty += o.state == 1, infinite += o.state == 2;
      for (int b = 0; b < kCovBlocks; ++b) z[b].insert(z[b].end(), o.z[b].begin(), o.z[b].end());
    }
    std::vector<std::string> cells = {cell(scenes), cell(none), cell(far), cell(empty),
                                      cell(infinite)};
    for (int b = 0; b < kCovBlocks; ++b) cells.push_back(cell(medianOf(z[b]) / kHalfNormalMedian));
    cells.push_back(cell(medianOf(ls)));
    table.row(p.label, cells);
  }
  say("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = parse(argc, argv);
  say("# heldout_motion (seed %llu, scale %g)\n\n", static_cast<unsigned long long>(args.seed),
      args.scale);
  accelFamily(args);
  shakeFamily(args);
  boardFamily(args);
  groundFamily(args);
  covarianceFamily(args);
  say("Own recording against dorvakProject of the true pose, over the true matches (the hand "
      "shake left out: its truth is the pose at r0 only): a = 0: largest %.3g px, %d of %d "
      "without a pixel; a != 0: largest %.3g px, %d of %d without a pixel. The accelerating "
      "model's pixel at the recorded line (the bound's map) against the recording: largest "
      "%.3g px.\n",
      checks.largest[0], checks.unprojected[0], checks.matches[0], checks.largest[1],
      checks.unprojected[1], checks.matches[1], checks.model);
  std::fputs(summary.c_str(), stdout);
  const std::string path = args.out + "/heldout_motion_summary.md";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "heldout_motion: cannot write %s\n", path.c_str());
    return 1;
  }
  std::fputs(summary.c_str(), f);
  std::fclose(f);
  return 0;
}
