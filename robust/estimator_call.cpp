#include "robust/estimator_call.h"

#include <Eigen/Core>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>

#include "pose/coplanarity.h"
#include "robust/ransac_options.h"
#include "robust/stop_check.h"

namespace dorvak_internal {
namespace {

bool validInput(const double* X, const double* u, int n, double r0) {
  return X && u && n >= 6 && n <= INT_MAX / 3 && std::isfinite(r0) && allFinite(X, 3LL * n) &&
         allFinite(u, 2LL * n);
}

// The RMS distance of the image points from their mean. A threshold as large accepts a point
// anywhere in most of the image as an inlier of any pose that projects it near the image
// (in a 1280 x 720 px image at f = 1000 px it is 0.42, and a uniform point lies within it of a
// given place with probability 0.6): the inlier share the sampling stops by is then about 1
// for every hypothesis, and it stopped after a sample or two on a wrong one.
double imageSpread(const Observations& obs) {
  const Eigen::Map<const Eigen::Matrix2Xd> P(obs.pixels, 2, obs.n);
  const Eigen::Vector2d mean = P.rowwise().mean();
  return std::sqrt((P.colwise() - mean).squaredNorm() / obs.n);
}

// Errors are compared squared with the squared threshold, in the units of the image points:
// squares down to the threshold's times the double's precision stay normal numbers, and n of
// them sum to a finite score, for thresholds from about 1e-146 to 1e146 / sqrt(n). With K,
// pixels and threshold scaled by 1e-300 both squares were 0, and every point an inlier.
bool squaresRepresentable(double threshold, int n) {
  const double tau2 = threshold * threshold;
  return tau2 >= DBL_MIN / DBL_EPSILON && tau2 <= DBL_MAX * DBL_EPSILON / n;
}

constexpr const char* kUnitsReason =
    "the image points' units are too small or too large for their squared errors: rescale "
    "K, the pixels and the threshold together";

// The options that depend on the data: scores of every point finite, counts within the
// points, and a threshold (in the units of obs.pixels) below the spread of the image points.
const char* invalidForData(const DorvakRansacOptions& o, double threshold,
                           const Observations& obs, int n) {
  const double spread = imageSpread(obs);
  if (spread > 0 && !(threshold < spread)) return "threshold";
  if (o.matchScores && !allFinite(o.matchScores, n)) return "matchScores";
  for (const RansacOption& row : kRansacOptions)
    if (!withinPoints(row, o, n)) return row.name[kCpp];
  return nullptr;
}

DorvakPose inWorld(DorvakPose p, const EstimationFrame& f) {
  if (!std::isfinite(p.R[0])) return p;
  const Motion world = fromFrame(motionOf(p), f);
  if (!finiteMotion(world)) {
    DorvakPose none = failed(p.model, DorvakStatus::DegeneratePoints);
    none.iterations = p.iterations;
    none.solverCalls = p.solverCalls;
    return none;
  }
  writePose(world, p);
  return p;
}

}  // namespace

bool allFinite(const double* a, long long count) {
  for (long long i = 0; i < count; ++i)
    if (!std::isfinite(a[i])) return false;
  return true;
}

bool validModel(DorvakMotion m) {
  return m == DorvakMotion::Linearised || m == DorvakMotion::Exact ||
         m == DorvakMotion::CameraCentred;
}

bool finiteMotion(const Motion& m) {
  return m.R.allFinite() && m.C.allFinite() && m.t.allFinite() && m.w.allFinite();
}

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

bool prepare(const double* X, const double* image, int n, double r0, const DorvakCamera* camera,
             const DorvakRansacOptions& options, CallKind kind, PreparedCall& call,
             StopCheck* stop) {
  call.model = validModel(options.model) ? options.model : DorvakMotion::CameraCentred;
  call.camera = camera;
  call.threshold = camera ? options.pixelThreshold : options.threshold;
  const bool estimate = kind == CallKind::Estimate;
  auto fail = [&](DorvakStatus status) {
    call.status = status;
    return false;
  };
  if ((camera && dorvakCameraProblem(*camera)) || !validInput(X, image, n, camera ? 0 : r0))
    return fail(DorvakStatus::InvalidInput);
  if (estimate ? dorvakInvalidOption(options) != nullptr
               : !(call.threshold > 0) || !validModel(options.model))
    return fail(DorvakStatus::InvalidOptions);
  const auto stopped = [stop] { return stop && (*stop)(); };
  if (stopped()) return fail(stop->status());
  // Points all in one place are the reason before the threshold's check against their spread
  // of no size.
  call.frame = estimationFrame(X, n, options.model);
  if (stopped()) return fail(stop->status());
  const bool degenerate = estimate && collinearSet(call.frame.X.data(), n, stopped);
  if (stopped()) return fail(stop->status());
  if (degenerate) return fail(DorvakStatus::DegeneratePoints);
  if (camera)
    call.observations.emplace(call.frame.X.data(), image, n, cameraModel(*camera), stop);
  else
    call.observations.emplace(call.frame.X.data(), image, n, r0);
  if (stopped()) return fail(stop->status());
  if (estimate && invalidForData(options, call.threshold, call.observations->view(), n))
    return fail(DorvakStatus::InvalidOptions);
  if (!squaresRepresentable(call.threshold, n)) {
    call.reason = kUnitsReason;
    return fail(DorvakStatus::InvalidOptions);
  }
  return true;
}

DorvakPose finish(DorvakPose pose, const PreparedCall& call) {
  DorvakPose p = inWorld(std::move(pose), call.frame);
  p.r0 = call.observations->view().camera->r0;
  p.leftOut = call.observations->leftOut();
  if (call.camera) {
    p.hasCamera = true;
    p.camera = *call.camera;
    p.camera.r0 = p.r0;
  }
  return p;
}

}  // namespace dorvak_internal
