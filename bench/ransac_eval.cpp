// ransac_eval: the robust estimator against the pipelines users would build instead, on the
// evaluation scene of tests/ransac_scene.h. Writes ransac_eval.csv (one row per truth,
// pipeline and setting) under --out, one file per truth: ransac_eval_camera_turning.csv and
// ransac_eval_world_turning.csv; bench/ransac_plot.py draws them. --scene planar puts the
// points on a board instead (tests/ransac_scene.h) and writes ransac_eval_planar_<truth>.csv.
//
//   ransac_eval [--out DIR] [--scale F] [--threads N] [--truth camera_turning|world_turning]
//               [--scene general|planar]
//
// --scale F runs F x 200 scenes per setting (at least 1). Seeds are fixed: the same arguments
// give the same file.
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ransac_scene.h"
#include "robust/dorvak_ransac.h"
#include "robust/ransac_stages.h"

using namespace dorvak_internal;

using namespace ransac_scene;

namespace {

constexpr double kThreshold = 4e-3;  // 4 px
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Estimate {
  bool ok = false;
  Eigen::Matrix3d R;
  Eigen::Vector3d C;
  std::vector<int> inliers;
  int solverCalls = 0;
};

Estimate fromPose(const DorvakPose& p) {
  Estimate e;
  e.ok = p.ok;
  e.R = Eigen::Map<const Eigen::Matrix3d>(p.R);
  e.C = Eigen::Map<const Eigen::Vector3d>(p.C);
  e.inliers = p.inliers;
  e.solverCalls = p.solverCalls;
  return e;
}

// Global-shutter RANSAC (P3P, 4 px) and Levenberg-Marquardt on its inliers, as OpenCV offers.
Estimate opencvPose(const Scene& sc) {
  const cv::Mat object(sc.n(), 3, CV_64F, const_cast<double*>(sc.X.data()));
  const cv::Mat image(sc.n(), 2, CV_64F, const_cast<double*>(sc.u.data()));
  const cv::Mat K = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat rvec, tvec;
  std::vector<int> inliers;
  Estimate e;
  cv::setRNGSeed(1);
  if (!cv::solvePnPRansac(object, image, K, cv::noArray(), rvec, tvec, false, 1000, kThreshold,
                          0.99, inliers, cv::SOLVEPNP_P3P) ||
      inliers.size() < 6)
    return e;
  cv::Mat in3(static_cast<int>(inliers.size()), 3, CV_64F), in2(in3.rows, 2, CV_64F);
  for (int k = 0; k < in3.rows; ++k) {
    for (int i = 0; i < 3; ++i) in3.at<double>(k, i) = sc.X[3 * inliers[k] + i];
    for (int i = 0; i < 2; ++i) in2.at<double>(k, i) = sc.u[2 * inliers[k] + i];
  }
  cv::solvePnPRefineLM(in3, in2, K, cv::noArray(), rvec, tvec);
  cv::Mat R;
  cv::Rodrigues(rvec, R);
  for (int i = 0; i < 3; ++i) {
    e.C(i) = tvec.at<double>(i);
    for (int j = 0; j < 3; ++j) e.R(i, j) = R.at<double>(i, j);
  }
  e.ok = e.R.allFinite() && e.C.allFinite();
  // Its inliers after the refinement, by the global-shutter projection.
  for (int k = 0; k < sc.n() && e.ok; ++k) {
    const Eigen::Vector3d x = e.R * Eigen::Map<const Eigen::Vector3d>(&sc.X[3 * k]) + e.C;
    if (x(2) > 0 &&
        (x.head<2>() / x(2) - Eigen::Map<const Eigen::Vector2d>(&sc.u[2 * k])).norm() <= kThreshold)
      e.inliers.push_back(k);
  }
  return e;
}

struct Pipeline {
  const char* name;
  Estimate (*run)(const Scene&, DorvakMotion exactModel);
};

DorvakRansacOptions optionsFor(DorvakMotion model, std::uint64_t seed) {
  DorvakRansacOptions o;
  o.threshold = kThreshold;
  o.model = model;
  o.seed = seed;
  return o;
}

const Pipeline kPipelines[] = {
    {"opencv_p3p_lm", [](const Scene& sc, DorvakMotion) { return opencvPose(sc); }},
    {"opencv_then_rs_least_squares",
     [](const Scene& sc, DorvakMotion model) {
       const Estimate g = opencvPose(sc);
       if (!g.ok) return g;
       DorvakPose start;
       start.model = model;
       Eigen::Map<Eigen::Matrix3d>(start.R) = g.R;
       Eigen::Map<Eigen::Vector3d>(start.C) = g.C;
       std::fill(std::begin(start.t), std::end(start.t), 0.0);
       std::fill(std::begin(start.w), std::end(start.w), 0.0);
       return fromPose(dorvakRefine(start, sc.X.data(), sc.u.data(), sc.n(), sc.r0,
                                    optionsFor(model, 0)));
     }},
    {"dorvak_ransac_no_refinement",
     [](const Scene& sc, DorvakMotion) {
       return fromPose(ransacStages(sc.X.data(), sc.u.data(), sc.n(), sc.r0,
                                    optionsFor(DorvakMotion::Linearised, 0), {false, false}));
     }},
    {"dorvak_ransac_linearised_ls",
     [](const Scene& sc, DorvakMotion) {
       return fromPose(ransacStages(sc.X.data(), sc.u.data(), sc.n(), sc.r0,
                                    optionsFor(DorvakMotion::Linearised, 0), {false, true}));
     }},
    {"dorvakRansac",
     [](const Scene& sc, DorvakMotion model) {
       return fromPose(dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, optionsFor(model, 0)));
     }},
};

struct Outcome {
  double rotation = kInf, centre = kInf, recall = 0, ms = 0;
  int solverCalls = 0;
  bool failed = true;
};

Outcome measure(const Pipeline& p, const Scene& sc, DorvakMotion model) {
  const auto t0 = std::chrono::steady_clock::now();
  const Estimate e = p.run(sc, model);
  Outcome o;
  o.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  o.solverCalls = e.solverCalls;
  if (!e.ok) return o;
  o.rotation = rotationErrorDeg(e.R, sc);
  o.centre = centreError(e.R, e.C, sc);
  int truth = 0, found = 0;
  for (int k = 0; k < sc.n(); ++k) truth += sc.inlier[k];
  for (int k : e.inliers) found += sc.inlier[k];
  o.recall = truth ? static_cast<double>(found) / truth : 1;
  o.failed = !(o.rotation <= 5 && o.centre <= 0.2);
  if (o.failed) o.rotation = o.centre = kInf;
  return o;
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
}

// One setting: every pipeline on the same scenes, one CSV row per pipeline.
void evaluate(const Setting& st, std::uint64_t seedBase, int scenes, int threads,
              DorvakMotion model, const char* truthName, const char* modelName, FILE* csv) {
  const int pipelines = static_cast<int>(std::size(kPipelines));
  std::vector<Outcome> results(static_cast<std::size_t>(scenes) * pipelines);
  std::atomic<int> next{0};
  auto work = [&] {
    for (int s; (s = next++) < scenes;) {
      const Scene sc = makeScene(st, seedBase + s);
      for (int p = 0; p < pipelines; ++p)
        results[static_cast<std::size_t>(s) * pipelines + p] = measure(kPipelines[p], sc, model);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  for (int p = 0; p < pipelines; ++p) {
    std::vector<double> rot, cen, rec;
    int failures = 0;
    double calls = 0, ms = 0, recallMean = 0;
    for (int s = 0; s < scenes; ++s) {
      const Outcome& o = results[static_cast<std::size_t>(s) * pipelines + p];
      rot.push_back(o.rotation);
      cen.push_back(o.centre);
      rec.push_back(o.recall);
      failures += o.failed;
      calls += o.solverCalls;
      ms += o.ms;
      recallMean += o.recall / scenes;
    }
    std::fprintf(csv, "%s,%s,%s,%g,%g,%g,%d,%.6g,%.6g,%.6g,%.6g,%d,%.6g,%.6g,%.6g,%.6g\n",
                 truthName, modelName, kPipelines[p].name, st.noisePx, st.outlierShare,
                 st.degreesPerFrame, scenes, quantile(rot, 0.5), quantile(rot, 0.9),
                 quantile(cen, 0.5), quantile(cen, 0.9), failures, recallMean,
                 *std::min_element(rec.begin(), rec.end()), calls / scenes, ms / scenes);
  }
  std::fflush(csv);
  std::fprintf(stderr, "ransac_eval: %s noise %g outliers %g speed %g done\n", truthName,
               st.noisePx, st.outlierShare, st.degreesPerFrame);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = "docs";
  double scale = 1;
  int threads = 4;
  std::string only;
  bool planar = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--scale" && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else if (a == "--threads" && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--truth" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--scene" && i + 1 < argc && (argv[i + 1] == std::string("general") ||
                                                  argv[i + 1] == std::string("planar"))) {
      planar = argv[++i] == std::string("planar");
    } else {
      std::fprintf(stderr, "usage: ransac_eval [--out DIR] [--scale F] [--threads N] "
                           "[--truth camera_turning|world_turning] [--scene general|planar]\n");
      return 2;
    }
  }
  const int scenes = std::max(1, static_cast<int>(std::lround(200 * scale)));
  const struct {
    Truth truth;
    const char* name;
    DorvakMotion model;
    const char* modelName;
  } truths[] = {{Truth::CameraTurning, "camera_turning", DorvakMotion::CameraCentred, "centred"},
                {Truth::WorldTurning, "world_turning", DorvakMotion::Exact, "exact"}};
  const double noises[] = {0.5, 1.0}, outliers[] = {0, 0.25, 0.5}, speeds[] = {0, 5, 10, 20, 30};
  for (int truthIndex = 0; truthIndex < 2; ++truthIndex) {
    const auto& tr = truths[truthIndex];
    if (!only.empty() && only != tr.name) continue;
    const std::string path = out + (planar ? "/ransac_eval_planar_" : "/ransac_eval_") + tr.name + ".csv";
    FILE* csv = std::fopen(path.c_str(), "w");
    if (!csv) {
      std::fprintf(stderr, "ransac_eval: cannot write %s\n", path.c_str());
      return 1;
    }
    std::fprintf(csv,
                 "truth,model,pipeline,noise_px,outliers,deg_per_frame,scenes,rotation_median_deg,"
                 "rotation_p90_deg,centre_median,centre_p90,failures,recall_mean,recall_min,"
                 "solver_calls_mean,ms_mean\n");
    // Seeds depend on the setting alone, not on which truths run.
    int settingIndex = 30 * truthIndex + (planar ? 60 : 0);
    for (double noise : noises)
      for (double share : outliers)
        for (double speed : speeds) {
          Setting st;
          st.truth = tr.truth;
          st.noisePx = noise;
          st.outlierShare = share;
          st.degreesPerFrame = speed;
          st.planar = planar;
          evaluate(st, 1000003ULL * settingIndex++, scenes, threads, tr.model, tr.name,
                   tr.modelName, csv);
        }
    std::fclose(csv);
  }
  return 0;
}
