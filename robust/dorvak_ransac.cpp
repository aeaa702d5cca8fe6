#include "robust/dorvak_ransac.h"

#include <Eigen/Dense>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "pose/coplanarity.h"
#include "pose/solve_rays.h"
#include "robust/estimation_frame.h"
#include "robust/global_shutter_pose.h"
#include "robust/hypothesis_pose.h"
#include "robust/levenberg_marquardt.h"
#include "robust/motion.h"
#include "robust/msac.h"
#include "robust/observations.h"
#include "robust/ransac_stages.h"

using namespace dorvak_internal;

namespace {

// A pose needs twice the sample's points: six always fit their own hypothesis, and among
// random points a few more fall within the threshold by chance, twelve practically never.
constexpr int kMinSupport = 12;
// Local optimisation starts earlier: at 30 deg/frame the linearised hypothesis of a clean
// sample may explain only a handful of points beyond its own six, and the exact model fitted
// to those finds the rest.
constexpr int kLocalSupport = 8;
// Local optimisation looks for inliers at a threshold of pixels; the last refinement settles
// the fit.
constexpr double kLocalTolerance = 1e-6;

bool allFinite(const double* a, long long count) {
  for (long long i = 0; i < count; ++i)
    if (!std::isfinite(a[i])) return false;
  return true;
}

bool validModel(DorvakMotion m) {
  return m == DorvakMotion::Linearised || m == DorvakMotion::Exact ||
         m == DorvakMotion::CameraCentred;
}

bool validInput(const double* X, const double* u, int n, double r0) {
  return X && u && n >= 6 && n <= INT_MAX / 3 && std::isfinite(r0) && allFinite(X, 3LL * n) &&
         allFinite(u, 2LL * n);
}

bool isRotation(const double* a) {
  if (!allFinite(a, 9)) return false;
  const Eigen::Map<const Eigen::Matrix3d> R(a);
  return (R.transpose() * R - Eigen::Matrix3d::Identity()).norm() < 1e-6 && R.determinant() > 0;
}

bool validOptions(const DorvakRansacOptions& o) { return dorvakInvalidOption(o) == nullptr; }

DorvakPose failed(DorvakMotion model, DorvakStatus status) {
  DorvakPose p;
  p.model = model;
  p.status = status;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  p.rms = nan;
  std::fill(std::begin(p.R), std::end(p.R), nan);
  std::fill(std::begin(p.C), std::end(p.C), nan);
  std::fill(std::begin(p.t), std::end(p.t), nan);
  std::fill(std::begin(p.w), std::end(p.w), nan);
  return p;
}

bool finiteMotion(const Motion& m) {
  return m.R.allFinite() && m.C.allFinite() && m.t.allFinite() && m.w.allFinite();
}

// Six distinct indices, uniformly; mt19937_64 is the same on every platform.
void drawSample(std::mt19937_64& rng, int n, int (&idx)[6]) {
  for (int k = 0; k < 6; ++k) {
    bool repeated;
    do {
      idx[k] = static_cast<int>(rng() % static_cast<std::uint64_t>(n));
      repeated = std::find(idx, idx + k, idx[k]) != idx + k;
    } while (repeated);
  }
}

// Points on a line (or one point) determine no pose: a sample of six, or the whole set, when
// no sample of it can.
template <int N>
bool collinear(const Eigen::Matrix<double, 3, N>& X) {
  const Eigen::Matrix<double, 3, N> Xc = X.colwise() - X.rowwise().mean();
  if (!Xc.allFinite()) return true;
  const Eigen::JacobiSVD<Eigen::Matrix<double, 3, N>> svd(Xc);
  if (svd.info() != Eigen::Success) return true;
  const Eigen::Vector3d sv = svd.singularValues();
  return !(sv(1) > 1e-9 * sv(0));
}

// Of the final refinement. On a plane the rolling-shutter pose lies in a long, nearly flat
// valley of the error (forward speed through the rows trades against a turn and a sideways
// shift): noise-free planar scenes with outliers that 30 iterations left up to a few degrees
// from the truth end at it after 300 (120 scenes at 0-30 deg/frame: 4 against 13 more than
// 1e-6 deg off).
int refinementIterations(const double* X, int n) { return coplanarPoints(X, n) ? 300 : 30; }

// Samples needed to draw one of inliers only with the given confidence.
double requiredSamples(double inlierShare, double confidence) {
  const double allInliers = std::pow(inlierShare, 6);
  if (allInliers >= 1) return 0;
  return std::ceil(std::log1p(-confidence) / std::log1p(-allInliers));
}

// Levenberg-Marquardt on the inliers, inliers re-selected, until they stay the same.
std::vector<int> refineRounds(Motion& m, const Observations& obs, double tau2, int iterations,
                              int rounds, double* sumSquares) {
  std::vector<int> inliers = selectInliers(m, obs, tau2, sumSquares);
  for (int k = 0; k < rounds && inliers.size() >= 6; ++k) {
    Motion next = m;
    if (!levenbergMarquardt(next, obs, inliers, iterations) || !finiteMotion(next)) break;
    m = next;
    std::vector<int> again = selectInliers(m, obs, tau2, sumSquares);
    const bool same = again == inliers;
    inliers = std::move(again);
    if (same) break;
  }
  return inliers;
}

DorvakPose poseOf(const Motion& m, const ObservationSet& set, std::vector<int> inliers,
                  double sumSquares, int minSupport) {
  if (static_cast<int>(inliers.size()) < minSupport || !finiteMotion(m))
    return failed(m.model, DorvakStatus::TooFewInliers);
  DorvakPose p;
  p.ok = true;
  p.status = DorvakStatus::Ok;
  writePose(m, p, set.view().camera->focal());
  p.rms = std::sqrt(sumSquares / inliers.size());
  for (int& k : inliers) k = set.original(k);
  p.inliers = std::move(inliers);
  return p;
}

// What a pose of the call says of its camera and reference line.
void describe(DorvakPose& p, const ObservationSet& set, const DorvakCamera* camera) {
  p.r0 = set.view().camera->r0;
  p.leftOut = set.leftOut();
  if (camera) {
    p.hasCamera = true;
    p.camera = *camera;
    p.camera.r0 = p.r0;
  }
}

}  // namespace

const char* dorvakInvalidOption(const DorvakRansacOptions& o) {
  if (!(o.threshold > 0)) return "threshold";
  if (!(o.pixelThreshold > 0)) return "pixelThreshold";
  if (!(o.confidence >= 0 && o.confidence <= 1)) return "confidence";
  if (o.maxIterations < 1) return "maxIterations";
  if (!validModel(o.model)) return "model";
  if (o.preRotation && !isRotation(o.preRotation)) return "preRotation";
  return nullptr;
}

DorvakPose dorvakRansac(const double* X, const double* u, int n, double r0,
                        const DorvakRansacOptions& options) {
  return ransacStages(X, u, n, r0, options, RansacStages{});
}

namespace {

DorvakPose ransacObservations(const ObservationSet& set, double threshold,
                              const DorvakRansacOptions& options, RansacStages stages) {
  const Observations& obs = set.view();
  const int n = obs.n;
  const double tau2 = threshold * threshold;
  if (n < 6) return failed(options.model, DorvakStatus::TooFewInliers);
  std::mt19937_64 rng(options.seed);
  const ScoringPoints points(obs);

  // The best hypothesis of the solver (Linearised, scored so) and the best local optimum
  // (options.model, scored so).
  double bestScore = std::numeric_limits<double>::infinity();
  double bestLocalScore = bestScore;
  Motion bestLocal;
  bool haveLocal = false;
  int bestInliers = 0, bestLocalInliers = 0;
  Motion best;
  bool haveBest = false;

  int iterations = 0, solverCalls = 0;
  double needed = options.maxIterations;
  while (iterations < options.maxIterations && iterations < needed) {
    ++iterations;
    int idx[6];
    drawSample(rng, n, idx);
    Eigen::Matrix<double, 3, 6> Xs;
    Eigen::Matrix<double, 2, 6> qs;
    double ss[6];
    for (int k = 0; k < 6; ++k) {
      Xs.col(k) = obs.point(idx[k]);
      qs.col(k) = obs.ray(idx[k]);
      ss[k] = obs.time(idx[k]);
    }
    if (collinear(Xs)) continue;
    Eigen::Matrix3d Rpre;
    if (options.preRotation) {
      Rpre = Eigen::Map<const Eigen::Matrix3d>(options.preRotation);
    } else {
      Eigen::Vector3d T;
      if (!globalShutterPose(Xs, qs, Rpre, T)) continue;
    }
    const Eigen::Matrix<double, 3, 6> Ys = Rpre * Xs;
    double C[60], t[60], v[60], w[60];
    const int count = solveRays<double>(Ys.data(), qs.data(), ss, C, t, v, w);
    ++solverCalls;
    for (int c = 0; c < count; ++c) {
      Motion h;
      h.model = DorvakMotion::Linearised;
      const Eigen::Map<const Eigen::Vector3d> vc(v + 3 * c);
      Eigen::Matrix3d V;
      V << 1, -vc(2), vc(1), vc(2), 1, -vc(0), -vc(1), vc(0), 1;
      h.R = V * Rpre;
      h.C = Eigen::Map<const Eigen::Vector3d>(C + 3 * c);
      h.t = Eigen::Map<const Eigen::Vector3d>(t + 3 * c);
      h.w = Eigen::Map<const Eigen::Vector3d>(w + 3 * c);
      if (!finiteMotion(h)) continue;
      const double score = msacScore(h, points, tau2, bestScore);
      if (!(score < bestScore)) continue;
      bestScore = score;
      const std::vector<int> inliers = selectInliers(h, obs, tau2);
      bestInliers = static_cast<int>(inliers.size());
      // The pose proper: a rotation in place of (I + [v]x).
      best = convertMotion(hypothesisPose(h, vc, Rpre, Ys.rowwise().mean()), options.model);
      haveBest = true;
      if (bestInliers < kLocalSupport || !stages.localOptimisation) continue;
      // Local optimisation: the chosen model fitted to the inliers, twice, on the errors at
      // each point's observed line. The recorded line of a motion near f' = 1 (a point moving
      // along the lines as fast as the scan) is hypersensitive to its parameters, and a start
      // with t = 0 would not move; the final refinement then takes the recorded lines.
      Motion local = best;
      std::vector<int> localInliers = inliers;
      bool fitted = false;
      double inlierSquares = 0;
      for (int round = 0; round < 2 && localInliers.size() >= 6; ++round) {
        Motion next = local;
        if (!levenbergMarquardt(next, obs, localInliers, 10, kLocalTolerance,
                                Residual::AtObservedTime) ||
            !finiteMotion(next))
          break;
        local = next;
        fitted = true;
        localInliers = selectInliers(local, obs, tau2, &inlierSquares, Residual::AtObservedTime);
      }
      if (!fitted) continue;
      // Its MSAC score without another pass: every other point counts tau2.
      const double localScore =
          inlierSquares + static_cast<double>(n - static_cast<int>(localInliers.size())) * tau2;
      if (localScore < bestLocalScore) {
        bestLocalScore = localScore;
        bestLocal = local;
        bestLocalInliers = static_cast<int>(localInliers.size());
        haveLocal = true;
      }
    }
    const double share = static_cast<double>(std::max(bestInliers, bestLocalInliers)) / n;
    if (haveBest) needed = requiredSamples(share, options.confidence);
  }

  DorvakPose result = failed(options.model, DorvakStatus::TooFewInliers);
  if (haveBest || haveLocal) {
    Motion m = haveLocal ? bestLocal : best;
    if (!stages.refinement) m = convertMotion(m, DorvakMotion::Linearised);
    double sumSquares = 0;
    std::vector<int> inliers = refineRounds(m, obs, tau2, refinementIterations(obs.X, n),
                                            stages.refinement ? 3 : 0, &sumSquares);
    result = poseOf(m, set, std::move(inliers), sumSquares, kMinSupport);
  }
  result.iterations = iterations;
  result.solverCalls = solverCalls;
  return result;
}

// The RMS distance of the image points from their mean. A threshold as large accepts a point
// anywhere in most of the image as an inlier of any pose that projects it near the image
// (in a 1280 x 720 px image at f = 1000 px it is 0.42, and a uniform point lies within it of a
// given place with probability 0.6): the inlier share the sampling stops by is then about 1
// for every hypothesis, and it stopped after a sample or two on a wrong one (then no pose, or
// tens of degrees off).
double imageSpread(const Observations& obs) {
  const Eigen::Map<const Eigen::Matrix2Xd> P(obs.pixels, 2, obs.n);
  const Eigen::Vector2d mean = P.rowwise().mean();
  return std::sqrt((P.colwise() - mean).squaredNorm() / obs.n);
}

// The pose of a frame's estimate in world coordinates.
DorvakPose inWorld(DorvakPose p, const EstimationFrame& f) {
  if (p.ok) writePose(fromFrame(motionOf(p), f), p);
  return p;
}

}  // namespace

DorvakPose dorvak_internal::ransacStages(const double* X, const double* u, int n, double r0,
                                         const DorvakRansacOptions& options, RansacStages stages) {
  const DorvakMotion model = validModel(options.model) ? options.model : DorvakMotion::CameraCentred;
  if (!validInput(X, u, n, r0)) return failed(model, DorvakStatus::InvalidInput);
  if (!validOptions(options)) return failed(model, DorvakStatus::InvalidOptions);
  // The estimate in the frame of robust/estimation_frame.h, mapped back.
  const EstimationFrame f = estimationFrame(X, n, options.model);
  if (collinear<Eigen::Dynamic>(Eigen::Map<const Eigen::Matrix3Xd>(f.X.data(), 3, n)))
    return failed(model, DorvakStatus::DegeneratePoints);
  const ObservationSet observations(f.X.data(), u, n, r0);
  const double spread = imageSpread(observations.view());
  if (spread > 0 && !(options.threshold < spread)) return failed(model, DorvakStatus::InvalidOptions);
  DorvakPose p =
      inWorld(ransacObservations(observations, options.threshold, options, stages), f);
  describe(p, observations, nullptr);
  return p;
}

DorvakPose dorvakRansac(const double* X, const double* pixels, int n, const DorvakCamera& camera,
                        const DorvakRansacOptions& options) {
  const DorvakMotion model = validModel(options.model) ? options.model : DorvakMotion::CameraCentred;
  if (dorvakCameraProblem(camera) || !validInput(X, pixels, n, 0))
    return failed(model, DorvakStatus::InvalidInput);
  if (!validOptions(options)) return failed(model, DorvakStatus::InvalidOptions);
  const EstimationFrame f = estimationFrame(X, n, options.model);
  if (collinear<Eigen::Dynamic>(Eigen::Map<const Eigen::Matrix3Xd>(f.X.data(), 3, n)))
    return failed(model, DorvakStatus::DegeneratePoints);
  const ObservationSet observations(f.X.data(), pixels, n, cameraModel(camera));
  const double spread = imageSpread(observations.view());
  if (spread > 0 && !(options.pixelThreshold < spread))
    return failed(model, DorvakStatus::InvalidOptions);
  DorvakPose p =
      inWorld(ransacObservations(observations, options.pixelThreshold, options, {}), f);
  describe(p, observations, &camera);
  return p;
}

namespace {

bool projectWith(const DorvakPose& pose, const CameraModel& camera, const double* X,
                 double* image) {
  if (!X || !image || !validModel(pose.model) || !allFinite(X, 3)) return false;
  const Motion m = motionOf(pose, camera.focal());
  if (!finiteMotion(m)) return false;
  Eigen::Vector2d p;
  if (!projectPoint(m, camera, Eigen::Map<const Eigen::Vector3d>(X), p)) return false;
  image[0] = p(0);
  image[1] = p(1);
  return true;
}

// The pose converted where it is given (an Exact pose turns about the world's origin), then
// refined in the estimator's frame f, whose points set holds.
DorvakPose refineOn(const DorvakPose& pose, const EstimationFrame& f, const ObservationSet& set,
                    double threshold, const DorvakRansacOptions& options,
                    const DorvakCamera* camera) {
  Motion m = motionOf(pose, set.view().camera->focal());
  if (!finiteMotion(m)) return failed(options.model, DorvakStatus::InvalidInput);
  m = toFrame(convertMotion(m, options.model), f);
  if (!finiteMotion(m)) return failed(options.model, DorvakStatus::InvalidInput);
  double sumSquares = 0;
  std::vector<int> inliers = refineRounds(m, set.view(), threshold * threshold,
                                          refinementIterations(set.view().X, set.view().n), 3,
                                          &sumSquares);
  DorvakPose p = inWorld(poseOf(m, set, std::move(inliers), sumSquares, 6), f);
  describe(p, set, camera);
  return p;
}

}  // namespace

bool dorvakProject(const DorvakPose& pose, double r0, const double* X, double* u) {
  if (pose.hasCamera || !std::isfinite(r0)) return false;
  return projectWith(pose, calibratedCamera(r0), X, u);
}

bool dorvakProject(const DorvakPose& pose, const double* X, double* image) {
  if (pose.hasCamera)
    return !dorvakCameraProblem(pose.camera) &&
           projectWith(pose, cameraModel(pose.camera), X, image);
  return std::isfinite(pose.r0) && projectWith(pose, calibratedCamera(pose.r0), X, image);
}

DorvakPose dorvakRefine(const DorvakPose& pose, const double* X, const double* u, int n,
                        double r0, const DorvakRansacOptions& options) {
  const DorvakMotion model = validModel(options.model) ? options.model : DorvakMotion::CameraCentred;
  if (!validInput(X, u, n, r0) || !validModel(pose.model) || pose.hasCamera)
    return failed(model, DorvakStatus::InvalidInput);
  if (!(options.threshold > 0) || !validModel(options.model))
    return failed(model, DorvakStatus::InvalidOptions);
  const EstimationFrame f = estimationFrame(X, n, options.model);
  const ObservationSet observations(f.X.data(), u, n, r0);
  return refineOn(pose, f, observations, options.threshold, options, nullptr);
}

DorvakPose dorvakRefine(const DorvakPose& pose, const double* X, const double* image, int n,
                        const DorvakRansacOptions& options) {
  if (!pose.hasCamera) return dorvakRefine(pose, X, image, n, pose.r0, options);
  const DorvakMotion model = validModel(options.model) ? options.model : DorvakMotion::CameraCentred;
  if (dorvakCameraProblem(pose.camera) || !validInput(X, image, n, 0) || !validModel(pose.model))
    return failed(model, DorvakStatus::InvalidInput);
  if (!(options.pixelThreshold > 0) || !validModel(options.model))
    return failed(model, DorvakStatus::InvalidOptions);
  const EstimationFrame f = estimationFrame(X, n, options.model);
  const ObservationSet observations(f.X.data(), image, n, cameraModel(pose.camera));
  return refineOn(pose, f, observations, options.pixelThreshold, options, &pose.camera);
}
