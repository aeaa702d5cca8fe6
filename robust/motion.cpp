#include "robust/motion.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace dorvak_internal {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using Jacobian3x12 = Eigen::Matrix<double, 3, 12>;

Matrix3d cross(const Vector3d& a) {
  Matrix3d K;
  K << 0, -a(2), a(1), a(2), 0, -a(0), -a(1), a(0), 0;
  return K;
}

// g(s) = x1(s) - (r0 + s) x3(s) and g'(s).
double rowResidual(double r0, double s, const Vector3d& x) { return x(0) - (r0 + s) * x(2); }
double rowSlope(double r0, double s, const Vector3d& x, const Vector3d& xs) {
  return xs(0) - x(2) - (r0 + s) * xs(2);
}

// u and du/dp from the point x(s) on the ray, x'(s) and dx/dp at fixed s: the row s is an
// implicit function of p through g(s, p) = x1 - (r0 + s) x3 = 0.
bool finish(double r0, double s, const Vector3d& x, const Vector3d& xs, const Jacobian3x12* Dx,
            Eigen::Vector2d& u, Jacobian2x12* J) {
  if (!(x(2) > 0) || !std::isfinite(s)) return false;
  u << r0 + s, x(1) / x(2);
  if (!u.allFinite()) return false;
  if (J) {
    const double gs = rowSlope(r0, s, x, xs);
    if (!(std::abs(gs) > 0)) return false;
    const Eigen::Matrix<double, 1, 12> ds = -(Dx->row(0) - (r0 + s) * Dx->row(2)) / gs;
    const Jacobian3x12 dx = *Dx + xs * ds;
    J->row(0) = ds;
    J->row(1) = (dx.row(1) * x(2) - x(1) * dx.row(2)) / (x(2) * x(2));
  }
  return true;
}

bool projectLinearised(const Motion& m, double r0, const Vector3d& X, Eigen::Vector2d& u,
                       Jacobian2x12* J) {
  const Vector3d RX = m.R * X;
  const Vector3d A = RX + m.C, B = m.w.cross(RX) + m.t;  // x(s) = A + s B
  double s;
  if (!affineRow(A, B, r0, s)) return false;
  const Vector3d x = A + s * B;
  if (!J) return finish(r0, s, x, B, nullptr, u, nullptr);
  Jacobian3x12 Dx;
  Dx.block<3, 3>(0, 0) = -(Matrix3d::Identity() + s * cross(m.w)) * cross(RX);
  Dx.block<3, 3>(0, 3) = -s * cross(RX);
  Dx.block<3, 3>(0, 6).setIdentity();
  Dx.block<3, 3>(0, 9) = s * Matrix3d::Identity();
  return finish(r0, s, x, B, &Dx, u, J);
}

// exp([a]x) as Rodrigues' formula I + sa [a]x + ca [a]x^2: sa = sin th / th,
// ca = (1 - cos th) / th^2, th = |a|.
struct Turn {
  Vector3d a;
  double sa, ca;
  explicit Turn(const Vector3d& angle) : a(angle) {
    const double th2 = a.squaredNorm();
    if (th2 < 1e-8) {
      sa = 1 - th2 / 6;
      ca = 0.5 - th2 / 24;
    } else {
      const double th = std::sqrt(th2);
      sa = std::sin(th) / th;
      ca = (1 - std::cos(th)) / th2;
    }
  }
  Vector3d operator*(const Vector3d& y) const {
    const Vector3d ay = a.cross(y);
    return y + sa * ay + ca * a.cross(ay);
  }
  Matrix3d matrix() const {
    const Matrix3d K = cross(a);
    return Matrix3d::Identity() + sa * K + ca * K * K;
  }
  // d(exp([a]x) y)/da = -[exp([a]x) y]x leftJacobian(): I + ca [a]x + (1 - sa) / th^2 [a]x^2.
  Matrix3d leftJacobian() const {
    const double th2 = a.squaredNorm();
    const double q = th2 < 1e-8 ? 1.0 / 6 - th2 / 120 : (1 - sa) / th2;
    const Matrix3d K = cross(a);
    return Matrix3d::Identity() + ca * K + q * K * K;
  }
};

// Exact and CameraCentred: x(s) and x'(s) at row offset s, by vectors alone (no matrix is
// formed on the projection's inner loop).
void pointAt(const Motion& m, const Vector3d& RX, double s, Vector3d& x, Vector3d& xs) {
  const Turn E(s * m.w);
  if (m.model == DorvakMotion::Exact) {
    const Vector3d ERX = E * RX;
    x = ERX + m.C + s * m.t;
    xs = m.w.cross(ERX) + m.t;
  } else {
    x = E * (RX + m.C + s * m.t);
    xs = m.w.cross(x) + E * m.t;
  }
}

// Newton's method on g from s, at most 20 steps; true when it settles on a root that the
// fixed-point iteration u1 <- x1 / x3 attracts (|f'| < 1, i.e. -2 x3 < g' < 0): the row a
// scanning sensor records. A strongly turning world has other roots. Leaves x, xs at s.
// Convergence is quadratic: once a step is below 1e-9 the next one would be of order 1e-18,
// far below the design's 1e-14, so the point follows the last step to first order in place
// of another evaluation.
bool newtonRow(const Motion& m, double r0, const Vector3d& RX, double& s, Vector3d& x,
               Vector3d& xs) {
  for (int k = 0; k < 20; ++k) {
    pointAt(m, RX, s, x, xs);
    const double gs = rowSlope(r0, s, x, xs);
    const double ds = -rowResidual(r0, s, x) / gs;
    if (!std::isfinite(ds)) return false;
    s += ds;
    if (std::abs(ds) <= 1e-9 * std::max(1.0, std::abs(s))) {
      x += ds * xs;
      return gs < 0 && gs > -2 * x(2);
    }
  }
  return false;
}

bool projectExact(const Motion& m, double r0, const Vector3d& X, Eigen::Vector2d& u,
                  Jacobian2x12* J) {
  const Vector3d RX = m.R * X;
  const Vector3d x0 = RX + m.C;
  if (!(x0(2) > 0)) return false;
  Vector3d x, xs;
  // Newton from the row of the motion's tangent at s = 0, within (w s)^2 of the root; from
  // the global-shutter row when the tangent has none.
  pointAt(m, RX, 0, x, xs);
  double s;
  if (!affineRow(x, xs, r0, s)) s = x0(0) / x0(2) - r0;
  if (!newtonRow(m, r0, RX, s, x, xs)) {
    // Newton left the attracted root: walk to it by the fixed-point iteration, then polish.
    s = x0(0) / x0(2) - r0;
    for (int k = 0; k < 50; ++k) {
      pointAt(m, RX, s, x, xs);
      if (!(x(2) > 0)) return false;
      const double next = x(0) / x(2) - r0;
      const bool settled = std::abs(next - s) <= 1e-9 * std::max(1.0, std::abs(s));
      s = next;
      if (settled) break;
    }
    if (!newtonRow(m, r0, RX, s, x, xs)) return false;
  }
  if (!J) return finish(r0, s, x, xs, nullptr, u, nullptr);
  const Turn turn(s * m.w);
  const Matrix3d E = turn.matrix(), Jw = turn.leftJacobian();
  Jacobian3x12 Dx;
  Dx.block<3, 3>(0, 0) = -E * cross(RX);
  if (m.model == DorvakMotion::Exact) {
    Dx.block<3, 3>(0, 3) = -s * cross(E * RX) * Jw;
    Dx.block<3, 3>(0, 6).setIdentity();
    Dx.block<3, 3>(0, 9) = s * Matrix3d::Identity();
  } else {
    Dx.block<3, 3>(0, 3) = -s * cross(x) * Jw;
    Dx.block<3, 3>(0, 6) = E;
    Dx.block<3, 3>(0, 9) = s * E;
  }
  return finish(r0, s, x, xs, &Dx, u, J);
}

}  // namespace

Matrix3d rotationExp(const Vector3d& a) { return Turn(a).matrix(); }

Matrix3d nearestRotation(const Matrix3d& M) {
  Eigen::JacobiSVD<Matrix3d> svd(M, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Matrix3d U = svd.matrixU();
  if ((U * svd.matrixV().transpose()).determinant() < 0) U.col(2) = -U.col(2);
  return U * svd.matrixV().transpose();
}

bool projectPoint(const Motion& m, const CameraModel& camera, const Vector3d& X,
                  Eigen::Vector2d& u, Jacobian2x12* J) {
  const double r0 = camera.r0;
  return m.model == DorvakMotion::Linearised ? projectLinearised(m, r0, X, u, J)
                                             : projectExact(m, r0, X, u, J);
}

Motion convertMotion(const Motion& m, DorvakMotion to) {
  Motion r = m;
  r.model = to;
  const bool fromCentred = m.model == DorvakMotion::CameraCentred;
  const bool toCentred = to == DorvakMotion::CameraCentred;
  if (fromCentred && !toCentred) r.t = m.t + m.w.cross(m.C);
  if (!fromCentred && toCentred) r.t = m.t - m.w.cross(m.C);
  return r;
}

Motion motionOf(const DorvakPose& p) {
  Motion m;
  m.model = p.model;
  m.R = Eigen::Map<const Matrix3d>(p.R);
  m.C = Eigen::Map<const Vector3d>(p.C);
  m.t = Eigen::Map<const Vector3d>(p.t);
  m.w = Eigen::Map<const Vector3d>(p.w);
  return m;
}

void writePose(const Motion& m, DorvakPose& p) {
  p.model = m.model;
  Eigen::Map<Matrix3d>(p.R) = m.R;
  Eigen::Map<Vector3d>(p.C) = m.C;
  Eigen::Map<Vector3d>(p.t) = m.t;
  Eigen::Map<Vector3d>(p.w) = m.w;
}

}  // namespace dorvak_internal
