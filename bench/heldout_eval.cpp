// heldout_eval: the robust estimator on pixel scenes of a generator of its own, drawn apart
// from the other evaluations and used to report only (its seeds are no tuning set).
//
// Each scene is a real camera (K, OpenCV distortion, rows / columns / reversed readout, 480 to
// 1080 lines) moving over one frame (still, turning at a constant rate with translation, or
// with the turn rate changing), a scene geometry (3D clouds near or far, a board, a building
// corner of two or three planes, a ground plane seen obliquely), 20, 100 or 1000 matches with
// 0.5-2 px noise and uniform or structured wrong matches. The pixels are where the sensor
// records each point: the line l at which the moving point's distorted image lies on line l,
// solved here on the trajectory itself (and checked against dorvakProject of the true pose
// wherever the estimator's model is exact).
//
// Per scene: dorvakRansac with the camera (default options, a seed per scene), the least
// squares of the true pose (dorvakRefine on all matches), both scored by the same MSAC sum at
// the recorded pixel. Writes DIR/heldout_eval.csv (one row per setting, then summaries),
// DIR/heldout_samplers.csv (20 points: the default against the six-point sampler on the same
// scenes) and DIR/heldout_seeds.csv (a few determined scenes, each with 50
// seeds); with --scenes 1 also DIR/heldout_scenes.csv, a row per scene. docs/heldout.md says
// what is drawn and how a failure is defined.
//
// usage: heldout_eval [--out DIR] [--scale F] [--seed S] [--threads N]
#include <dorvak/dorvak_ransac.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/eval_common.h"
#include "bench/heldout_scene.h"

namespace {

using namespace heldout;

// Scene seeds: a block of their own, far from any small seed a developer would try.
constexpr std::uint64_t kSceneSeedBase = 0x68656c646f757400ULL;
constexpr std::uint64_t kStabilitySeedBase = kSceneSeedBase + (1ULL << 32);

// ---------------------------------------------------------------------------------------------
// The settings of the grid.

const int kSizes[] = {20, 100, 1000};
struct OutlierSetting {
  const char* kind;  // uniform, cluster, texture
  double share;
};
const OutlierSetting kOutliers[] = {{"uniform", 0},   {"uniform", 0.5}, {"uniform", 0.8},
                                    {"cluster", 0.3}, {"cluster", 0.6}, {"texture", 0.3},
                                    {"texture", 0.6}};
const char* const kMotions[] = {"still", "turn0-20", "turn20-40", "accelerating"};
const char* const kGeometries[] = {"cloud-near", "cloud-far", "board", "corner", "ground"};
const char* const kReadouts[] = {"rows", "columns", "reversed"};
constexpr int kN = 3, kO = 7, kM = 4, kG = 5, kR = 3;
constexpr int kSettings = kN * kO * kM * kG * kR;
// Scene i has setting (i * kStride) mod kSettings: any run of scenes spreads over the grid.
constexpr int kStride = 853;  // prime, no factor of kSettings
int settingIndex(int scene) {
  return static_cast<int>(static_cast<long long>(scene) * kStride % kSettings);
}

struct Setting {
  int n, outliers, motion, geometry, readout;  // indices into the tables above
};
Setting settingOf(int index) {
  Setting s;
  s.readout = index % kR, index /= kR;
  s.geometry = index % kG, index /= kG;
  s.motion = index % kM, index /= kM;
  s.outliers = index % kO, index /= kO;
  s.n = index;
  return s;
}

Lens drawLens(Rng& rng, int readout) {
  Lens lens;
  DorvakCamera& c = lens.camera;
  const int lineCounts[] = {480, 720, 1080};
  const int lines = lineCounts[pick(rng, 3)];
  const double aspect = pick(rng, 2) ? 16.0 / 9 : 4.0 / 3;
  const int across = static_cast<int>(std::lround(lines * aspect));
  const bool columns = readout == 1 || (readout == 2 && pick(rng, 2));
  c.readout = columns ? DorvakReadout::Columns : DorvakReadout::Rows;
  c.reversed = readout == 2;
  lens.height = columns ? static_cast<int>(std::lround(lines / aspect)) : lines;
  lens.width = columns ? lines : across;
  c.lines = lines;
  c.fx = uniform(rng, 500, 1500);
  c.fy = c.fx * uniform(rng, 0.98, 1.02);
  c.cx = lens.width * (0.5 + uniform(rng, -0.06, 0.06));
  c.cy = lens.height * (0.5 + uniform(rng, -0.06, 0.06));
  if (pick(rng, 4) != 0) {  // a quarter of the lenses without distortion
    c.k1 = uniform(rng, -0.3, 0.2);
    c.k2 = uniform(rng, -0.05, 0.05);
    c.p1 = uniform(rng, -1e-3, 1e-3);
    c.p2 = uniform(rng, -1e-3, 1e-3);
  }
  c.r0 = columns ? c.cx : c.cy;
  lens.maxR2 = raysKept(c);
  return lens;
}

// ---------------------------------------------------------------------------------------------
// Scene geometry: the world point seen along a ray of the camera at time 0.

struct Geometry {
  int kind = 0;
  // Clouds: depth range. Board: plane n.x = d in the camera frame at time 0.
  double near = 1, far = 2, d = 1;
  Vec3 n = Vec3::UnitZ();
  // Corner: walls x = 0 (0 <= y <= size) and y = 0 (0 <= x <= size), 0 <= z <= size, and a
  // floor z = 0 when floor. Ground: the plane z = 0 up to far.
  double size = 1;
  bool floor = false;

  bool point(Rng& rng, const Path& path, const Vec3& ray, Vec3& X) const {
    const Vec3 o = path.c0, dir = path.R0.transpose() * ray;
    switch (kind) {
      case 0:
      case 1:
        X = o + dir * uniform(rng, near, far);
        return true;
      case 2: {
        const double cosine = n.dot(ray.normalized());
        if (cosine < 0.08) return false;
        X = o + dir * (d / n.dot(ray));
        return true;
      }
      case 3: {
        double best = 1e300;
        auto hit = [&](int axis, const Vec3& lo, const Vec3& hi) {
          if (std::abs(dir[axis]) < 1e-12) return;
          const double lambda = -o[axis] / dir[axis];
          if (lambda <= 0 || lambda >= best) return;
          const Vec3 p = o + lambda * dir;
          for (int k = 0; k < 3; ++k)
            if (k != axis && (p[k] < lo[k] || p[k] > hi[k])) return;
          best = lambda, X = p;
        };
        hit(0, Vec3(0, 0, 0), Vec3(0, size, size));
        hit(1, Vec3(0, 0, 0), Vec3(size, 0, size));
        if (floor) hit(2, Vec3(0, 0, 0), Vec3(size, size, 0));
        return best < 1e300;
      }
      default: {
        if (dir.z() >= 0) return false;
        const double lambda = -o.z() / dir.z();
        X = o + lambda * dir;
        return lambda * dir.norm() < far;
      }
    }
  }
};

// The geometry and the camera's pose at time 0; returns a typical depth.
double drawGeometry(Rng& rng, int kind, Geometry& geo, Path& path) {
  geo.kind = kind;
  const Vec3 anywhere(uniform(rng, -5, 5), uniform(rng, -5, 5), uniform(rng, -5, 5));
  switch (kind) {
    case 0:
    case 1:
      geo.near = kind == 0 ? uniform(rng, 0.5, 2) : uniform(rng, 10, 50);
      geo.far = geo.near * (kind == 0 ? uniform(rng, 2, 6) : uniform(rng, 1.2, 2));
      path.R0 = rotation(unitVector(rng) * uniform(rng, 0, kPi));
      path.c0 = anywhere;
      return 0.5 * (geo.near + geo.far);
    case 2: {
      geo.d = uniform(rng, 1, 10);
      // Tilted up to 60 deg away from facing the camera.
      const double phi = uniform(rng, 0, 2 * kPi);
      geo.n = rotation(Vec3(std::cos(phi), std::sin(phi), 0) * uniform(rng, 0, 60 * kDeg)) *
              Vec3::UnitZ();
      path.R0 = rotation(unitVector(rng) * uniform(rng, 0, kPi));
      path.c0 = anywhere;
      return geo.d;
    }
    case 3: {
      const double distance = uniform(rng, 4, 20);
      geo.size = distance * uniform(rng, 1.2, 2.5);
      geo.floor = pick(rng, 2);
      const double azimuth = uniform(rng, 20, 70) * kDeg;
      const double height = uniform(rng, 0.2, 0.8) * geo.size;
      path.c0 = Vec3(distance * std::cos(azimuth), distance * std::sin(azimuth), height);
      const Vec3 target(0, 0, uniform(rng, 0.2, 0.8) * geo.size);
      path.R0 = lookAt(path.c0, target, uniform(rng, -10, 10) * kDeg);
      return distance;
    }
    default: {
      const double height = uniform(rng, 1, 5);
      const double pitch = uniform(rng, 15, 45) * kDeg, heading = uniform(rng, 0, 2 * kPi);
      geo.far = 40 * height;
      path.c0 = Vec3(anywhere.x(), anywhere.y(), height);
      const Vec3 f(std::cos(pitch) * std::cos(heading), std::cos(pitch) * std::sin(heading),
                   -std::sin(pitch));
      path.R0 = lookAt(path.c0, path.c0 + f, uniform(rng, -10, 10) * kDeg);
      return height / std::sin(pitch);
    }
  }
}

void drawMotion(Rng& rng, int motion, int lines, double depth, Path& path) {
  if (motion == 0) return;
  const double perFrame =
      motion == 1 ? uniform(rng, 0, 20) : motion == 2 ? uniform(rng, 20, 40) : uniform(rng, 5, 40);
  path.w = unitVector(rng) * (perFrame * kDeg / lines);
  path.vel = unitVector(rng) * (uniform(rng, 0, 0.1) * depth / lines);
  if (motion == 3)  // the turn rate changes by 20-50 % of itself over the frame
    path.a = unitVector(rng) * (uniform(rng, 0.2, 0.5) * path.w.norm() / lines);
}

// ---------------------------------------------------------------------------------------------
// One scene.

struct Scene {
  Lens lens;
  Path path;
  std::vector<double> X, pixels;  // 3xn, 2xn
  int n = 0;
  double projectionCheck = 0;  // largest |own recording - dorvakProject| of the true matches
};

DorvakPose truePose(const Scene& sc) {
  DorvakPose p;
  p.ok = true;
  p.status = DorvakStatus::Ok;
  p.model = DorvakMotion::CameraCentred;
  Eigen::Map<Mat3>(p.R) = sc.path.R0;
  Eigen::Map<Vec3>(p.C) = -sc.path.R0 * sc.path.c0;
  Eigen::Map<Vec3>(p.t) = -sc.path.R0 * sc.path.vel;
  Eigen::Map<Vec3>(p.w) = sc.path.w;
  p.hasCamera = true;
  p.camera = sc.lens.camera;
  p.r0 = sc.lens.camera.r0;
  return p;
}

// A scene point seen in the image (drawn at a pixel of the given sampler) and its recording
// under path. False after too many misses.
bool drawMatch(Rng& rng, const Lens& lens, const Geometry& geo, const Path& sight,
               const Path& recorded, const std::function<Vec2()>& where, Vec3& X, Vec2& p) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    Vec3 ray;
    if (!lens.ray(where(), ray) || !geo.point(rng, sight, ray, X)) continue;
    if (record(lens, recorded, X, p)) return true;
  }
  return false;
}

Scene drawScene(std::uint64_t seed, const Setting& st) {
  Rng rng(seed);
  Scene sc;
  sc.n = kSizes[st.n];
  sc.lens = drawLens(rng, st.readout);
  const Lens& lens = sc.lens;
  Geometry geo;
  const double depth = drawGeometry(rng, st.geometry, geo, sc.path);
  drawMotion(rng, st.motion, lens.lines(), depth, sc.path);
  std::normal_distribution<double> noise(0, uniform(rng, 0.5, 2));
  auto anyPixel = [&] { return Vec2(uniform(rng, 0, lens.width), uniform(rng, 0, lens.height)); };

  const OutlierSetting& os = kOutliers[st.outliers];
  const int n = sc.n, wrong = static_cast<int>(std::lround(os.share * n));
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  sc.X.assign(3 * n, 0);
  sc.pixels.assign(2 * n, 0);
  auto put = [&](int slot, const Vec3& X, const Vec2& p) {
    Eigen::Map<Vec3>(&sc.X[3 * order[slot]]) = X;
    Eigen::Map<Vec2>(&sc.pixels[2 * order[slot]]) = p;
  };
  const DorvakPose truth = truePose(sc);
  const bool modelExact = sc.path.a.isZero();
  for (int k = wrong; k < n; ++k) {
    Vec3 X;
    Vec2 p;
    if (!drawMatch(rng, lens, geo, sc.path, sc.path, anyPixel, X, p)) {
      sc.n = 0;  // nothing of the scene is seen: left out
      return sc;
    }
    Vec2 check;
    if (modelExact)
      sc.projectionCheck = std::max(sc.projectionCheck, dorvakProject(truth, X.data(), check.data())
                                                            ? (check - p).norm()
                                                            : 1e300);
    put(k, X, p + Vec2(noise(rng), noise(rng)));
  }

  int slot = 0;
  if (std::string(os.kind) == "uniform") {
    for (; slot < wrong; ++slot) {
      Vec3 X;
      Vec2 p;
      if (!drawMatch(rng, lens, geo, sc.path, sc.path, anyPixel, X, p)) break;
      put(slot, X, anyPixel());
    }
  } else if (std::string(os.kind) == "cluster") {
    // Patches of the scene each matched as another pose would see them; no patch outnumbers
    // the true matches.
    const int patches = static_cast<int>(std::ceil(os.share / 0.2 - 1e-9));
    for (int c = 0; c < patches && slot < wrong; ++c) {
      const int end = wrong * (c + 1) / patches;
      for (int tries = 0; tries < 20 && slot < end; ++tries) {
        Path other = sc.path;
        other.R0 = rotation(unitVector(rng) * uniform(rng, 3, 15) * kDeg) * sc.path.R0;
        other.c0 += unitVector(rng) * uniform(rng, 0.05, 0.2) * depth;
        const Vec2 centre = anyPixel();
        const double radius = uniform(rng, 0.15, 0.3) * std::min(lens.width, lens.height);
        auto inPatch = [&] {
          const double r = radius * std::sqrt(uniform(rng, 0, 1)), a = uniform(rng, 0, 2 * kPi);
          return Vec2(centre + r * Vec2(std::cos(a), std::sin(a)));
        };
        for (; slot < end; ++slot) {
          Vec3 X;
          Vec2 p;
          if (!drawMatch(rng, lens, geo, sc.path, other, inPatch, X, p)) break;
          put(slot, X, p + Vec2(noise(rng), noise(rng)));
        }
      }
    }
  } else {
    // Repeated texture: matched to the copy one period away, on either side.
    const double period = uniform(rng, 12, 60), a = uniform(rng, 0, 2 * kPi);
    const Vec2 shift = period * Vec2(std::cos(a), std::sin(a));
    for (int attempt = 0; slot < wrong && attempt < 100 * n; ++attempt) {
      Vec3 X;
      Vec2 p;
      if (!drawMatch(rng, lens, geo, sc.path, sc.path, anyPixel, X, p)) break;
      const Vec2 q = p + (pick(rng, 2) ? shift : Vec2(-shift)) + Vec2(noise(rng), noise(rng));
      if (lens.inImage(q)) put(slot++, X, q);
    }
  }
  if (slot < wrong) sc.n = 0;
  return sc;
}

// ---------------------------------------------------------------------------------------------
// Judging a result.

// MSAC at the recorded pixel: per match min(e^2, thr^2), e the distance of dorvakProject's
// pixel from the observed one; a match the pose cannot project costs thr^2.
double msac(const DorvakPose& pose, const Scene& sc, double thr) {
  double sum = 0;
  for (int i = 0; i < sc.n; ++i) {
    Vec2 p;
    if (!dorvakProject(pose, &sc.X[3 * i], p.data())) {
      sum += thr * thr;
      continue;
    }
    sum += std::min((p - Eigen::Map<const Vec2>(&sc.pixels[2 * i])).squaredNorm(), thr * thr);
  }
  return sum;
}

Mat3 rotationOf(const DorvakPose& p) { return Eigen::Map<const Mat3>(p.R); }

// The data determine the pose when the least squares from the truth keeps at least 12 matches
// and stays within this of the true rotation.
constexpr double kDeterminedDeg = 1;

struct Outcome {
  bool valid = false, determined = false, returned = false, failure = false;
  bool clearFailure = false;  // no pose, or the truth's better by more than one match's cap
  double lsRotation = NAN, rotation = NAN, ms = 0, truthScore = 0, score = 0;
  double projectionCheck = 0;
  int lsInliers = 0, inliers = 0;
  double omegaFocal = 0;  // |w| at the reference line, per focal length of lines
};

Outcome judge(const Scene& sc, std::uint64_t seed,
              DorvakSampler sampler = DorvakRansacOptions{}.sampler) {
  Outcome o;
  if (sc.n == 0) return o;
  o.valid = true;
  o.projectionCheck = sc.projectionCheck;
  const DorvakCamera& cam = sc.lens.camera;
  o.omegaFocal = sc.path.w.norm() * (cam.readout == DorvakReadout::Rows ? cam.fy : cam.fx);
  const DorvakRansacOptions defaults;
  const double thr = defaults.pixelThreshold;
  const DorvakPose ls = dorvakRefine(truePose(sc), sc.X.data(), sc.pixels.data(), sc.n, defaults);
  if (ls.ok) o.lsRotation = angleDeg(rotationOf(ls), sc.path.R0);
  o.lsInliers = static_cast<int>(ls.inliers.size());
  o.determined = ls.ok && ls.inliers.size() >= 12 && o.lsRotation <= kDeterminedDeg;

  DorvakRansacOptions options;
  options.seed = seed;
  options.sampler = sampler;
  const auto t0 = std::chrono::steady_clock::now();
  const DorvakPose est = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n, sc.lens.camera, options);
  o.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  o.returned = est.ok;
  if (est.ok) {
    o.rotation = angleDeg(rotationOf(est), sc.path.R0);
    o.inliers = static_cast<int>(est.inliers.size());
    o.score = msac(est, sc, thr);
  }
  if (o.determined) {
    o.truthScore = msac(ls, sc, thr);
    // Better by more than rounding: the same optimum reached twice scores the same.
    o.failure = !est.ok || o.truthScore < o.score - 1e-9 * std::max(1.0, o.score);
    o.clearFailure = !est.ok || o.truthScore < o.score - thr * thr;
  }
  return o;
}

struct Tally {
  int scenes = 0, determined = 0, failures = 0, clearFailures = 0, farFailures = 0;
  std::vector<double> rotation, ms;
  void add(const Outcome& o) {
    if (!o.valid) return;
    ++scenes;
    ms.push_back(o.ms);
    if (!o.determined) return;
    ++determined;
    if (o.returned) rotation.push_back(o.rotation);
    if (o.failure) ++failures;
    if (o.clearFailure) ++clearFailures;
    if (o.failure && !(o.rotation <= 1)) ++farFailures;
  }
};

void writeRow(eval::Csv& csv, const std::string& labels, const Tally& t) {
  csv.print("%s,%d,%d,%d,%.2f,%d,%d,%.4g,%.3g\n", labels.c_str(), t.scenes, t.determined,
            t.failures, t.determined ? 100.0 * t.failures / t.determined : 0.0, t.clearFailures,
            t.farFailures, median(t.rotation), median(t.ms));
}

// ---------------------------------------------------------------------------------------------
// Seed stability: a few determined scenes, each estimated with 50 seeds.

struct StabilityCase {
  int n, outliers, motion, geometry, readout;
};
const StabilityCase kStability[] = {
    {1, 2, 1, 0, 0},  // 100 points, 80 % uniform, slow turn, near cloud, rows
    {1, 4, 2, 3, 1},  // 100 points, 60 % clusters, fast turn, corner, columns
    {1, 6, 3, 4, 2},  // 100 points, 60 % texture, accelerating, ground, reversed
    {0, 0, 2, 2, 0},  // 20 points, no outliers, fast turn, board, rows
    {0, 3, 0, 3, 2},  // 20 points, 30 % clusters, still, corner, reversed
    {2, 2, 2, 1, 1},  // 1000 points, 80 % uniform, fast turn, far cloud, columns
    {2, 4, 3, 3, 0},  // 1000 points, 60 % clusters, accelerating, corner, rows
    {2, 6, 1, 2, 2},  // 1000 points, 60 % texture, slow turn, board, reversed
};

}  // namespace

int main(int argc, char** argv) {
  eval::Args args;
  args.threads = 0;
  int perScene = 0;
  eval::parse(argc, argv, args, {eval::count("--scenes", perScene, 0)},
              "usage: heldout_eval [--out DIR] [--scale F] [--seed S] [--threads N] "
              "[--scenes 1]");

  // Four scenes per setting at scale 1.
  const int scenes = std::max(1, static_cast<int>(std::lround(4.0 * kSettings * args.scale)));
  std::vector<int> order(scenes);
  for (int i = 0; i < scenes; ++i) order[i] = i;
  // The largest scenes first, for the threads' balance.
  std::stable_sort(order.begin(), order.end(), [](int a, int b) {
    return settingOf(settingIndex(a)).n > settingOf(settingIndex(b)).n;
  });
  std::vector<Outcome> outcomes(scenes);
  eval::parallelFor(args.threads, scenes, [&](int k) {
    const int i = order[k];
    const std::uint64_t seed = eval::seeded(kSceneSeedBase + i, args.seed);
    outcomes[i] = judge(drawScene(seed, settingOf(settingIndex(i))), seed * 31 + 7);
  });

  double worstCheck = 0;
  int leftOut = 0;
  for (const Outcome& o : outcomes) {
    if (!o.valid) ++leftOut;
    worstCheck = std::max(worstCheck, o.projectionCheck);
  }
  std::fprintf(stderr,
               "%d scenes (%d left out: too little of the scene in view); own recording against "
               "dorvakProject: at most %.3g px\n",
               scenes, leftOut, worstCheck);

  if (perScene) {  // every scene, for a look at single failures
    eval::Csv all(args.out, "heldout_scenes",
                  "scene,n,outliers,share,motion,geometry,readout,determined,ls_rotation_deg,"
                  "ls_inliers,returned,rotation_deg,inliers,failure,truth_score,score,ms,"
                  "projection_check_px,omega_per_focal");
    for (int i = 0; i < scenes; ++i) {
      const Outcome& o = outcomes[i];
      if (!o.valid) continue;
      const Setting st = settingOf(settingIndex(i));
      all.print("%d,%d,%s,%.1f,%s,%s,%s,%d,%.4g,%d,%d,%.4g,%d,%d,%.8g,%.8g,%.3g,%.3g,%.3g\n", i,
                kSizes[st.n], kOutliers[st.outliers].kind, kOutliers[st.outliers].share,
                kMotions[st.motion], kGeometries[st.geometry], kReadouts[st.readout],
                o.determined, o.lsRotation, o.lsInliers, o.returned, o.rotation, o.inliers,
                o.failure, o.truthScore, o.score, o.ms, o.projectionCheck, o.omegaFocal);
    }
  }

  eval::Csv csv(args.out, "heldout_eval",
                "n,outliers,share,motion,geometry,readout,scenes,determined,search_failures,"
                "failure_pct,clear_failures,far_failures,median_rotation_deg,median_ms");
  std::vector<Tally> perSetting(kSettings);
  for (int i = 0; i < scenes; ++i) perSetting[settingIndex(i)].add(outcomes[i]);
  for (int s = 0; s < kSettings; ++s) {
    const Tally& t = perSetting[s];
    if (t.scenes == 0) continue;
    const Setting st = settingOf(s);
    char labels[160];
    std::snprintf(labels, sizeof labels, "%d,%s,%.1f,%s,%s,%s", kSizes[st.n],
                  kOutliers[st.outliers].kind, kOutliers[st.outliers].share,
                  kMotions[st.motion], kGeometries[st.geometry], kReadouts[st.readout]);
    writeRow(csv, labels, t);
  }
  // Summaries: "all" where a column is pooled ("constant": both steady turn classes; "100+":
  // n = 100 and 1000; "structured": clusters and texture).
  struct Summary {
    std::string labels;
    std::function<bool(const Setting&)> keep;
  };
  std::vector<Summary> summaries = {{"all,all,all,all,all,all", [](const Setting&) { return true; }}};
  for (int v = 0; v < kN; ++v)
    summaries.push_back({std::to_string(kSizes[v]) + ",all,all,all,all,all",
                         [v](const Setting& s) { return s.n == v; }});
  for (int v = 0; v < kO; ++v) {
    char l[64];
    std::snprintf(l, sizeof l, "all,%s,%.1f,all,all,all", kOutliers[v].kind, kOutliers[v].share);
    summaries.push_back({l, [v](const Setting& s) { return s.outliers == v; }});
  }
  for (int v = 0; v < kM; ++v)
    summaries.push_back({std::string("all,all,all,") + kMotions[v] + ",all,all",
                         [v](const Setting& s) { return s.motion == v; }});
  for (int v = 0; v < kG; ++v)
    summaries.push_back({std::string("all,all,all,all,") + kGeometries[v] + ",all",
                         [v](const Setting& s) { return s.geometry == v; }});
  for (int v = 0; v < kR; ++v)
    summaries.push_back({std::string("all,all,all,all,all,") + kReadouts[v],
                         [v](const Setting& s) { return s.readout == v; }});
  for (int v : {2, 4, 6}) {
    char l[64];
    std::snprintf(l, sizeof l, "100+,%s,%.1f,constant,all,all", kOutliers[v].kind,
                  kOutliers[v].share);
    summaries.push_back({l, [v](const Setting& s) {
                           return s.outliers == v && s.n >= 1 && (s.motion == 1 || s.motion == 2);
                         }});
  }
  summaries.push_back({"100+,structured,0.6,constant,all,all", [](const Setting& s) {
                         return (s.outliers == 4 || s.outliers == 6) && s.n >= 1 &&
                                (s.motion == 1 || s.motion == 2);
                       }});
  for (int v = 0; v < kN; ++v)
    summaries.push_back({std::to_string(kSizes[v]) + ",all,all,turn20-40,all,all",
                         [v](const Setting& s) { return s.n == v && s.motion == 2; }});
  for (const Summary& sm : summaries) {
    Tally t;
    for (int i = 0; i < scenes; ++i)
      if (sm.keep(settingOf(settingIndex(i)))) t.add(outcomes[i]);
    writeRow(csv, sm.labels, t);
  }

  // The six-point sampler alone on the determined scenes of 20 points.
  eval::Csv samplers(args.out, "heldout_samplers",
                     "n,motion,determined,failures_default,failures_six_point,failures_both,"
                     "median_ms_default,median_ms_six_point");
  for (int motion = 0; motion < kM; ++motion) {
    std::vector<int> picked;
    for (int i = 0; i < scenes; ++i) {
      const Setting st = settingOf(settingIndex(i));
      if (st.n == 0 && st.motion == motion && outcomes[i].determined) picked.push_back(i);
    }
    std::vector<Outcome> six(picked.size());
    eval::parallelFor(args.threads, static_cast<int>(picked.size()), [&](int k) {
      const int i = picked[k];
      const std::uint64_t seed = eval::seeded(kSceneSeedBase + i, args.seed);
      six[k] = judge(drawScene(seed, settingOf(settingIndex(i))), seed * 31 + 7,
                     DorvakSampler::SixPoint);
    });
    int byDefault = 0, bySix = 0, both = 0;
    std::vector<double> msDefault, msSix;
    for (size_t k = 0; k < picked.size(); ++k) {
      const Outcome& o = outcomes[picked[k]];
      byDefault += o.failure, bySix += six[k].failure, both += o.failure && six[k].failure;
      msDefault.push_back(o.ms), msSix.push_back(six[k].ms);
    }
    samplers.print("%d,%s,%zu,%d,%d,%d,%.3g,%.3g\n", kSizes[0], kMotions[motion], picked.size(),
                   byDefault, bySix, both, median(msDefault), median(msSix));
  }

  // Seed stability.
  const int cases = sizeof kStability / sizeof kStability[0];
  struct Stable {
    bool found = false;
    double lsRotation = NAN, worst = 0, truthScore = 0, bestScore = 0;
    int none = 0, apart = 0, worse = 0;
  };
  std::vector<Stable> stable(cases);
  std::vector<Scene> stableScenes(cases);
  for (int c = 0; c < cases; ++c) {
    const StabilityCase& k = kStability[c];
    const Setting st{k.n, k.outliers, k.motion, k.geometry, k.readout};
    for (int attempt = 0; attempt < 50 && !stable[c].found; ++attempt) {
      const std::uint64_t seed = eval::seeded(kStabilitySeedBase + 1000 * c + attempt, args.seed);
      Scene sc = drawScene(seed, st);
      if (sc.n == 0) continue;
      const DorvakPose ls = dorvakRefine(truePose(sc), sc.X.data(), sc.pixels.data(), sc.n);
      if (!ls.ok || ls.inliers.size() < 12) continue;
      const double e = angleDeg(rotationOf(ls), sc.path.R0);
      if (!(e <= kDeterminedDeg)) continue;
      stable[c].found = true;
      stable[c].lsRotation = e;
      stable[c].truthScore = msac(ls, sc, DorvakRansacOptions{}.pixelThreshold);
      stableScenes[c] = std::move(sc);
    }
  }
  // 50 seeds per scene at scale 1 and above, fewer (at least 4) for a quick look.
  const int seedCount = std::clamp(static_cast<int>(std::lround(50 * args.scale)), 4, 50);
  std::vector<DorvakPose> runs(cases * seedCount);
  eval::parallelFor(args.threads, cases * seedCount, [&](int j) {
    const int c = j / seedCount;
    if (!stable[c].found) return;
    const Scene& sc = stableScenes[c];
    DorvakRansacOptions options;
    options.seed = eval::seeded(1 + j % seedCount, args.seed);
    runs[j] = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n, sc.lens.camera, options);
  });
  eval::Csv seeds(args.out, "heldout_seeds",
                  "n,outliers,share,motion,geometry,readout,ls_rotation_deg,seeds,no_pose,"
                  "over_1deg_from_best,worst_deg_from_best,worse_than_truth");
  for (int c = 0; c < cases; ++c) {
    const StabilityCase& k = kStability[c];
    Stable& s = stable[c];
    if (!s.found) continue;
    const Scene& sc = stableScenes[c];
    const double thr = DorvakRansacOptions{}.pixelThreshold;
    std::vector<double> score(seedCount, 1e300);
    int best = -1;
    for (int r = 0; r < seedCount; ++r) {
      const DorvakPose& p = runs[c * seedCount + r];
      if (!p.ok) {
        ++s.none;
        continue;
      }
      score[r] = msac(p, sc, thr);
      if (s.truthScore < score[r] - 1e-9 * std::max(1.0, score[r])) ++s.worse;
      if (best < 0 || score[r] < score[best]) best = r;
    }
    for (int r = 0; r < seedCount && best >= 0; ++r) {
      const DorvakPose& p = runs[c * seedCount + r];
      if (!p.ok) continue;
      const double d = angleDeg(rotationOf(p), rotationOf(runs[c * seedCount + best]));
      s.worst = std::max(s.worst, d);
      if (d > 1) ++s.apart;
    }
    seeds.print("%d,%s,%.1f,%s,%s,%s,%.3g,%d,%d,%d,%.3g,%d\n", kSizes[k.n],
                kOutliers[k.outliers].kind, kOutliers[k.outliers].share, kMotions[k.motion],
                kGeometries[k.geometry], kReadouts[k.readout], s.lsRotation, seedCount,
                s.none, s.apart, s.worst, s.worse);
  }
  return 0;
}
