/*
 * Converts priors stated on the returned pose into terms and constraints on the motion being
 * fitted. The priors are stored in world units and converted at each use through the frame's
 * centre and scale, the focal length and the motion model, so one set serves several models. A
 * prior with a positive sigma enters through add as residual rows; one with sigma 0 is skipped
 * there and instead imposed by hold on the motion and by freeMap and reduce on the step.
 * publicJacobian supplies the derivatives both ways share.
 */
#include "robust/pose_priors.h"

#include <Eigen/Geometry>

#include <cmath>

namespace dorvak_internal {
namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

// The rotation vector e of R R_prior^T, and the inverse of the left Jacobian at e: the change
// of e with a turn dv of R (R <- exp([dv]x) R) is that matrix times dv.
Vector3d rotationError(const Matrix3d& R, const Matrix3d& prior, Matrix3d& J) {
  const Eigen::AngleAxisd turn(R * prior.transpose());
  const double th = turn.angle();
  const Vector3d e = th * turn.axis();
  const double th2 = th * th;
  // Below an angle of 0.01 the series replaces the closed form, which is there the small
  // difference (about 1/12) of two terms above 10000, and 0 / 0 at no turn.
  const double c = th2 < 1e-4 ? 1.0 / 12 + th2 / 720
                              : 1 / th2 - (1 + std::cos(th)) / (2 * th * std::sin(th));
  const Matrix3d K = cross(e);
  J = Matrix3d::Identity() - 0.5 * K + c * K * K;
  return e;
}

}  // namespace

PosePriors::PosePriors(const DorvakRansacOptions& o, const EstimationFrame& f, double focal,
                       DorvakMotion model, double noise)
    : centre_(f.centre), scale_(f.scale), focal_(focal), noise_(noise), model_(model) {
  if (o.angularVelocity) {
    given_[kTurn] = true;
    sigma_[kTurn] = o.angularVelocityUncertainty;
    prior_[kTurn] = Eigen::Map<const Vector3d>(o.angularVelocity);
  }
  if (o.velocity) {
    given_[kVelocity] = true;
    sigma_[kVelocity] = o.velocityUncertainty;
    prior_[kVelocity] = Eigen::Map<const Vector3d>(o.velocity);
  }
  if (o.priorPose) {
    // Within the options' tolerance of a rotation: its nearest one.
    const Matrix3d R = Eigen::Map<const Matrix3d>(o.priorPose);
    // Rotation and centre become given together or not at all. The rotation prior lives in
    // rotation_; its slot in prior_ stays zero.
    if (nearestRotation(R, rotation_)) {
      given_[kRotation] = given_[kCentre] = true;
      sigma_[kRotation] = o.priorRotationUncertainty;
      sigma_[kCentre] = o.priorCUncertainty;
      prior_[kCentre] = Eigen::Map<const Vector3d>(o.priorPose + 9);
    }
  }
}

PosePriors PosePriors::as(DorvakMotion model, double noise) const {
  PosePriors p = *this;
  p.model_ = model;
  p.noise_ = noise;
  return p;
}

PosePriors PosePriors::still() const {
  PosePriors p = *this;
  // Overrides any prior on w and t already given: given with sigma 0 is what held tests.
  for (int b : {kTurn, kVelocity}) {
    p.given_[b] = true;
    p.sigma_[b] = 0;
    p.prior_[b].setZero();
  }
  return p;
}

int PosePriors::freeParameters(int total) const {
  for (int b = 0; b < kPublicBlocks; ++b) total -= held(b) ? 3 : 0;
  return total;
}

Vector3d PosePriors::frameCentre(const Motion& m) const { return m.R * centre_; }

Vector3d PosePriors::value(const Motion& m, int b) const {
  const Vector3d Rc = frameCentre(m);
  switch (b) {
    case kCentre: return m.C / scale_ - Rc;
    case kTurn: return m.w / focal_;
    case kVelocity: {
      Vector3d t = m.t / scale_;
      if (model_ == DorvakMotion::Linearised) t -= m.w.cross(Rc);
      return t / focal_;
    }
    default: return Vector3d::Zero();
  }
}

// The inverse of value for the held blocks, and the order matters: R is set before Rc is formed
// from it, and w before the Linearised t that uses it. For C with scale 0.5, a prior of 1 and Rc
// of 2 along an axis give 0.5 * 3 = 1.5, which value turns back into 1.5 / 0.5 - 2 = 1.
void PosePriors::hold(Motion& m) const {
  m.model = model_;
  if (held(kRotation)) m.R = rotation_;
  if (held(kTurn)) m.w = focal_ * prior_[kTurn];
  const Vector3d Rc = frameCentre(m);
  if (held(kCentre)) m.C = scale_ * (prior_[kCentre] + Rc);
  if (held(kVelocity)) {
    m.t = scale_ * focal_ * prior_[kVelocity];
    if (model_ == DorvakMotion::Linearised) m.t += scale_ * m.w.cross(Rc);
  }
}

bool PosePriors::startMotion(Motion& m) const {
  if (!given_[kRotation]) return false;
  m = Motion{};
  m.model = model_;
  m.R = rotation_;
  if (given_[kTurn]) m.w = focal_ * prior_[kTurn];
  const Vector3d Rc = frameCentre(m);
  m.C = scale_ * (prior_[kCentre] + Rc);
  m.t = given_[kVelocity] ? Vector3d(scale_ * focal_ * prior_[kVelocity]) : Vector3d::Zero();
  // Needed even when no velocity is given: value subtracts this same term, so without it the
  // public t would not be 0.
  if (model_ == DorvakMotion::Linearised) m.t += scale_ * m.w.cross(Rc);
  return true;
}

double PosePriors::startUncertainty(const Motion& m) const {
  if (!given_[kRotation]) return 0;
  // m.C is in frame units, so C's sigma is scaled to match: sigmas of 0.01 and 0.2, scale 0.5 and
  // distance 5 give 0.01 + 0.02 = 0.03 radians.
  const double distance = m.C.norm();
  return sigma_[kRotation] + (distance > 0 ? sigma_[kCentre] * scale_ / distance : 0);
}

Eigen::MatrixXd PosePriors::publicJacobian(const Motion& m, int n) const {
  Eigen::MatrixXd Q = Eigen::MatrixXd::Zero(n >= 15 ? 15 : 12, n);
  // a per unit of time squared.
  if (n >= 15) Q.block<3, 3>(12, 12) = Matrix3d::Identity() / (focal_ * focal_);
  const Matrix3d I = Matrix3d::Identity(), Rc = cross(frameCentre(m));
  // Rows follow the public order (d, C, w, t), columns the motion's (dv, w, C, t). The rotation
  // rows are the turn itself; add uses rotationError's Jacobian in their place.
  Q.block<3, 3>(0, 0) = I;
  // C = C'/s - R c, and R c turns with R: d(-R c) = [R c]x dv.
  Q.block<3, 3>(3, 0) = Rc;
  Q.block<3, 3>(3, 6) = I / scale_;
  Q.block<3, 3>(6, 3) = I / focal_;
  Q.block<3, 3>(9, 9) = I / (scale_ * focal_);
  if (model_ == DorvakMotion::Linearised) {
    // t = (t'/s - w' x R c) / f.
    Q.block<3, 3>(9, 0) = cross(m.w) * Rc / focal_;
    Q.block<3, 3>(9, 3) = Rc / focal_;
  }
  return Q;
}

double PosePriors::add(const Motion& m, Eigen::Ref<Eigen::MatrixXd> H,
                       Eigen::Ref<Eigen::VectorXd> g, double weight) const {
  const int n = static_cast<int>(g.size());
  const bool normal = n > 0;
  Eigen::MatrixXd Q;
  if (normal) Q = publicJacobian(m, n);
  double sum = 0;
  for (int b = 0; b < kPublicBlocks; ++b) {
    // Held blocks must be skipped before the division by their zero sigma.
    if (!given_[b] || held(b)) continue;
    // At weight 1, a noise of 2 and a sigma of 0.5 give k = 4, so a deviation of 0.25 makes a
    // residual of 1.
    const double k = weight * noise_ / sigma_[b];
    Vector3d r;
    Eigen::MatrixXd J;
    if (b == kRotation) {
      Matrix3d Jr;
      r = k * rotationError(m.R, rotation_, Jr);
      if (normal) {
        J = Eigen::MatrixXd::Zero(3, n);
        J.leftCols<3>() = k * Jr;
      }
    } else {
      r = k * (value(m, b) - prior_[b]);
      if (normal) J = k * Q.middleRows<3>(3 * b);
    }
    sum += r.squaredNorm();
    if (normal) {
      H.noalias() += J.transpose() * J;
      g.noalias() += J.transpose() * r;
    }
  }
  return sum;
}

double PosePriors::cost(const Motion& m) const {
  // An empty g tells add to return the sum only and leave H alone.
  Eigen::MatrixXd H;
  Eigen::VectorXd g;
  return add(m, H, g);
}

Eigen::MatrixXd PosePriors::freeMap(const Motion& m, int n) const {
  Eigen::MatrixXd T = Eigen::MatrixXd::Identity(n, n);
  if (!anyHeld()) return T;
  const Eigen::MatrixXd Q = publicJacobian(m, n);
  for (int b = 0; b < kPublicBlocks; ++b) {
    if (!held(b)) continue;
    // The held value's own block enters it as a multiple of the identity (1, 1/s, 1/f,
    // 1/(s f)): its row follows the others' change with the opposite sign.
    const int p = 3 * parameterBlock(b);
    const double own = Q(3 * b, p);
    T.middleRows<3>(p) = -Q.middleRows<3>(3 * b) / own;
  }
  // Must follow the loop above, which also wrote -1 on each held block's own diagonal. Dropping
  // the columns of other held blocks loses nothing: a held t depends on w and R, and these do not
  // move when held.
  for (int b = 0; b < kPublicBlocks; ++b)
    if (held(b)) T.middleCols<3>(3 * parameterBlock(b)).setZero();
  return T;
}

Eigen::MatrixXd PosePriors::reduce(const Motion& m, Eigen::Ref<Eigen::MatrixXd> H,
                                   Eigen::Ref<Eigen::VectorXd> g) const {
  const int n = static_cast<int>(g.size());
  Eigen::MatrixXd T = freeMap(m, n);
  H = (T.transpose() * H * T).eval();
  g = (T.transpose() * g).eval();
  for (int b = 0; b < kPublicBlocks; ++b) {
    if (!held(b)) continue;
    const int p = 3 * parameterBlock(b);
    // The product left zero rows and columns here, which would make H singular. The held
    // parameters may still move, through their rows of T, when the step is mapped back.
    H.block<3, 3>(p, p).setIdentity();
    g.segment<3>(p).setZero();
  }
  return T;
}

}  // namespace dorvak_internal
