// ransac_invariance: the robust estimator on the same images of a scene moved away from the
// world's origin and scaled. Noise-free, 30 % outliers, 20 deg/frame, the camera turning about
// its centre (tests/ransac_scene.h), CameraCentred; each scene is estimated once as drawn and
// once per placement, with the same seed. Writes DIR/ransac_invariance.csv, one row per
// placement: poses found, scenes with exactly the true inliers, scenes whose pose is the truth
// to 1e-6 (rotation, and camera centre relative to its distance from the scene's mean point),
// the worst of both errors.
//
//   ransac_invariance [--out DIR] [--scale F] [--threads N]
//
// --scale F runs F x 200 scenes per placement (at least 1).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ransac_scene.h"
#include "dorvak/dorvak_ransac.h"

using namespace ransac_scene;

namespace {

struct Placement {
  double offset, scale;
};

const Placement kPlacements[] = {{0, 1},      {1e3, 1},     {1e4, 1},    {1e5, 1},
                                 {1e6, 1},    {0, 1e-150},  {0, 1e-30},  {0, 1e-10},
                                 {0, 1e10},   {0, 1e30},    {0, 1e150},  {1e6, 1e30}};

struct Result {
  bool ok = false, exactInliers = false;
  double rotation = INFINITY, centre = INFINITY;
};

Result estimate(const Scene& sc, const Placement& pl, std::uint64_t seed) {
  std::vector<double> X(sc.X.size());
  for (std::size_t i = 0; i < X.size(); ++i) X[i] = pl.scale * (sc.X[i] + pl.offset);
  DorvakRansacOptions o;
  o.seed = seed;
  const DorvakPose p = dorvakRansac(X.data(), sc.u.data(), sc.n(), sc.r0, o);
  Result r;
  if (!p.ok) return r;
  r.ok = true;
  std::vector<int> truth;
  for (int k = 0; k < sc.n(); ++k)
    if (sc.inlier[k]) truth.push_back(k);
  r.exactInliers = p.inliers == truth;
  const Eigen::Map<const Eigen::Matrix3d> R(p.R);
  const Eigen::Map<const Eigen::Vector3d> C(p.C);
  r.rotation = (R - sc.R).norm();
  const Eigen::Vector3d centre = pl.scale * (sc.centre() + pl.offset * Eigen::Vector3d::Ones());
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (int k = 0; k < sc.n(); ++k) mean += Eigen::Map<const Eigen::Vector3d>(&X[3 * k]);
  mean /= sc.n();
  // stableNorm: at 1e-150 the squares of the errors underflow.
  r.centre = (-R.transpose() * C - centre).stableNorm() / (centre - mean).stableNorm();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = "docs";
  double scale = 1;
  int threads = 4;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--scale" && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else if (a == "--threads" && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: ransac_invariance [--out DIR] [--scale F] [--threads N]\n");
      return 2;
    }
  }
  const int scenes = std::max(1, static_cast<int>(std::lround(200 * scale)));
  Setting st;
  st.degreesPerFrame = 20;
  st.outlierShare = 0.3;
  const std::size_t placements = sizeof kPlacements / sizeof *kPlacements;
  std::vector<Result> results(placements * scenes);
  std::atomic<int> next{0};
  auto work = [&] {
    for (int s; (s = next++) < scenes;) {
      const Scene sc = makeScene(st, 5000 + s);
      for (std::size_t p = 0; p < placements; ++p)
        results[p * scenes + s] = estimate(sc, kPlacements[p], s);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();

  const std::string path = out + "/ransac_invariance.csv";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    return 1;
  }
  std::fprintf(f, "offset,scale,scenes,ok,exact_inliers,truth_1e-6,worst_rotation,worst_centre\n");
  for (std::size_t p = 0; p < placements; ++p) {
    int ok = 0, exact = 0, truth = 0;
    double rot = 0, centre = 0;
    for (int s = 0; s < scenes; ++s) {
      const Result& r = results[p * scenes + s];
      ok += r.ok;
      exact += r.exactInliers;
      truth += r.rotation < 1e-6 && r.centre < 1e-6;
      rot = std::max(rot, r.rotation);
      centre = std::max(centre, r.centre);
    }
    const Placement& pl = kPlacements[p];
    std::fprintf(f, "%g,%g,%d,%d,%d,%d,%.3g,%.3g\n", pl.offset, pl.scale, scenes, ok, exact,
                 truth, rot, centre);
    std::printf("offset %-6g scale %-7g: %d of %d posed, %d exact inliers, %d truth to 1e-6 "
                "(worst rotation %.2g, centre %.2g)\n",
                pl.offset, pl.scale, ok, scenes, exact, truth, rot, centre);
  }
  std::fclose(f);
  return 0;
}
