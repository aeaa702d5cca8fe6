// ransac_invariance: the robust estimator on the same images of a scene moved away from the
// world's origin and scaled. Noise-free, 30 % outliers, 20 deg/frame, the camera turning about
// its centre (tests/ransac_scene.h), CameraCentred; each scene is estimated once as drawn and
// once per placement, with the same seed. Writes DIR/ransac_invariance.csv, one row per
// placement: poses found, scenes with exactly the true inliers, scenes whose pose is the truth
// to 1e-6 (rotation, and camera centre relative to its distance from the scene's mean point),
// the worst of both errors.
//
//   ransac_invariance [--out DIR] [--scale F] [--threads N] [--seed S]
//
// --scale F runs F x 200 scenes per placement (at least 1). --seed moves the scenes' fixed
// seeds (default 0: the published figures' scenes).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "eval_common.h"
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
  eval::Args args;
  eval::parse(argc, argv, args, {},
              "usage: ransac_invariance [--out DIR] [--scale F] [--threads N] [--seed S]");
  const int scenes = std::max(1, static_cast<int>(std::lround(200 * args.scale)));
  Setting st;
  st.degreesPerFrame = 20;
  st.outlierShare = 0.3;
  const std::size_t placements = sizeof kPlacements / sizeof *kPlacements;
  std::vector<Result> results(placements * scenes);
  eval::parallelFor(args.threads, scenes, [&](int s) {
    const Scene sc = makeScene(st, eval::seeded(5000, args.seed) + s);
    for (std::size_t p = 0; p < placements; ++p)
      results[p * scenes + s] = estimate(sc, kPlacements[p], s);
  });

  eval::Csv f(args.out, "ransac_invariance",
              "offset,scale,scenes,ok,exact_inliers,truth_1e-6,worst_rotation,worst_centre");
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
    f.print("%g,%g,%d,%d,%d,%d,%.3g,%.3g\n", pl.offset, pl.scale, scenes, ok, exact, truth, rot,
            centre);
    std::printf("offset %-6g scale %-7g: %d of %d posed, %d exact inliers, %d truth to 1e-6 "
                "(worst rotation %.2g, centre %.2g)\n",
                pl.offset, pl.scale, ok, scenes, exact, truth, rot, centre);
  }
  return 0;
}
