// motion_order_eval: the estimator's motion orders on seeded scenes of tests/ransac_scene.h
// (1 px noise, 30 % uniform outliers, threshold 4 px):
//   accelerating  the turn rate changing by half of it over the frame, 10 / 20 / 40 deg/frame,
//                 100 and 1000 points: median rotation error of the default call (Auto), of
//                 motionOrder Constant, and of least squares from the truth in the
//                 accelerating model on the true inliers (the reference), with their ratio;
//   board         a still camera before a board: failures (> 1 deg or 5 % of the distance off)
//                 and median error, Auto, Constant and OpenCV's P3P RANSAC with
//                 solvePnPRefineLM;
//   turning       constant motion at 10 and 30 deg/frame: Auto against Constant;
// each with the orders Auto kept. --time runs only the default call on a fixed list of scenes
// and prints its total time (to compare builds pinned to one core), --scenes N per setting.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/pnp_opencv.h"
#include "dorvak/dorvak_ransac.h"
#include "ransac_scene.h"

using namespace ransac_scene;

namespace {

constexpr double kFailDeg = 1, kFailCentre = 0.05;

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Run {
  double rotation = INFINITY, centre = INFINITY;
  DorvakMotionOrder order = DorvakMotionOrder::Auto;
  bool failed() const { return !(rotation <= kFailDeg && centre <= kFailCentre); }
};

Run judge(const DorvakPose& p, const Scene& sc) {
  Run r;
  if (!p.ok) return r;
  const Eigen::Map<const Eigen::Matrix3d> R(p.R);
  const Eigen::Map<const Eigen::Vector3d> C(p.C);
  r.rotation = rotationErrorDeg(R, sc);
  r.centre = centreError(R, C, sc);
  r.order = p.motionOrder;
  return r;
}

Run estimate(const Scene& sc, DorvakMotionOrder order) {
  DorvakRansacOptions o;
  o.motionOrder = order;
  return judge(dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o), sc);
}

// Least squares from the truth on the true inliers, in the accelerating model.
Run reference(const Scene& sc) {
  DorvakPose truth;
  Eigen::Map<Eigen::Matrix3d>(truth.R) = sc.R;
  Eigen::Map<Eigen::Vector3d>(truth.C) = sc.C;
  Eigen::Map<Eigen::Vector3d>(truth.w) = sc.w;
  Eigen::Map<Eigen::Vector3d>(truth.t) = sc.t;
  Eigen::Map<Eigen::Vector3d>(truth.a) = sc.a;
  truth.motionOrder = DorvakMotionOrder::Accelerating;
  truth.r0 = sc.r0;
  std::vector<double> X, u;
  for (int k = 0; k < sc.n(); ++k)
    if (sc.inlier[k]) {
      X.insert(X.end(), &sc.X[3 * k], &sc.X[3 * k] + 3);
      u.insert(u.end(), &sc.u[2 * k], &sc.u[2 * k] + 2);
    }
  DorvakRansacOptions o;
  o.motionOrder = DorvakMotionOrder::Accelerating;
  o.threshold = 1;  // every true inlier
  return judge(dorvakRefine(truth, X.data(), u.data(), static_cast<int>(X.size() / 3), o), sc);
}

Run opencv(const Scene& sc) {
  pnp::Intrinsics K;
  K.fx = K.fy = kFocal;
  std::vector<double> pixels(sc.u.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = kFocal * sc.u[i];
  pnp::Pose p;
  Run r;
  if (!pnp::solveRobust(pnp::Robust::P3PRefineLM, sc.X.data(), pixels.data(), sc.n(), K, p))
    return r;
  r.rotation = rotationErrorDeg(p.R, sc);
  r.centre = centreError(p.R, p.T, sc);
  return r;
}

struct Column {
  const char* name;
  std::vector<Run> runs;
  void print() const {
    std::vector<double> rot;
    int failures = 0, orders[4] = {0, 0, 0, 0};
    for (const Run& r : runs) {
      failures += r.failed();
      if (!r.failed()) rot.push_back(r.rotation);
      orders[static_cast<int>(r.order)]++;
    }
    std::printf("  %-12s median %.4f deg  failures %d/%zu  kept still/constant/accel %d/%d/%d\n",
                name, median(rot), failures, runs.size(), orders[1], orders[2], orders[3]);
  }
};

Setting base(int points, double deg) {
  Setting st;
  st.points = points;
  st.degreesPerFrame = deg;
  st.noisePx = 1;
  st.outlierShare = 0.3;
  return st;
}

}  // namespace

int main(int argc, char** argv) {
  int scenes = 30;
  bool timing = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--scenes") && i + 1 < argc) scenes = std::atoi(argv[++i]);
    if (!std::strcmp(argv[i], "--time")) timing = true;
  }
  if (timing) {
    // 100 and 1000 points, constant turning, accelerating and a still board.
    std::vector<Scene> list;
    for (int s = 0; s < scenes; ++s)
      for (int points : {100, 1000}) {
        Setting st = base(points, 30);
        list.push_back(makeScene(st, 5000 + s));
        st.accelerationPerFrame = 15;
        list.push_back(makeScene(st, 6000 + s));
        st = base(points, 0);
        st.speedPerFrame = 0;
        st.planar = true;
        list.push_back(makeScene(st, 7000 + s));
      }
    // Per kind (turning, accelerating, board) and in all.
    double seconds[3] = {0, 0, 0}, sink = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Scene& sc = list[i];
      const auto t0 = std::chrono::steady_clock::now();
      sink += dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0).R[0];
      seconds[i % 3] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::printf("%zu calls: %.3f s (turning %.3f, accelerating %.3f, board %.3f; %g)\n",
                list.size(), seconds[0] + seconds[1] + seconds[2], seconds[0], seconds[1],
                seconds[2], sink);
    return 0;
  }
  for (int points : {100, 1000})
    for (double deg : {10.0, 20.0, 40.0}) {
      Setting st = base(points, deg);
      st.accelerationPerFrame = 0.5 * deg;
      Column autoRuns{"auto", {}}, constant{"constant", {}}, ref{"reference", {}};
      for (int s = 0; s < scenes; ++s) {
        const Scene sc = makeScene(st, 1000 + s);
        autoRuns.runs.push_back(estimate(sc, DorvakMotionOrder::Auto));
        constant.runs.push_back(estimate(sc, DorvakMotionOrder::Constant));
        ref.runs.push_back(reference(sc));
      }
      std::printf("accelerating %d points %g deg/frame, a %g deg/frame^2\n", points, deg,
                  st.accelerationPerFrame);
      for (const Column* c : {&autoRuns, &constant, &ref}) c->print();
      std::vector<double> ra, rc, rr;
      for (int s = 0; s < scenes; ++s) {
        ra.push_back(autoRuns.runs[s].rotation);
        rc.push_back(constant.runs[s].rotation);
        rr.push_back(ref.runs[s].rotation);
      }
      std::printf("  ratio to the reference: auto %.2f constant %.2f\n", median(ra) / median(rr),
                  median(rc) / median(rr));
    }
  for (int points : {100, 1000}) {
    Setting st = base(points, 0);
    st.speedPerFrame = 0;
    st.planar = true;
    Column autoRuns{"auto", {}}, constant{"constant", {}}, cv{"opencv", {}};
    for (int s = 0; s < scenes; ++s) {
      const Scene sc = makeScene(st, 2000 + s);
      autoRuns.runs.push_back(estimate(sc, DorvakMotionOrder::Auto));
      constant.runs.push_back(estimate(sc, DorvakMotionOrder::Constant));
      cv.runs.push_back(opencv(sc));
    }
    std::printf("still board %d points\n", points);
    for (const Column* c : {&autoRuns, &constant, &cv}) c->print();
  }
  for (int points : {100, 1000})
    for (double deg : {10.0, 30.0}) {
      const Setting st = base(points, deg);
      Column autoRuns{"auto", {}}, constant{"constant", {}};
      for (int s = 0; s < scenes; ++s) {
        const Scene sc = makeScene(st, 3000 + s);
        autoRuns.runs.push_back(estimate(sc, DorvakMotionOrder::Auto));
        constant.runs.push_back(estimate(sc, DorvakMotionOrder::Constant));
      }
      std::printf("turning %d points %g deg/frame\n", points, deg);
      for (const Column* c : {&autoRuns, &constant}) c->print();
    }
  return 0;
}
