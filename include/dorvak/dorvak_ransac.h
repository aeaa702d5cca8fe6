#pragma once
// dorvak_ransac: the pose of a rolling-shutter image from many 2D-3D correspondences, some of
// them wrong: minimal samples (by default three points read at about the same time, or six
// through dorvak; DorvakSampler), MSAC scoring, local optimisation of good hypotheses and a
// least-squares refinement of the winner on its inliers. Standard headers only.
//
// Motion models (s = u1 - r0, the offset of the row from the reference row r0; R world-to-camera
// at row r0; the point x(s) is parallel to the image ray (u1, u2, 1)):
//   Linearised     x(s) = (I + s[w]x) R X + C + s t        (the six-point solver's model)
//   Exact          x(s) = exp(s[w]x) R X + C + s t          (the world turns about its origin)
//   CameraCentred  x(s) = exp(s[w]x) (R X + C + s t)        (the camera turns about its centre)
// The camera centre at row r0 is -R^T C in every model. An Accelerating pose (motionOrder)
// turns by s w + s^2 a / 2 in place of s w (w(s) = w + s a); a Still one has w = t = a = 0.
// Linearised and CameraCentred poses do not depend on the world's origin or units: the same
// images of points moved or scaled give the same pose moved or scaled (the estimator works on
// the points centred and scaled). The Exact model turns the world about its origin, so its
// pose depends on where that origin is by definition (only its units are free): moving the
// origin changes the motion it describes.
//
// With a camera (dorvak_camera.h) the observations are pixels: each has its ray (the
// undistorted normalised point) and its time s (its observed, distorted line's offset from
// the camera's reference line r0), two separate numbers, and x(s) is parallel to that ray.
// Errors and the threshold are then in pixels, and w and t are per pixel line (w in radians
// per line: divided by the line time, the sensor's delay from one line to the next, in
// seconds, it is rad/s).
//
// Thread safety: the functions here keep no state; each call draws from its own random
// generator (seeded by options.seed) and reads its arguments only, so any number of threads
// may call them at once, on the same data too, as long as none writes it meanwhile.
#include <cstdint>
#include <limits>
#include <vector>

#include "dorvak_camera.h"
#include "dorvak_status.h"
#include "dorvak_types.h"

struct DorvakRansacOptions {
  double threshold = 4e-3;        // inlier threshold on the reprojection error, calibrated
                                  // units; positive and finite
  double pixelThreshold = 4;      // the same in pixels, for the calls with a camera
  double confidence = 0.99;
  int maxIterations = 10000;      // samples at most
  DorvakMotion model = DorvakMotion::CameraCentred;  // of local optimisation and refinement
  const double* preRotation = nullptr;  // 3x3 world-to-camera, column-major; nullptr: each
                                        // sample is pre-rotated by its own global-shutter pose
                                        // (SixPoint only)
  std::uint64_t seed = 0;
  DorvakSampler sampler = DorvakSampler::Auto;
  // The camera's angular velocity when known (a gyroscope): 3 values, the w of the pose sought
  // (camera frame, radians per calibrated unit of u1, with a camera per line as the pose's w:
  // from a gyroscope's reading g of the camera's own turn in rad/s, camera axes, -g times the
  // line time; docs/camera.md); nullptr when unknown. Its uncertainty (one standard deviation
  // of each component, same unit, >= 0) widens the threshold at which the band sampler's
  // hypotheses are judged, and it is a prior as those below: 0 holds w at the given value in
  // derotation, screening, local optimisation and the final least squares.
  const double* angularVelocity = nullptr;
  double angularVelocityUncertainty = 0;
  // A quality score per correspondence (n values, higher is better, finite); nullptr: none.
  // Samples are drawn from the best-scored first; the stop rule stays the standard one.
  const double* matchScores = nullptr;
  // A prior bound on |w| (radians per calibrated unit, > 0; with a camera too, i.e. per focal
  // length of lines) by which the band sampler widens its threshold over the rows of a band.
  double omegaMax = 1.1;
  // Wall-clock budget in seconds (>= 0, 0: none), counted from the call's start. When it runs
  // out the estimator stops with status TimeLimit and the best pose found so far, or none.
  // It is checked throughout the call: between its steps and, within every step whose cost
  // grows with the points (checking and undistorting the data, the set-up, scoring, local
  // optimisation, the final least squares), after every 4,096 points; at 10^6 points a call
  // ends within milliseconds of the budget (plus the release of its buffers, about 10 ms
  // there).
  double maxSeconds = 0;
  // Which motion the pose may have (DorvakMotionOrder); Auto: the simplest the data support.
  DorvakMotionOrder motionOrder = DorvakMotionOrder::Auto;
  // Priors, weighted terms of local optimisation and the final least squares, and of
  // dorvakRefine (an uncertainty is one standard deviation of each component; 0 holds the
  // value fixed). They weigh against the points' errors at the noise the threshold stands for
  // (a third of it, per image coordinate):
  // velocity      t of the pose sought (3 values, the pose's units: per calibrated unit of
  //               u1, per line with a camera), with velocityUncertainty (same unit, >= 0);
  //               nullptr: none
  // priorPose     R and C of the pose sought (e.g. the last frame's, carried forward by the
  //               caller): 12 values, the 3x4 matrix [R C] column-major (R's columns, then
  //               C), R a rotation; with priorRotationUncertainty (radians, >= 0) and
  //               priorCUncertainty (C's units, >= 0); the rotation's prior is on d with
  //               R = exp([d]x) R_prior (camera frame). Also tried as a first hypothesis
  //               (optimised on the points within the threshold widened by three times its
  //               uncertainty, scored like any other).
  //               nullptr: none
  const double* velocity = nullptr;
  double velocityUncertainty = 0;
  const double* priorPose = nullptr;
  double priorRotationUncertainty = 0;
  double priorCUncertainty = 0;
  // The inliers a pose needs (>= 12, at most n unless 12: twice the six-point sample, as six
  // points always fit and twelve random ones practically never). While no hypothesis has made
  // a pose of this many, the search gives up once a pose with minInliers of the points would
  // have been missed with a chance below 1 - confidence (with a margin for the clean samples
  // of a fast camera that make no pose); at confidence 1 never before maxIterations.
  int minInliers = 12;
  // Asked whether to stop wherever the budget is checked, at most every 5 ms; true ends the
  // call with status Interrupted and no pose. nullptr: never. Neither a callback that never
  // fires nor a budget that never runs out changes the result.
  bool (*interrupt)(void* context) = nullptr;
  void* interruptContext = nullptr;
};

struct DorvakPose {
  bool ok = false;                // status == DorvakStatus::Ok
  DorvakStatus status = DorvakStatus::TooFewInliers;
  DorvakMotion model = DorvakMotion::CameraCentred;
  double R[9], C[3], t[3], w[3];  // at row r0; R world-to-camera, column-major
  // The change of w along the frame (w(s) = w + s a; radians per calibrated unit squared, per
  // line squared with a camera); zeros unless the pose's order is Accelerating.
  double a[3] = {0, 0, 0};
  DorvakMotionOrder motionOrder = DorvakMotionOrder::Constant;  // the order kept (never Auto)
  // The pose's covariance at the noise level estimated from its inliers: 15x15, column-major,
  // of the parameters (d, C, w, t, a), where d is the rotation vector of the error of R
  // (true R = exp([d]x) R, camera frame, radians) and C, w, t, a are in the pose's units.
  // Rows and columns of parameters that the order holds (w, t, a when Still; a when
  // Constant) or that a prior with uncertainty 0 fixes are 0; a direction the data do not
  // determine has an infinite variance (on the diagonal entries of the parameters it moves;
  // the entries off the diagonal hold the determined part, no NaN). The priors' information
  // is included; sigma^2 is the inliers' sum of squared errors over 2k - p (k inliers, p
  // free parameters). All NaN when it cannot be formed (2k <= p, too few inliers for the
  // order; or a pose cut short by maxSeconds); empty when the pose's fields are not set.
  std::vector<double> covariance;
  std::vector<int> inliers;       // indices into the input, ascending
  // Each input point's reprojection error under the pose (calibrated units, or pixels with a
  // camera), NaN where it has no projection or was left out; a point is an inlier exactly
  // when its error is within the threshold. n values when the pose's fields are set, else
  // empty. They come from the selection of the inliers: no extra projection, but for a
  // Linearised pose with a distorted camera, whose inliers are selected with the camera
  // linear about each observed ray (errors off by about their square over the focal length),
  // where one more pass projects each point exactly; there an error within a few thousandths
  // of a pixel of the threshold may disagree with the inliers.
  std::vector<double> errors;
  int iterations = 0, solverCalls = 0;
  double rms = std::numeric_limits<double>::quiet_NaN();  // of the inliers, calibrated units
                                                         // or pixels; NaN when !ok
  // The reference line the pose is taken at (u1 of the calibrated call, or camera.r0), and
  // the camera of a call with one, its r0 filled in: dorvakProject and dorvakRefine read them.
  double r0 = 0;
  bool hasCamera = false;
  DorvakCamera camera;
  // Correspondences the estimator left out (no inliers, errors NaN): those with a value that
  // is not finite (in X or in the image point), and pixels without a ray (undistortion did
  // not converge).
  int leftOut = 0;
  // With the camera's lineTime, the pose's motion per second at r0: angularVelocity = w /
  // lineTime (rad/s, camera frame; the world's turn as the camera sees it, so a gyroscope on
  // the camera reads its negative) and velocity, the camera centre's (world units per second,
  // world frame: -R^T (t - w x C) / lineTime for Linearised and Exact poses, -R^T t /
  // lineTime for CameraCentred ones). NaN without a line time or a pose.
  double angularVelocity[3] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::quiet_NaN()};
  double velocity[3] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::quiet_NaN()};
  // Why there is no pose, a sentence of static storage, where the data or options give a
  // reason the status alone does not say; nullptr otherwise. The bindings show it as their
  // reason (Python's pose.reason, MATLAB's info.reason) in place of the status's own
  // sentence, where it says that too few points are left followed by how many of them were
  // left out (": 95 of the 100 points"; leftOut here).
  const char* reason = nullptr;
};

// The first option out of its range, by its field name here ("threshold" or "pixelThreshold":
// not above 0 or not finite, "confidence": outside [0, 1], "maxIterations": < 1, "model": no
// DorvakMotion, "preRotation": not finite or no rotation, i.e. |R^T R - I| >= 1e-6 (Frobenius)
// or det R <= 0, "sampler": no DorvakSampler, "angularVelocity": not finite or with SixPoint,
// "angularVelocityUncertainty": negative or not finite, "omegaMax": not above 0 or not finite,
// "maxSeconds": negative or not finite, "minInliers": below 12, "motionOrder": no
// DorvakMotionOrder, "velocity": not finite, "priorPose": not finite or its R no rotation,
// "velocityUncertainty", "priorRotationUncertainty", "priorCUncertainty": negative or not
// finite); nullptr when every option is valid. dorvakRansac returns InvalidOptions when this is not null, and for the data-dependent cases below.
const char* dorvakInvalidOption(const DorvakRansacOptions& options);

// X: 3xn world points, u: 2xn calibrated image points, column-major, n >= 6. A correspondence
// with a value that is not finite (a NaN in X or u) is left out, counted in leftOut, and is
// no inlier.
// Returns one pose of options.model; ok = false (R, C, t, w NaN, no inliers) when there is
// none, with status InvalidInput (null data, n < 6, a non-finite r0), InvalidOptions
// (dorvakInvalidOption, or for these data: matchScores not finite, minInliers above n (but
// 12), or a threshold not below the RMS distance of the image points from their mean: there
// every point is an inlier of almost any pose; or a threshold whose square, or n times it,
// a double cannot hold with its precision, about below 1e-146 or above 1e146 / sqrt(n): the
// image points' units are too small or too large to compare squared errors, said in the
// pose's reason), DegeneratePoints (all points on one line, or
// points spread so widely that the pose's values overflow), TooFewInliers (no pose with at
// least options.minInliers inliers: given up on as above, or at once where fewer points than
// that lie within the threshold of the frame's lines, since every pose records a pixel on one),
// TimeLimit (maxSeconds ran out: the pose is then the
// best one so far, ok = false, its fields set when it has minInliers inliers, not refined on
// all of them) or Interrupted (no pose).
// reason is set for the data-dependent InvalidOptions (the rule that fired), for too few
// points left once some were left out (and why they were), and for image points spread like
// pixels (an RMS distance from their mean above 10, beyond what a calibrated camera sees) in
// a call that found no pose: pixels need the call with a camera.
// iterations counts the samples drawn, solverCalls the minimal solves.
DorvakPose dorvakRansac(const double* X, const double* u, int n, double r0,
                        const DorvakRansacOptions& options = {});

// X: 3xn world points, pixels: 2xn their observed pixels (x, y), column-major, n >= 6, seen
// by camera. As dorvakRansac above with options.pixelThreshold (pixels) as the threshold; the
// pose is at camera.r0 with w, t per line and carries camera. A pixel whose undistortion does
// not converge (distortion too strong there) is left out, counted in leftOut, and is no
// inlier. ok = false with InvalidInput for a camera that dorvakCameraProblem rejects, and
// InvalidOptions (with a reason) for a pixelThreshold under 0.1 px: no measured pixel is that
// sure, and a calibrated threshold given in its place (such as 4e-3) ends in no pose.
DorvakPose dorvakRansac(const double* X, const double* pixels, int n, const DorvakCamera& camera,
                        const DorvakRansacOptions& options = {});

// The image point of X under pose: with a camera the pixel at which the sensor records it
// (the line where the moving point's distorted image lies on that line), else the calibrated
// point at the pose's r0. The root rule: a root within the frame's lines (camera.lines and a
// tenth more on either side; any root without a camera), the first the sensor reaches where
// there are several. False when there is none (behind the camera, outside the frame, no
// convergence) or pose has no finite motion.
bool dorvakProject(const DorvakPose& pose, const double* X, double* image);

// Least squares of a pose on given points, the estimator's last step: the pose (converted to
// options.model when it is of another) is refined by Levenberg-Marquardt on the points whose
// reprojection error is within the threshold, those are re-selected, up to 3 rounds. It is
// taken at its own reference line and camera: image holds pixels when the pose has a camera
// (threshold options.pixelThreshold), else calibrated points at pose.r0 (options.threshold).
// X, image, n as for dorvakRansac (non-finite correspondences left out, the pixel threshold at
// least 0.1 px); only the threshold, options.model, options.motionOrder (the start pose's a
// and motionOrder are read; Auto chooses the order as dorvakRansac does) and the priors
// (angularVelocity, velocity, priorPose and their uncertainties, terms of the fit as in
// dorvakRansac; its covariance too) are used. ok = false when the start pose is not finite or
// fewer than six points are within the threshold; InvalidOptions for a prior that
// dorvakInvalidOption refuses, and, with its reason, for a threshold whose square dorvakRansac
// refuses.
DorvakPose dorvakRefine(const DorvakPose& pose, const double* X, const double* image, int n,
                        const DorvakRansacOptions& options = {});
