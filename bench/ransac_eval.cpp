// ransac_eval: the robust estimator against the pipelines users would build instead, on the
// evaluation scene of tests/ransac_scene.h. Writes ransac_eval.csv (one row per truth,
// pipeline and setting) under --out, one file per truth: ransac_eval_camera_turning.csv and
// ransac_eval_world_turning.csv; bench/ransac_plot.py draws them. --scene planar puts the
// points on a board instead (tests/ransac_scene.h) and writes ransac_eval_planar_<truth>.csv;
// --scene accelerating turns the camera with an angular acceleration (its angular velocity
// changes by 20 deg/frame over a frame) and writes ransac_eval_accelerating_<truth>.csv.
//
//   ransac_eval [--out DIR] [--scale F] [--threads N] [--truth camera_turning|world_turning]
//               [--scene general|planar|accelerating] [--grid outliers [--only KEY=VALUE,...]]
//               [--tune NAME=VALUE,...] [--seed S]
//
// --grid outliers runs the grid of high outlier shares instead (ransac_eval_outliers.csv: every
// sampler, with a gyroscope and with match scores, against OpenCV per outlier share, and the
// accuracy of least squares started from the true pose; 100 scenes per setting). --only keeps
// the settings and variants with the given values (keys variant, points, noise, outliers,
// speed; e.g. --only variant=auto,points=1000,outliers=s30), on the same seeds as the whole
// grid.
//
// --tune sets fields of the estimator's SearchTuning (robust/search_tuning.h) by name, e.g.
// --tune bandSample=40,localOptimisation=false, for every pipeline that runs dorvakRansac
// (the stage pipelines leave out their stages on top of it); it writes the same files, so give
// it another --out.
//
// --scale F runs F x 200 scenes per setting (F x 100 on the outlier grid; at least 1). Seeds
// are fixed: the same arguments give the same file; --seed moves the scenes' seeds (default 0:
// the published figures' scenes).
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "eval_common.h"
#include "ransac_scene.h"
#include "dorvak/dorvak_ransac.h"
#include "robust/search_tuning.h"

using namespace dorvak_internal;

using namespace ransac_scene;

namespace {

// In the units of the image points, which go to OpenCV with an identity camera matrix: 4e-3 for 4
// px puts 1000 px to the unit.
constexpr double kThreshold = 4e-3;  // 4 px
// --scene accelerating: the angular velocity changes by this much over a frame (deg/frame).
constexpr double kAcceleration = 20;
// Stands for the error of a run without a usable pose. It sorts behind all finite errors, so
// failures push the quantiles up instead of dropping out of them.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The common result form, so that measure can score OpenCV and our estimator alike. R and C hold
// no values until a pipeline writes them, so ok has to be tested first. C is the translation in x
// = R X + C.
struct Estimate {
  bool ok = false;
  Eigen::Matrix3d R;
  Eigen::Vector3d C;
  std::vector<int> inliers;
  int solverCalls = 0;
};

// Copies the pose whether or not p.ok holds. The motion t and w is left behind, since the scores
// use only R, C and the inliers.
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
  // Row-major n x 3 matches the x, y, z order of the scene's array, so the Mat wraps that storage;
  // sc must outlive it.
  const cv::Mat object(sc.n(), 3, CV_64F, const_cast<double*>(sc.X.data()));
  const cv::Mat image(sc.n(), 2, CV_64F, const_cast<double*>(sc.u.data()));
  const cv::Mat K = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat rvec, tvec;
  std::vector<int> inliers;
  Estimate e;
  // Reseeding for each scene keeps OpenCV's default generator from depending on which scenes this
  // thread handled before.
  cv::setRNGSeed(1);
  // At most 1000 samples at 0.99 confidence. Fewer than six inliers count as no pose even where
  // OpenCV reports success, and e goes back with ok still false.
  if (!cv::solvePnPRansac(object, image, K, cv::noArray(), rvec, tvec, false, 1000, kThreshold,
                          0.99, inliers, cv::SOLVEPNP_P3P) ||
      inliers.size() < 6)
    return e;
  // The refinement uses all rows it is given, so the inliers are first gathered into matrices of
  // their own.
  cv::Mat in3(static_cast<int>(inliers.size()), 3, CV_64F), in2(in3.rows, 2, CV_64F);
  for (int k = 0; k < in3.rows; ++k) {
    for (int i = 0; i < 3; ++i) in3.at<double>(k, i) = sc.X[3 * inliers[k] + i];
    for (int i = 0; i < 2; ++i) in2.at<double>(k, i) = sc.u[2 * inliers[k] + i];
  }
  // rvec and tvec are the starting pose on entry and the refined pose on return.
  cv::solvePnPRefineLM(in3, in2, K, cv::noArray(), rvec, tvec);
  cv::Mat R;
  cv::Rodrigues(rvec, R);
  for (int i = 0; i < 3; ++i) {
    e.C(i) = tvec.at<double>(i);
    for (int j = 0; j < 3; ++j) e.R(i, j) = R.at<double>(i, j);
  }
  // A refinement that ends in NaN or infinity counts as no pose; the loop below then does not run,
  // because its condition tests e.ok.
  e.ok = e.R.allFinite() && e.C.allFinite();
  // Its inliers after the refinement, by the global-shutter projection.
  for (int k = 0; k < sc.n() && e.ok; ++k) {
    // All points are tested again, not just the RANSAC inliers, so the refined pose can gain
    // points as well as lose them. The depth test comes first and keeps points behind the camera
    // out of the division.
    const Eigen::Vector3d x = e.R * Eigen::Map<const Eigen::Vector3d>(&sc.X[3 * k]) + e.C;
    if (x(2) > 0 &&
        (x.head<2>() / x(2) - Eigen::Map<const Eigen::Vector2d>(&sc.u[2 * k])).norm() <= kThreshold)
      e.inliers.push_back(k);
  }
  return e;
}

struct Pipeline {
  const char* name;
  Estimate (*run)(const Scene&, DorvakMotion exactModel, const SearchTuning&);
};

// The settings our estimator's runs share. With the threshold and the seed fixed here, rows differ
// by what a pipeline changes on top and not by these.
DorvakRansacOptions optionsFor(DorvakMotion model, std::uint64_t seed) {
  DorvakRansacOptions o;
  o.threshold = kThreshold;
  o.model = model;
  o.seed = seed;
  return o;
}

const Pipeline kPipelines[] = {
    {"opencv_p3p_lm",
     [](const Scene& sc, DorvakMotion, const SearchTuning&) { return opencvPose(sc); }},
    {"opencv_then_rs_least_squares",
     [](const Scene& sc, DorvakMotion model, const SearchTuning&) {
       const Estimate g = opencvPose(sc);
       if (!g.ok) return g;
       DorvakPose start;
       start.model = model;
       start.r0 = sc.r0;
       Eigen::Map<Eigen::Matrix3d>(start.R) = g.R;
       Eigen::Map<Eigen::Vector3d>(start.C) = g.C;
       std::fill(std::begin(start.t), std::end(start.t), 0.0);
       std::fill(std::begin(start.w), std::end(start.w), 0.0);
       return fromPose(dorvakRefine(start, sc.X.data(), sc.u.data(), sc.n(), optionsFor(model, 0)));
     }},
    {"dorvak_ransac_no_refinement",
     [](const Scene& sc, DorvakMotion, const SearchTuning& tuned) {
       SearchTuning tuning = tuned;
       tuning.localOptimisation = tuning.refinement = false;
       return fromPose(tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0,
                                   optionsFor(DorvakMotion::Linearised, 0), tuning));
     }},
    {"dorvak_ransac_linearised_ls",
     [](const Scene& sc, DorvakMotion, const SearchTuning& tuned) {
       SearchTuning tuning = tuned;
       tuning.localOptimisation = false;
       return fromPose(tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0,
                                   optionsFor(DorvakMotion::Linearised, 0), tuning));
     }},
    {"dorvakRansac",
     [](const Scene& sc, DorvakMotion model, const SearchTuning& tuning) {
       return fromPose(
           tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, optionsFor(model, 0), tuning));
     }},
    // The default sampler's alternative, on which the choice of Auto rests.
    {"dorvak_ransac_six_point",
     [](const Scene& sc, DorvakMotion model, const SearchTuning& tuning) {
       DorvakRansacOptions o = optionsFor(model, 0);
       o.sampler = DorvakSampler::SixPoint;
       return fromPose(tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, tuning));
     }},
};

// The defaults describe a failure: infinite errors and no recall. A run that returns no pose keeps
// them, with only its time and solver calls filled in.
struct Outcome {
  double rotation = kInf, centre = kInf, recall = 0, ms = 0;
  int solverCalls = 0;
  bool failed = true;
};

Outcome measure(const Pipeline& p, const Scene& sc, DorvakMotion model,
                const SearchTuning& tuning) {
  const auto t0 = std::chrono::steady_clock::now();
  const Estimate e = p.run(sc, model, tuning);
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

// Takes v by value because it sorts it. No interpolation: for 200 values and q = 0.5 the index is
// 100, the upper of the two middle values, so a finite and an infinite error are never averaged.
// min covers q = 1. v must not be empty, or size() - 1 wraps around.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
}

// The command line: the evaluation programs' flags and the tuning of --tune.
struct Run : eval::Args {
  SearchTuning tuning;
};

// One setting: every pipeline on the same scenes, one CSV row per pipeline.
void evaluate(const Setting& st, std::uint64_t seedBase, int scenes, const Run& run,
              DorvakMotion model, const char* truthName, const char* modelName, eval::Csv& csv) {
  const int pipelines = static_cast<int>(std::size(kPipelines));
  std::vector<Outcome> results(static_cast<std::size_t>(scenes) * pipelines);
  eval::parallelFor(run.threads, scenes, [&](int s) {
    const Scene sc = makeScene(st, eval::seeded(seedBase, run.seed) + s);
    for (int p = 0; p < pipelines; ++p)
      results[static_cast<std::size_t>(s) * pipelines + p] =
          measure(kPipelines[p], sc, model, run.tuning);
  });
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
    csv.print("%s,%s,%s,%g,%g,%g,%d,%.6g,%.6g,%.6g,%.6g,%d,%.6g,%.6g,%.6g,%.6g\n", truthName,
              modelName, kPipelines[p].name, st.noisePx, st.outlierShare, st.degreesPerFrame,
              scenes, quantile(rot, 0.5), quantile(rot, 0.9), quantile(cen, 0.5),
              quantile(cen, 0.9), failures, recallMean, *std::min_element(rec.begin(), rec.end()),
              calls / scenes, ms / scenes);
  }
  std::fprintf(stderr, "ransac_eval: %s noise %g outliers %g speed %g done\n", truthName,
               st.noisePx, st.outlierShare, st.degreesPerFrame);
}


// The grid of outlier shares (--grid outliers): uniform 30-80 % and structured 30 / 60 %
// outliers, 0 / 20 / 40 deg/frame, 100 and 1000 points, 0.5 and 1 px, camera turning. Each
// estimator against OpenCV's solvePnPRansac (P3P, 1000 iterations, 4 px) on the same scene in
// the same thread; failure: no pose, or more than 1 deg or 5 % off.
struct OutlierCase {
  double share;
  bool structured;
  // Written to the outliers column and matched by --only. The share would not do: u30 and s30 both
  // have 0.3.
  const char* name;
};
const OutlierCase kOutlierCases[] = {{0.3, false, "u30"}, {0.6, false, "u60"},
                                     {0.7, false, "u70"}, {0.8, false, "u80"},
                                     {0.3, true, "s30"},  {0.6, true, "s60"}};

// One way of calling dorvakRansac on the grid. gyro and scores say whether the simulated angular
// velocity or the match scores are handed over; the scenes are the same for all variants.
struct Variant {
  const char* name;
  DorvakSampler sampler;
  bool gyro, scores;
};
const Variant kVariants[] = {{"auto", DorvakSampler::Auto, false, false},
                             {"band", DorvakSampler::Band, false, false},
                             {"six_point", DorvakSampler::SixPoint, false, false},
                             {"gyro", DorvakSampler::Auto, true, false},
                             {"scores", DorvakSampler::Auto, false, true}};

// Times solvePnPRansac alone, without the refinement that opencvPose adds. ok tells only whether
// OpenCV returned a pose; the pose itself is dropped.
double opencvSeconds(const Scene& sc, bool& ok) {
  const cv::Mat object(sc.n(), 3, CV_64F, const_cast<double*>(sc.X.data()));
  const cv::Mat image(sc.n(), 2, CV_64F, const_cast<double*>(sc.u.data()));
  const cv::Mat K = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat rvec, tvec;
  std::vector<int> inliers;
  cv::setRNGSeed(1);
  const auto t0 = std::chrono::steady_clock::now();
  ok = cv::solvePnPRansac(object, image, K, cv::noArray(), rvec, tvec, false, 1000, kThreshold,
                          0.99, inliers, cv::SOLVEPNP_P3P);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One variant on one scene. As in Outcome, the defaults are those of a failure, so a run without a
// pose needs no extra handling.
struct Row {
  bool eligible = false, failed = true;
  double rotation = kInf, centre = kInf, seconds = 0, ratio = 0, iterations = 0;
};

// A gyroscope's w: off by 5 % of |w| and 2 deg/frame in random directions.
std::vector<double> gyroOf(const Scene& sc, std::uint64_t seed, double& uncertainty) {
  std::mt19937_64 rng(seed);
  // 2 deg is 0.0349 rad; dividing by kFrame turns an angle per frame into the units of sc.w.
  const double offset = 2 * kPi / 180 / kFrame;
  const Eigen::Vector3d w = sc.w + 0.05 * sc.w.norm() * randomDirection(rng) +
                            offset * randomDirection(rng);
  // The two error lengths added up: with unit directions the error is largest when both point the
  // same way. The offset keeps the bound positive even for a camera that does not turn.
  uncertainty = 0.05 * sc.w.norm() + offset;
  return {w(0), w(1), w(2)};
}

// Match scores whose inliers rank above outliers with probability 0.8 (AUC): normal scores,
// the inliers' shifted by sqrt(2) Phi^-1(0.8).
std::vector<double> scoresOf(const Scene& sc, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  std::vector<double> q(sc.n());
  // The difference of two unit normals has standard deviation sqrt(2), so a shift of 1.1902 ranks
  // an inlier above an outlier with probability Phi(1.1902 / 1.4142) = Phi(0.8416) = 0.8.
  for (int k = 0; k < sc.n(); ++k) q[k] = g(rng) + (sc.inlier[k] ? 1.1902 : 0);
  return q;
}

// Whether the --only filter (KEY=VALUE,...) lets key take value.
bool selected(const std::string& only, const std::string& key, const std::string& value) {
  // A term with another key is passed over, so an empty filter takes everything. A key given twice
  // with different values takes nothing, since both terms would have to match.
  for (std::size_t pos = 0; pos < only.size();) {
    // find returns npos for the last term; min turns that into the end of the string.
    const std::size_t end = std::min(only.find(',', pos), only.size());
    const std::string term = only.substr(pos, end - pos);
    const std::size_t eq = term.find('=');
    // Compares the whole key with the text before the equals sign, so a key that is only the
    // beginning of another does not match.
    if (eq != std::string::npos && term.compare(0, eq, key) == 0 && term.substr(eq + 1) != value)
      return false;
    pos = end + 1;
  }
  return true;
}

bool selected(const std::string& only, const std::string& key, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return selected(only, key, std::string(text));
}

void runOutlierGrid(const Run& run, const std::string& only) {
  const int scenes = std::max(1, static_cast<int>(std::lround(100 * run.scale)));
  eval::Csv csv(run.out, "ransac_eval_outliers",
                "variant,points,noise_px,outliers,deg_per_frame,scenes,eligible,failures,"
                "rotation_median_deg,centre_median,time_ratio_median,ms_mean,opencv_ms_mean,"
                "opencv_failures,iterations_mean,found_rotation_median_deg,"
                "truth_ls_rotation_median_deg,found_centre_median,truth_ls_centre_median");
  const int variants = static_cast<int>(std::size(kVariants));
  int settingIndex = 0;
  for (int points : {100, 1000})
    for (double noise : {0.5, 1.0})
      for (const OutlierCase& oc : kOutlierCases)
        for (double speed : {0.0, 20.0, 40.0}) {
          Setting st;
          st.points = points;
          st.noisePx = noise;
          st.outlierShare = oc.share;
          st.structured = oc.structured;
          st.degreesPerFrame = speed;
          const std::uint64_t seedBase = eval::seeded(7000003ULL * ++settingIndex + 17, run.seed);
          if (!selected(only, "points", points) || !selected(only, "noise", noise) ||
              !selected(only, "outliers", oc.name) || !selected(only, "speed", speed))
            continue;
          std::vector<Row> rows(static_cast<std::size_t>(scenes) * variants);
          std::vector<double> cvMs(scenes), lsRotation(scenes, kInf), lsCentre(scenes, kInf);
          std::vector<char> cvFailed(scenes);
          eval::parallelFor(run.threads, scenes, [&](int s) {
            const Scene sc = makeScene(st, seedBase + s);
            int trueInliers = 0;
            for (int k = 0; k < sc.n(); ++k) trueInliers += sc.inlier[k];
            bool cvOk = false;
            const double cvSeconds = opencvSeconds(sc, cvOk);
            cvMs[s] = 1e3 * cvSeconds;
            cvFailed[s] = !cvOk;
            // The accuracy to compare with: least squares on the points started from the truth.
            DorvakPose truth;
            truth.r0 = sc.r0;
            Eigen::Map<Eigen::Matrix3d>(truth.R) = sc.R;
            Eigen::Map<Eigen::Vector3d>(truth.C) = sc.C;
            Eigen::Map<Eigen::Vector3d>(truth.t) = sc.t;
            Eigen::Map<Eigen::Vector3d>(truth.w) = sc.w;
            const DorvakPose ls = dorvakRefine(truth, sc.X.data(), sc.u.data(), sc.n(),
                                               optionsFor(DorvakMotion::CameraCentred, 0));
            if (ls.ok) {
              lsRotation[s] = rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(ls.R), sc);
              lsCentre[s] = centreError(Eigen::Map<const Eigen::Matrix3d>(ls.R),
                                        Eigen::Map<const Eigen::Vector3d>(ls.C), sc);
            }
            for (int v = 0; v < variants; ++v) {
              if (!selected(only, "variant", kVariants[v].name)) continue;
              DorvakRansacOptions o = optionsFor(DorvakMotion::CameraCentred, 0);
              o.sampler = kVariants[v].sampler;
              // The six-point sampler at the old cap: at 10000 samples it would take about 2 s
              // a scene at 70-80 % outliers, most of the grid's run, and still fail there.
              if (o.sampler == DorvakSampler::SixPoint) o.maxIterations = 1000;
              double uncertainty = 0;
              const std::vector<double> w = gyroOf(sc, seedBase + s, uncertainty);
              const std::vector<double> q = scoresOf(sc, seedBase + s);
              if (kVariants[v].gyro) {
                o.angularVelocity = w.data();
                o.angularVelocityUncertainty = uncertainty;
              }
              if (kVariants[v].scores) o.matchScores = q.data();
              const auto t0 = std::chrono::steady_clock::now();
              const DorvakPose p =
                  tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, run.tuning);
              Row& r = rows[static_cast<std::size_t>(s) * variants + v];
              r.seconds =
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
              r.ratio = r.seconds / cvSeconds;
              r.iterations = p.iterations;
              r.eligible = trueInliers >= 12;
              if (p.ok) {
                const Eigen::Map<const Eigen::Matrix3d> R(p.R);
                const Eigen::Map<const Eigen::Vector3d> C(p.C);
                r.rotation = rotationErrorDeg(R, sc);
                r.centre = centreError(R, C, sc);
              }
              r.failed = !(r.rotation <= 1 && r.centre <= 0.05);
            }
          });
          double cvMean = 0;
          int cvFailures = 0;
          for (int s = 0; s < scenes; ++s) {
            cvMean += cvMs[s] / scenes;
            cvFailures += cvFailed[s];
          }
          for (int v = 0; v < variants; ++v) {
            if (!selected(only, "variant", kVariants[v].name)) continue;
            std::vector<double> rot, cen, ratio, foundRot, foundCen, lsRot, lsCen;
            int eligible = 0, failures = 0;
            double ms = 0, its = 0;
            for (int s = 0; s < scenes; ++s) {
              const Row& r = rows[static_cast<std::size_t>(s) * variants + v];
              ratio.push_back(r.ratio);
              ms += 1e3 * r.seconds / scenes;
              its += r.iterations / scenes;
              if (!r.eligible) continue;
              ++eligible;
              failures += r.failed;
              rot.push_back(r.rotation);
              cen.push_back(r.centre);
              if (r.failed) continue;
              foundRot.push_back(r.rotation);
              foundCen.push_back(r.centre);
              lsRot.push_back(lsRotation[s]);
              lsCen.push_back(lsCentre[s]);
            }
            const auto median = [](const std::vector<double>& v) {
              return v.empty() ? kInf : quantile(v, 0.5);
            };
            csv.print("%s,%d,%g,%s,%g,%d,%d,%d,%.6g,%.6g,%.4g,%.4g,%.4g,%d,%.5g,%.6g,%.6g,%.6g,"
                      "%.6g\n",
                      kVariants[v].name, points, noise, oc.name, speed, scenes, eligible, failures,
                      median(rot), median(cen), quantile(ratio, 0.5), ms, cvMean, cvFailures, its,
                      median(foundRot), median(lsRot), median(foundCen), median(lsCen));
          }
          std::fprintf(stderr, "ransac_eval: outliers %d points, %g px, %s, %g deg/frame done\n",
                       points, noise, oc.name, speed);
        }
}

// --tune: SearchTuning's fields by name, every one of them.
struct TuningField {
  const char* name;
  std::variant<int SearchTuning::*, double SearchTuning::*, bool SearchTuning::*> member;
};
const TuningField kTuningFields[] = {
    {"minSupport", &SearchTuning::minSupport},
    {"localSupport", &SearchTuning::localSupport},
    {"localTolerance", &SearchTuning::localTolerance},
    {"localPoints", &SearchTuning::localPoints},
    {"bandSample", &SearchTuning::bandSample},
    {"bandScorePoints", &SearchTuning::bandScorePoints},
    {"bandCap", &SearchTuning::bandCap},
    {"bandInliers", &SearchTuning::bandInliers},
    {"derotatedWidening", &SearchTuning::derotatedWidening},
    {"approximateSlack", &SearchTuning::approximateSlack},
    {"growFactor", &SearchTuning::growFactor},
    {"growPoints", &SearchTuning::growPoints},
    {"growFit", &SearchTuning::growFit},
    {"explainedShare", &SearchTuning::explainedShare},
    {"overtakeShare", &SearchTuning::overtakeShare},
    {"hopelessMargin", &SearchTuning::hopelessMargin},
    {"hopelessSamples", &SearchTuning::hopelessSamples},
    {"sequentialFrom", &SearchTuning::sequentialFrom},
    {"badInlierShare", &SearchTuning::badInlierShare},
    {"sequentialBound", &SearchTuning::sequentialBound},
    {"pollSeconds", &SearchTuning::pollSeconds},
    {"sixPointMix", &SearchTuning::sixPointMix},
    {"finalOptima", &SearchTuning::finalOptima},
    {"widenedRefit", &SearchTuning::widenedRefit},
    {"localOptimisation", &SearchTuning::localOptimisation},
    {"refinement", &SearchTuning::refinement},
};

bool setValue(int& to, const std::string& v) {
  char* end = nullptr;
  const long x = std::strtol(v.c_str(), &end, 10);
  to = static_cast<int>(x);
  return !v.empty() && *end == 0 && x == to;
}

bool setValue(double& to, const std::string& v) {
  char* end = nullptr;
  to = std::strtod(v.c_str(), &end);
  return !v.empty() && *end == 0;
}

bool setValue(bool& to, const std::string& v) {
  if (v != "true" && v != "false" && v != "1" && v != "0") return false;
  to = v == "true" || v == "1";
  return true;
}

// Sets the fields of a NAME=VALUE,... list; false where a name or a value is not one.
bool setTuning(const std::string& list, SearchTuning& tuning) {
  for (std::size_t pos = 0; pos <= list.size();) {
    const std::size_t end = std::min(list.find(',', pos), list.size());
    const std::string term = list.substr(pos, end - pos);
    const std::size_t eq = term.find('=');
    const TuningField* field = nullptr;
    for (const TuningField& f : kTuningFields)
      if (eq != std::string::npos && term.compare(0, eq, f.name) == 0 && eq == std::strlen(f.name))
        field = &f;
    if (!field) {
      std::fprintf(stderr, "ransac_eval: --tune takes NAME=VALUE,... of");
      for (const TuningField& f : kTuningFields) std::fprintf(stderr, " %s", f.name);
      std::fprintf(stderr, "\n");
      return false;
    }
    const std::string value = term.substr(eq + 1);
    if (!std::visit([&](auto member) { return setValue(tuning.*member, value); }, field->member)) {
      std::fprintf(stderr, "ransac_eval: --tune %s: not a value of the field\n", term.c_str());
      return false;
    }
    pos = end + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  std::string only, gridOnly, scene = "general", grid;
  eval::parse(argc, argv, run,
              {eval::text("--truth", only), eval::text("--only", gridOnly),
               eval::oneOf("--scene", scene, {"general", "planar", "accelerating"}),
               eval::oneOf("--grid", grid, {"outliers"}),
               {"--tune", [&](const std::string& v) { return setTuning(v, run.tuning); }}},
              "usage: ransac_eval [--out DIR] [--scale F] [--threads N] "
              "[--truth camera_turning|world_turning] [--scene general|planar|accelerating] "
              "[--grid outliers [--only KEY=VALUE,...]] [--tune NAME=VALUE,...] [--seed S]");
  const bool planar = scene == "planar", accelerating = scene == "accelerating";
  if (grid == "outliers") {
    runOutlierGrid(run, gridOnly);
    return 0;
  }
  const int scenes = std::max(1, static_cast<int>(std::lround(200 * run.scale)));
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
    eval::Csv csv(run.out,
                  (planar         ? "ransac_eval_planar_"
                   : accelerating ? "ransac_eval_accelerating_"
                                  : "ransac_eval_") +
                      std::string(tr.name),
                  "truth,model,pipeline,noise_px,outliers,deg_per_frame,scenes,"
                  "rotation_median_deg,rotation_p90_deg,centre_median,centre_p90,failures,"
                  "recall_mean,recall_min,solver_calls_mean,ms_mean");
    // Seeds depend on the setting alone, not on which truths run.
    int settingIndex = 30 * truthIndex + (planar ? 60 : accelerating ? 120 : 0);
    for (double noise : noises)
      for (double share : outliers)
        for (double speed : speeds) {
          Setting st;
          st.truth = tr.truth;
          st.noisePx = noise;
          st.outlierShare = share;
          st.degreesPerFrame = speed;
          st.planar = planar;
          if (accelerating) st.accelerationPerFrame = kAcceleration;
          evaluate(st, 1000003ULL * settingIndex++, scenes, run, tr.model, tr.name, tr.modelName,
                   csv);
        }
  }
  return 0;
}
