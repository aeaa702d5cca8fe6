// The estimator's public entries: dorvakRansac, dorvakProject and dorvakRefine, each over one
// prepared call (robust/estimator_call.h).
#include "dorvak/dorvak_ransac.h"

#include <Eigen/Dense>

#include <cmath>
#include <utility>
#include <vector>

#include "pose/coplanarity.h"
#include "robust/estimator_call.h"
#include "robust/motion.h"
#include "robust/pose_covariance.h"
#include "robust/pose_priors.h"
#include "robust/refinement.h"
#include "robust/search.h"
#include "robust/search_tuning.h"
#include "robust/stop_check.h"

using namespace dorvak_internal;

namespace {

// The call's priors in its frame, weighed against the noise the threshold stands for.
PosePriors callPriors(const DorvakRansacOptions& options, const PreparedCall& call) {
  // Reads the frame, the observations and the threshold of the call, so prepare must have
  // succeeded first.
  return PosePriors(options, call.frame, call.observations->view().camera->focal(),
                    options.model, call.threshold / kThresholdSigmas);
}

// The one path behind all four RANSAC entries: prepare the call, build its priors, search, finish.
// A null camera means image holds rays timed from r0; otherwise it holds pixels of that camera.
DorvakPose estimate(const double* X, const double* image, int n, double r0,
                    const DorvakCamera* camera, const DorvakRansacOptions& options,
                    const SearchTuning& tuning) {
  // The budget counts from the call's start.
  StopCheck stop(options, tuning.pollSeconds);
  PreparedCall call;
  // Preparation is given the same stop as the search, so both draw on one budget.
  if (!prepare(X, image, n, r0, camera, options, CallKind::Estimate, call, &stop))
    return call.failure();
  const PosePriors priors = callPriors(options, call);
  return finish(searchPose(*call.observations, call.threshold, options, tuning, stop, priors),
                call);
}

// False for null pointers, an invalid model, a point or motion that is not finite, or a point that
// does not project; image is written only on success.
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
// refined in the call's frame.
DorvakPose refine(const DorvakPose& pose, const double* X, const double* image, int n, double r0,
                  const DorvakCamera* camera, const DorvakRansacOptions& options) {
  PreparedCall call;
  // No StopCheck is passed here or to the refinement below, so the options' time budget is not
  // polled as it is in estimate.
  if (!prepare(X, image, n, r0, camera, options, CallKind::Refine, call)) return call.failure();
  const ObservationSet& set = *call.observations;
  Motion m = motionOf(pose, set.view().camera->focal());
  if (!finiteMotion(m)) return failed(options.model, DorvakStatus::InvalidInput);
  m = toFrame(convertMotion(m, options.model), call.frame);
  // Checked again because the conversion and the change of frame can overflow values that were
  // finite before.
  if (!finiteMotion(m)) return failed(options.model, DorvakStatus::InvalidInput);
  double sumSquares = 0;
  std::vector<double> squaredErrors;
  const bool planar = coplanarSet(set.view().X, set.view().n);
  const PosePriors priors = callPriors(options, call);
  FullNormal information;
  // m is refined in place and the inliers are returned. The threshold goes in squared, to be
  // compared with squared errors: 0.01 is passed as 0.0001.
  std::vector<int> inliers = refineInOrder(
      m, options.motionOrder, planar, set.view(), call.threshold * call.threshold, refinementIterations(planar), 3, &sumSquares, nullptr,
      &squaredErrors, nullptr, 0, &priors, &information);
  DorvakPose p = poseOf(m, set, std::move(inliers), sumSquares, 6, &squaredErrors);
  // Needs the information filled by refineInOrder, and comes before finish because the view and
  // the priors are still in the call's frame.
  addCovariance(p, set.view(), priors, &information);
  return finish(std::move(p), call);
}

// A failed pose still names a model, so an invalid one in the options falls back to CameraCentred.
DorvakMotion modelOfFailure(const DorvakRansacOptions& options) {
  return validModel(options.model) ? options.model : DorvakMotion::CameraCentred;
}

}  // namespace

namespace dorvak_internal {

// Same search as dorvakRansac, with the tuning chosen by the caller instead of the defaults.
DorvakPose tunedRansac(const double* X, const double* u, int n, double r0,
                       const DorvakRansacOptions& options, const SearchTuning& tuning) {
  return estimate(X, u, n, r0, nullptr, options, tuning);
}

DorvakPose tunedRansac(const double* X, const double* pixels, int n, const DorvakCamera& camera,
                       const DorvakRansacOptions& options, const SearchTuning& tuning) {
  return estimate(X, pixels, n, 0, &camera, options, tuning);
}

}  // namespace dorvak_internal

DorvakPose dorvakRansac(const double* X, const double* u, int n, double r0,
                        const DorvakRansacOptions& options) {
  return estimate(X, u, n, r0, nullptr, options, SearchTuning{});
}

DorvakPose dorvakRansac(const double* X, const double* pixels, int n, const DorvakCamera& camera,
                        const DorvakRansacOptions& options) {
  return estimate(X, pixels, n, 0, &camera, options, SearchTuning{});
}

bool dorvakProject(const DorvakPose& pose, const double* X, double* image) {
  // The pose carries its own camera or r0, so the caller passes only the point; a bad camera or an
  // r0 that is not finite gives false before image is touched.
  if (pose.hasCamera)
    return !dorvakCameraProblem(pose.camera) &&
           projectWith(pose, cameraModel(pose.camera), X, image);
  return std::isfinite(pose.r0) && projectWith(pose, calibratedCamera(pose.r0), X, image);
}

DorvakPose dorvakRefine(const DorvakPose& pose, const double* X, const double* image, int n,
                        const DorvakRansacOptions& options) {
  // The given pose's model is checked first, since the conversion starts from it. It may differ
  // from options.model, which is the model refined in.
  if (!validModel(pose.model)) return failed(modelOfFailure(options), DorvakStatus::InvalidInput);
  return refine(pose, X, image, n, pose.r0, pose.hasCamera ? &pose.camera : nullptr, options);
}
