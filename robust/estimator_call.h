#pragma once
// One call of the estimator or of the refinement, around its work: prepare() checks the data
// and the options it is given, puts the points in the estimation frame
// (robust/estimation_frame.h) and makes the observations (robust/observations.h), leaving out
// the correspondences with a value that is not finite; finish() writes the pose found there
// back in world coordinates and the caller's indices, with what it was taken at (the camera,
// the reference line, the correspondences left out) and the reason where the call has one.
// failed() and poseOf() make the pose records every stage returns.
#include <optional>
#include <vector>

#include "dorvak/dorvak_ransac.h"
#include "robust/estimation_frame.h"
#include "robust/motion.h"
#include "robust/observations.h"

namespace dorvak_internal {

class StopCheck;

bool allFinite(const double* a, long long count);
bool validModel(DorvakMotion m);
bool finiteMotion(const Motion& m);

// No pose: ok = false with status; R, C, t, w and rms NaN.
DorvakPose failed(DorvakMotion model, DorvakStatus status);

// The pose of m (in the frame of set's observations) with its inliers and, when given, the
// squared error of every observation (-1: no projection), both by the observations' indices
// until finish() writes them as the caller's, and the RMS of the inliers' errors;
// TooFewInliers when there are fewer than minSupport or m is not finite.
DorvakPose poseOf(const Motion& m, const ObservationSet& set, std::vector<int> inliers,
                  double sumSquares, int minSupport,
                  const std::vector<double>* squaredErrors = nullptr);

// The estimator checks every option and the points' geometry (all on a line, a threshold as
// large as the image points' spread); the refinement only its threshold, model and motion
// order (its start
// pose is the caller's to check).
enum class CallKind { Estimate, Refine };

struct PreparedCall {
  DorvakStatus status = DorvakStatus::Ok;  // Ok, or why the call has no pose
  const char* reason = nullptr;            // where the status alone does not say why
  // The model of a failed pose: options.model, or CameraCentred where that is no model.
  DorvakMotion model = DorvakMotion::CameraCentred;
  double threshold = 0;                    // in the units of the observations' pixels
  const DorvakCamera* camera = nullptr;    // the call's camera, or none (calibrated)
  int n = 0;                               // the caller's correspondences
  int needed = 6;                          // the points a pose of the call needs
  int nonFinite = 0;                       // correspondences left out for a non-finite value
  // The finite correspondences, where some were not (the caller's arrays otherwise).
  std::vector<double> finiteX, finiteImage;
  EstimationFrame frame;
  std::optional<ObservationSet> observations;  // when status is Ok
  DorvakPose failure() const;
};

// X: 3xn world points; image: 2xn calibrated image points at reference row r0 (camera null)
// or pixels of camera; column-major. False, with call.status InvalidInput, InvalidOptions,
// DegeneratePoints or TooFewInliers (fewer than six finite correspondences), when there is
// nothing to estimate, or the stop's status once it fires (robust/stop_check.h; asked between
// the steps and within those over the points).
bool prepare(const double* X, const double* image, int n, double r0, const DorvakCamera* camera,
             const DorvakRansacOptions& options, CallKind kind, PreparedCall& call,
             StopCheck* stop = nullptr);

// A pose of the call's frame in world coordinates, described by the call. A pose whose world
// values overflow (points spread over most of the double range, e.g. 1e-300 to 1e250) is
// none: these points determine no pose that can be written down (DegeneratePoints).
DorvakPose finish(DorvakPose pose, const PreparedCall& call);

}  // namespace dorvak_internal
