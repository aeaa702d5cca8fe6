// camera_eval: the estimator on a real camera's pixels (tests/camera_scene.h: K with fx != fy
// and an off-centre principal point, OpenCV's distortion (-0.25, 0.08, 1e-3, -5e-4), rows or
// columns read, 25 % outliers), noise-free and at 1 px, 0-30 deg/frame; and the six-point solve
// on such pixels. Writes camera_eval.csv under --out, one row per setting, and prints it.
//
//   camera_eval [--out DIR] [--scenes N] [--threads N] [--seed S]
//
// Columns: readout, noise_px, deg_per_frame, scenes, failures (no pose, or more than 1 deg or
// 5 % off), rotation_median_deg, rotation_max_deg, centre_max (relative), w_median_deg_per_frame,
// w_max_deg_per_frame, exact_inliers (scenes whose inliers are exactly the true ones),
// recall_min, reprojection_max_px (of the true inliers, by dorvakProject of the pose alone),
// six_point_backward_max (over every candidate of six-point samples of true inliers, on the
// rays and times of its pixels), six_point_samples. Seeds are fixed; --seed moves them (default
// 0: the published figures' scenes).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "camera_scene.h"
#include "eval_common.h"
#include "dorvak/dorvak.h"
#include "pose/polish_pose.h"
#include "pose/camera_model.h"
#include "dorvak/dorvak_ransac.h"

using namespace camera_scene;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Outcome {
  bool failed = true, exactInliers = false;
  double rotation = kInf, centre = kInf, w = kInf, recall = 0, reprojection = kInf;
  double backward = 0;
  int samples = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every candidate of a few six-point samples of true inliers, on its rays and times.
void sixPoint(const Scene& sc, std::uint64_t seed, Outcome& o) {
  const dorvak_internal::CameraModel cam = dorvak_internal::cameraModel(sc.camera);
  std::vector<int> in;
  for (int k = 0; k < sc.n(); ++k)
    if (sc.inlier[k]) in.push_back(k);
  std::mt19937_64 rng(seed);
  for (int s = 0; s < 10; ++s) {
    std::shuffle(in.begin(), in.end(), rng);
    double X[18], px[12], q[12], t6[6], C[60], t[60], v[60], w[60];
    for (int k = 0; k < 6; ++k) {
      const Eigen::Vector3d Y = sc.R * Eigen::Map<const Eigen::Vector3d>(&sc.X[3 * in[k]]);
      Eigen::Map<Eigen::Vector3d>(X + 3 * k) = Y;
      const Eigen::Vector2d p(sc.pixels[2 * in[k]], sc.pixels[2 * in[k] + 1]);
      Eigen::Vector2d n;
      cam.undistort(p, n);
      px[2 * k] = p(0), px[2 * k + 1] = p(1), q[2 * k] = n(0), q[2 * k + 1] = n(1);
      t6[k] = cam.time(p);
    }
    const int count = dorvak(X, px, sc.camera, C, t, v, w);
    ++o.samples;
    for (int c = 0; c < count; ++c) {
      double pose[12];
      for (int i = 0; i < 3; ++i)
        pose[i] = v[3 * c + i], pose[3 + i] = w[3 * c + i] * cam.focal(),
        pose[6 + i] = C[3 * c + i], pose[9 + i] = t[3 * c + i] * cam.focal();
      o.backward = std::max(o.backward, dorvak_internal::backwardErrorOfRays(X, q, t6, pose));
    }
  }
}

Outcome measure(const Setting& st, std::uint64_t seed) {
  const Scene sc = makeScene(st, seed);
  Outcome o;
  if (st.noisePx == 0) sixPoint(sc, seed, o);
  const DorvakPose p = dorvakRansac(sc.X.data(), sc.pixels.data(), sc.n(), sc.camera);
  if (!p.ok) return o;
  const Eigen::Map<const Eigen::Matrix3d> R(p.R);
  o.rotation = rotationErrorDeg(R, sc);
  o.centre = (-R.transpose() * Eigen::Map<const Eigen::Vector3d>(p.C) - sc.centre()).norm() /
             sc.centre().norm();
  o.w = (Eigen::Map<const Eigen::Vector3d>(p.w) - sc.w).norm() * sc.camera.lines * 180 / kPi;
  std::vector<int> truth;
  for (int k = 0; k < sc.n(); ++k)
    if (sc.inlier[k]) truth.push_back(k);
  int found = 0;
  for (int k : p.inliers) found += sc.inlier[k];
  o.recall = static_cast<double>(found) / truth.size();
  o.exactInliers = p.inliers == truth;
  o.reprojection = 0;
  for (int k : truth) {
    double q[2];
    if (!dorvakProject(p, &sc.X[3 * k], q)) {
      o.reprojection = kInf;
      break;
    }
    o.reprojection =
        std::max(o.reprojection, std::hypot(q[0] - sc.pixels[2 * k], q[1] - sc.pixels[2 * k + 1]));
  }
  o.failed = !(o.rotation <= 1 && o.centre <= 0.05);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  eval::Args args;
  args.takesScale = false;
  int scenes = 30;
  eval::parse(argc, argv, args, {eval::count("--scenes", scenes, 1)},
              "usage: camera_eval [--out DIR] [--scenes N] [--threads N] [--seed S]");
  eval::Csv csv(args.out, "camera_eval",
                "readout,noise_px,deg_per_frame,scenes,failures,rotation_median_deg,"
                "rotation_max_deg,centre_max,w_median_deg_per_frame,w_max_deg_per_frame,"
                "exact_inliers,recall_min,reprojection_max_px,six_point_backward_max,"
                "six_point_samples",
                /*echo=*/true);
  int settingIndex = 0;
  for (DorvakReadout readout : {DorvakReadout::Rows, DorvakReadout::Columns})
    for (double noise : {0.0, 1.0})
      for (double speed : {0.0, 10.0, 20.0, 30.0}) {
        Setting st;
        st.readout = readout;
        st.noisePx = noise;
        st.degreesPerFrame = speed;
        st.outlierShare = 0.25;
        std::vector<Outcome> results(scenes);
        const std::uint64_t base = eval::seeded(7000003ULL * ++settingIndex, args.seed);
        eval::parallelFor(args.threads, scenes, [&](int s) { results[s] = measure(st, base + s); });
        std::vector<double> rot, w;
        int failures = 0, exact = 0, samples = 0;
        double rotMax = 0, centreMax = 0, wMax = 0, recallMin = 1, reproMax = 0, backMax = 0;
        for (const Outcome& o : results) {
          failures += o.failed;
          exact += o.exactInliers;
          rot.push_back(o.rotation);
          w.push_back(o.w);
          rotMax = std::max(rotMax, o.rotation);
          centreMax = std::max(centreMax, o.centre);
          wMax = std::max(wMax, o.w);
          recallMin = std::min(recallMin, o.recall);
          reproMax = std::max(reproMax, o.reprojection);
          backMax = std::max(backMax, o.backward);
          samples += o.samples;
        }
        csv.print("%s,%g,%g,%d,%d,%.3g,%.3g,%.3g,%.3g,%.3g,%d,%.4g,%.3g,%.3g,%d\n",
                  readout == DorvakReadout::Rows ? "rows" : "columns", noise, speed, scenes,
                  failures, median(rot), rotMax, centreMax, median(w), wMax, exact, recallMin,
                  reproMax, backMax, samples);
      }
  return 0;
}
