#include "robust/estimator_call.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "pose/coplanarity.h"
#include "robust/msac.h"
#include "robust/pose_reason.h"
#include "robust/ransac_options.h"
#include "robust/stop_check.h"

namespace dorvak_internal {
namespace {

bool validInput(const double* X, const double* u, int n, double r0) {
  return X && u && n >= 6 && n <= INT_MAX / 3 && std::isfinite(r0);
}

// Pixels are measured to a fraction of a pixel, never to a hundredth: a pixel threshold below
// this is a calibrated one given with a camera (4e-3 px accepts no noisy point).
constexpr double kLeastPixelThreshold = 0.1;
// Calibrated image points are tangents of the angles off the axis: an RMS distance from their
// mean above this is a field of view of more than about 170 degrees, which no camera the
// calibrated call models has, but a few dozen pixels have.
constexpr double kLargestCalibratedSpread = 10;

// Why too few correspondences are left, by [every one left out][non-finite ones][pixels that
// did not undistort] (one of the two at least).
const char* const kLeftOutReasons[2][3] = {
    {"too few points are left for a pose once those with a value that is not finite (in X or "
     "the image point) are left out",
     "too few points are left for a pose once the pixels whose undistortion does not converge "
     "(distortion too strong there) are left out",
     "too few points are left for a pose once those with a value that is not finite and the "
     "pixels whose undistortion does not converge are left out"},
    {"every point was left out: each has a value that is not finite (in X or the image point)",
     "every point was left out: no pixel's undistortion converges (distortion too strong "
     "there)",
     "every point was left out: each has a value that is not finite or a pixel whose "
     "undistortion does not converge"}};

const char* leftOutReason(bool every, bool nonFinite, bool undistorted) {
  return kLeftOutReasons[every][nonFinite && undistorted ? 2 : nonFinite ? 0 : 1];
}

constexpr const char* kSmallPixelThreshold =
    "the threshold is in pixels with a camera and under 0.1 px, finer than pixels are measured "
    "(a calibrated threshold such as 4e-3 given with a camera?)";
constexpr const char* kThresholdNotBelowSpread =
    "the threshold is not below the RMS distance of the image points from their mean (every "
    "point would be an inlier of almost any pose)";
constexpr const char* kScoresNotFinite = "a match score is not finite";
constexpr const char* kMoreInliersThanPoints =
    "more inliers are asked for than there are points";
constexpr const char* kUnitsReason =
    "the image points' units are too small or too large for their squared errors: rescale "
    "K, the pixels and the threshold together";
constexpr const char* kPixelsWithoutCamera =
    "the image points spread like pixels (an RMS distance from their mean above 10, more than "
    "a calibrated camera sees): pass pixels with their camera, or calibrated points (pixel less "
    "the principal point, over the focal length)";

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

// Whether the options dorvakRefine reads hold values in their rows' ranges (and the gyroscope
// not with the six-point sampler, as dorvakRansac asks); the others it leaves unread.
bool refineOptionsValid(const DorvakRansacOptions& o) {
  const char* const read[] = {"model", "motionOrder", "angularVelocity",
                              "angularVelocityUncertainty", "velocity", "velocityUncertainty",
                              "priorPose", "priorRotationUncertainty", "priorCUncertainty"};
  for (const char* name : read)
    if (!inRange(*findOption(kCpp, name), o)) return false;
  const RansacOption* c = conflict(o);
  return !(c && std::strcmp(c->name[kCpp], "angularVelocity") == 0);
}

// The rules of the options that depend on the points: scores of every point finite and counts
// within the points; the rule that fails, as the call's reason, or nullptr.
const char* invalidForPoints(const DorvakRansacOptions& o, int n) {
  if (o.matchScores && !allFinite(o.matchScores, n)) return kScoresNotFinite;
  for (const RansacOption& row : kRansacOptions)
    if (!withinPoints(row, o, n)) return kMoreInliersThanPoints;
  return nullptr;
}

// Those, after a threshold (in the units of obs.pixels) below the spread of the image points.
const char* invalidForData(const DorvakRansacOptions& o, double threshold,
                           const Observations& obs, int n) {
  const double spread = imageSpread(obs);
  if (spread > 0 && !(threshold < spread)) return kThresholdNotBelowSpread;
  return invalidForPoints(o, n);
}

// The correspondences of X and image (2 values each) whose values are all finite, into
// call's buffers with their indices; their count.
int keepFinite(const double* X, const double* image, int n, PreparedCall& call,
               std::vector<int>& index) {
  for (int k = 0; k < n; ++k) {
    if (!allFinite(X + 3LL * k, 3) || !allFinite(image + 2LL * k, 2)) continue;
    index.push_back(k);
    call.finiteX.insert(call.finiteX.end(), X + 3LL * k, X + 3LL * k + 3);
    call.finiteImage.insert(call.finiteImage.end(), image + 2LL * k, image + 2LL * k + 2);
  }
  return static_cast<int>(index.size());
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
  return m.R.allFinite() && m.C.allFinite() && m.t.allFinite() && m.w.allFinite() &&
         m.a.allFinite();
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
                  double sumSquares, int minSupport, const std::vector<double>* squaredErrors) {
  const auto tooFew = [&] { return static_cast<int>(inliers.size()) < minSupport; };
  if (tooFew() || !finiteMotion(m)) return failed(m.model, DorvakStatus::TooFewInliers);
  // The selection's errors are exact but where it linearised a distorted camera: then one
  // more pass over the points, and a point that pass cannot project (its line outside the
  // frame, which the linear camera does not see) is no inlier.
  const Observations& obs = set.view();
  std::vector<double> errors;
  if (squaredErrors && m.model == DorvakMotion::Linearised && obs.camera->distorted) {
    errors = recordedErrors(m, obs);
    const auto unprojected = [&](int k) { return errors[k] < 0; };
    if (std::any_of(inliers.begin(), inliers.end(), unprojected)) {
      inliers.erase(std::remove_if(inliers.begin(), inliers.end(), unprojected), inliers.end());
      sumSquares = 0;
      for (int k : inliers) sumSquares += (*squaredErrors)[k];
    }
  } else if (squaredErrors) {
    errors = *squaredErrors;
  }
  if (tooFew()) return failed(m.model, DorvakStatus::TooFewInliers);
  DorvakPose p;
  p.ok = true;
  p.status = DorvakStatus::Ok;
  writePose(m, p, obs.camera->focal());
  p.rms = std::sqrt(sumSquares / inliers.size());
  p.inliers = std::move(inliers);
  p.errors = std::move(errors);
  return p;
}

DorvakPose PreparedCall::failure() const {
  DorvakPose p = failed(model, status);
  p.reason = reason;
  p.leftOut = nonFinite;
  return p;
}

bool prepare(const double* X, const double* image, int n, double r0, const DorvakCamera* camera,
             const DorvakRansacOptions& options, CallKind kind, PreparedCall& call,
             StopCheck* stop) {
  call.model = validModel(options.model) ? options.model : DorvakMotion::CameraCentred;
  call.camera = camera;
  call.threshold = camera ? options.pixelThreshold : options.threshold;
  call.n = n;
  const bool estimate = kind == CallKind::Estimate;
  call.needed = estimate ? options.minInliers : 6;
  auto fail = [&](DorvakStatus status, const char* reason = nullptr) {
    call.status = status;
    call.reason = reason;
    return false;
  };
  if (camera)
    if (const char* problem = dorvakCameraProblem(*camera))
      return fail(DorvakStatus::InvalidInput, problem);
  if (!validInput(X, image, n, camera ? 0 : r0)) return fail(DorvakStatus::InvalidInput);
  if (estimate ? dorvakInvalidOption(options) != nullptr
               : !(call.threshold > 0) || !refineOptionsValid(options))
    return fail(DorvakStatus::InvalidOptions);
  if (camera && call.threshold < kLeastPixelThreshold)
    return fail(DorvakStatus::InvalidOptions, kSmallPixelThreshold);
  const auto stopped = [stop] { return stop && (*stop)(); };
  if (stopped()) return fail(stop->status());
  // The finite correspondences; on finite data the caller's arrays themselves.
  std::vector<int> index;
  int kept = n;
  if (!allFinite(X, 3LL * n) || !allFinite(image, 2LL * n)) {
    kept = keepFinite(X, image, n, call, index);
    call.nonFinite = n - kept;
    X = call.finiteX.data();
    image = call.finiteImage.data();
  }
  if (kept < 6) {
    const char* rule = estimate ? invalidForPoints(options, n) : nullptr;
    if (rule) return fail(DorvakStatus::InvalidOptions, rule);
    return fail(DorvakStatus::TooFewInliers, leftOutReason(kept == 0, true, false));
  }
  if (stopped()) return fail(stop->status());
  // Points all in one place are the reason before the threshold's check against their spread
  // of no size.
  call.frame = estimationFrame(X, kept, options.model, options.motionOrder);
  if (stopped()) return fail(stop->status());
  const bool degenerate = estimate && collinearSet(call.frame.X.data(), kept, stopped);
  if (stopped()) return fail(stop->status());
  if (degenerate) return fail(DorvakStatus::DegeneratePoints);
  if (camera)
    call.observations.emplace(call.frame.X.data(), image, kept, cameraModel(*camera), stop,
                              index);
  else
    call.observations.emplace(call.frame.X.data(), image, kept, r0, std::move(index));
  if (stopped()) return fail(stop->status());
  if (estimate)
    if (const char* rule = invalidForData(options, call.threshold, call.observations->view(), n))
      return fail(DorvakStatus::InvalidOptions, rule);
  if (!squaresRepresentable(call.threshold, n))
    return fail(DorvakStatus::InvalidOptions, kUnitsReason);
  return true;
}

std::string reasonText(const DorvakPose& pose, long long n) {
  if (!pose.reason) return "";
  std::string text = pose.reason;
  for (const char* some : kLeftOutReasons[0])
    if (pose.reason == some)
      text += ": " + std::to_string(pose.leftOut) + " of the " + std::to_string(n) + " points";
  return text;
}

namespace {

// The pose's motion per second when its camera's line time is known. The camera centre at
// time s is where x(s) = 0: -R^T (C + s t) in the camera-centred model, -R^T exp(-s[w]x)
// (C + s t) in the Exact one and, to first order in s, in the Linearised one; its velocity
// c'(0) is -R^T t and -R^T (t - w x C).
void writeRates(DorvakPose& p) {
  const double lineTime = p.camera.lineTime;
  if (std::isnan(lineTime)) return;
  const Eigen::Map<const Eigen::Matrix3d> R(p.R);
  const Eigen::Map<const Eigen::Vector3d> C(p.C), t(p.t), w(p.w);
  const Eigen::Vector3d centred =
      p.model == DorvakMotion::CameraCentred ? Eigen::Vector3d(t) : Eigen::Vector3d(t - w.cross(C));
  Eigen::Map<Eigen::Vector3d>(p.angularVelocity) = w / lineTime;
  Eigen::Map<Eigen::Vector3d>(p.velocity) = -(R.transpose() * centred) / lineTime;
}

}  // namespace

DorvakPose finish(DorvakPose pose, const PreparedCall& call) {
  DorvakPose p = inWorld(std::move(pose), call.frame);
  const ObservationSet& set = *call.observations;
  const Observations& obs = set.view();
  for (int& k : p.inliers) k = set.original(k);
  if (!p.errors.empty()) {
    std::vector<double> errors(call.n, std::numeric_limits<double>::quiet_NaN());
    for (int k = 0; k < obs.n; ++k)
      if (p.errors[k] >= 0) errors[set.original(k)] = std::sqrt(p.errors[k]);
    p.errors = std::move(errors);
  }
  p.r0 = obs.camera->r0;
  p.leftOut = call.nonFinite + set.leftOut();
  if (!p.ok && p.status == DorvakStatus::TooFewInliers && !p.reason) {
    if (p.leftOut > 0 && obs.n < call.needed)
      p.reason = leftOutReason(obs.n == 0, call.nonFinite > 0, set.leftOut() > 0);
    else if (!call.camera && imageSpread(obs) > kLargestCalibratedSpread)
      p.reason = kPixelsWithoutCamera;
  }
  if (call.camera) {
    p.hasCamera = true;
    p.camera = *call.camera;
    p.camera.r0 = p.r0;
    writeRates(p);
  }
  return p;
}

}  // namespace dorvak_internal
