#pragma once
// Priors on a pose (dorvak_ransac.h: angularVelocity, velocity and priorPose with their
// uncertainties) as terms of the least-squares fits in the parameters of robust/motion.h,
// which run in the estimation frame (robust/estimation_frame.h) and the solver's time unit.
//
// Each prior is on a value of the pose as it is returned (world frame, the pose's units), in
// the pose's public order: d, the rotation vector of R against the prior's (R = exp([d]x)
// R_prior, camera frame, radians), then C, w and t. Its residual rows are
// noise (value - prior) / sigma, noise the fit's scale of one residual coordinate (the
// standard deviation of a point's error along one image axis, in the fit's units), so that a
// prior weighs against the points as its likelihood does. A prior with sigma 0 holds its
// value: the motion is set to it exactly and its block leaves the free parameters, by a
// linear map of the normal equations (in a centred frame the world's C depends on R, a
// Linearised pose's t on w and R too, so holding one is not fixing a frame parameter).
// Jacobians and normal equations may have more parameters than the 12 here (dv, w, C, t):
// those beyond are free and without a prior.
#include <Eigen/Core>

#include "dorvak/dorvak_ransac.h"
#include "robust/estimation_frame.h"
#include "robust/motion.h"

namespace dorvak_internal {

// The blocks of three of the public order (DorvakPose::covariance), and which block of the
// parameters of robust/motion.h each is chiefly.
enum PublicBlock { kRotation = 0, kCentre = 1, kTurn = 2, kVelocity = 3 };
constexpr int kPublicBlocks = 4;
constexpr int parameterBlock(int publicBlock) {
  return publicBlock == kRotation ? 0 : publicBlock == kCentre ? 2 : publicBlock == kTurn ? 1 : 3;
}

// The noise a prior is weighed against, from the threshold: the threshold is taken as three
// standard deviations of one coordinate of a point's error.
constexpr double kThresholdSigmas = 3;

class PosePriors {
 public:
  PosePriors() = default;  // none
  // From the options (their values already checked), for motions of model in frame f with
  // the solver's time unit 1 / focal of the pose's; noise in the fit's residual units.
  PosePriors(const DorvakRansacOptions& o, const EstimationFrame& f, double focal,
             DorvakMotion model, double noise);

  // The same priors for another model or residual scale.
  PosePriors as(DorvakMotion model, double noise) const;
  // The same with w and t held at 0 (a Still pose).
  PosePriors still() const;

  bool any() const { return given_[0] || given_[1] || given_[2] || given_[3]; }
  bool anyHeld() const { return held(0) || held(1) || held(2) || held(3); }
  bool given(int publicBlock) const { return given_[publicBlock]; }
  bool held(int publicBlock) const { return given_[publicBlock] && sigma_[publicBlock] == 0; }
  double noise() const { return noise_; }
  // Free parameters of total (those not held).
  int freeParameters(int total) const;

  // m with every held value set exactly (m.model is the priors').
  void hold(Motion& m) const;
  // The pose the priors give as a start (the prior pose with w and t as given, else 0), m
  // of the priors' model; false without a prior pose.
  bool startMotion(Motion& m) const;
  // How far the prior pose may be off, as an angle (radians) at motion m of it: the
  // rotation's uncertainty plus C's over the distance of the points' centre from the camera.
  double startUncertainty(const Motion& m) const;

  // The sum of squares of the priors' rows at m; with H and g (n x n and n, n >= 12), their
  // normal equations added. weight scales the rows (1: the fit's noise; the covariance takes
  // the priors' information by noise 1).
  double add(const Motion& m, Eigen::Ref<Eigen::MatrixXd> H, Eigen::Ref<Eigen::VectorXd> g,
             double weight = 1) const;
  double cost(const Motion& m) const;

  // The map T (n x n) from free parameters to all, dp = T dq, at m: the identity but for the
  // rows of held blocks, which follow the others so that the held values stay put to first
  // order, and zero columns of held blocks.
  Eigen::MatrixXd freeMap(const Motion& m, int n) const;
  // The normal equations of the free parameters in place (T^T H T, T^T g, a held block's
  // diagonal 1 and its gradient 0, so that it takes no step); T returned for the step.
  Eigen::MatrixXd reduce(const Motion& m, Eigen::Ref<Eigen::MatrixXd> H,
                         Eigen::Ref<Eigen::VectorXd> g) const;

  // The Jacobian (12 x n) of the public values (d, C, w, t) with respect to the parameters of
  // m, n >= 12 (columns beyond 12 zero); with n >= 15, 15 x n, a's row block too.
  Eigen::MatrixXd publicJacobian(const Motion& m, int n) const;

 private:
  // The public value of block b of m (for the rotation: R itself, in rotation).
  Eigen::Vector3d value(const Motion& m, int b) const;
  Eigen::Vector3d frameCentre(const Motion& m) const;  // R c in world units

  bool given_[kPublicBlocks] = {false, false, false, false};
  double sigma_[kPublicBlocks] = {0, 0, 0, 0};
  Eigen::Matrix3d rotation_ = Eigen::Matrix3d::Identity();
  Eigen::Vector3d prior_[kPublicBlocks] = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(),
                                           Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
  Eigen::Vector3d centre_ = Eigen::Vector3d::Zero();  // the frame's c, world units
  double scale_ = 1, focal_ = 1, noise_ = 1;
  DorvakMotion model_ = DorvakMotion::CameraCentred;
};

}  // namespace dorvak_internal
