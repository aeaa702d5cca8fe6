#include "robust/motion.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

#include "dorvak/dorvak_ransac.h"

namespace dorvak_internal {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

// exp([a]x) as Rodrigues' formula I + sa [a]x + ca [a]x^2: sa = sin th / th,
// ca = (1 - cos th) / th^2, th = |a|. Below th^2 = kSeries by their series, whose first term
// left out (th^6 / 5040, th^6 / 40320) is below rounding there: a camera turning slowly turns
// by less than that over a frame, and needs no sine.
constexpr double kSeries = 1e-4;

struct Turn {
  Vector3d a;
  double sa, ca;
  explicit Turn(const Vector3d& angle) : a(angle) {
    const double th2 = a.squaredNorm();
    if (th2 < kSeries) {
      sa = 1 - th2 / 6 * (1 - th2 / 20);
      ca = 0.5 - th2 / 24 * (1 - th2 / 30);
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
  // leftJacobian()^T v = v - ca a x v + (1 - sa) / th^2 a x (a x v).
  Vector3d leftJacobianTransposed(const Vector3d& v) const {
    const double th2 = a.squaredNorm();
    const double q = th2 < kSeries ? 1.0 / 6 - th2 / 120 * (1 - th2 / 42) : (1 - sa) / th2;
    const Vector3d av = a.cross(v);
    return v - ca * av + q * a.cross(av);
  }
  // leftJacobian() v.
  Vector3d leftJacobianTimes(const Vector3d& v) const {
    const double th2 = a.squaredNorm();
    const double q = th2 < kSeries ? 1.0 / 6 - th2 / 120 * (1 - th2 / 42) : (1 - sa) / th2;
    const Vector3d av = a.cross(v);
    return v + ca * av + q * a.cross(av);
  }
  // exp([a]x)^T y.
  Vector3d transposedTimes(const Vector3d& y) const {
    const Vector3d ay = a.cross(y);
    return y - sa * ay + ca * a.cross(ay);
  }
};

// x(s) and x'(s) at time s, by vectors alone (no matrix is formed on the projection's inner
// loop). With acceleration x' takes the turn's rate: d/ds exp([phi]x) = [J phi']x exp([phi]x),
// J the left Jacobian at phi, phi' = w + s a.
void pointAt(const Motion& m, const Vector3d& RX, double s, Vector3d& x, Vector3d& xs) {
  if (m.a.isZero()) {
    if (m.model == DorvakMotion::Linearised) {
      xs = m.w.cross(RX) + m.t;
      x = RX + m.C + s * xs;
      return;
    }
    const Turn E(s * m.w);
    if (m.model == DorvakMotion::Exact) {
      const Vector3d ERX = E * RX;
      x = ERX + m.C + s * m.t;
      xs = m.w.cross(ERX) + m.t;
    } else {
      x = E * (RX + m.C + s * m.t);
      xs = m.w.cross(x) + E * m.t;
    }
    return;
  }
  const Vector3d rate = m.w + s * m.a;
  if (m.model == DorvakMotion::Linearised) {
    xs = rate.cross(RX) + m.t;
    x = RX + m.C + turnAt(m, s).cross(RX) + s * m.t;
    return;
  }
  const Turn E(turnAt(m, s));
  const Vector3d turning = E.leftJacobianTimes(rate);
  if (m.model == DorvakMotion::Exact) {
    const Vector3d ERX = E * RX;
    x = ERX + m.C + s * m.t;
    xs = turning.cross(ERX) + m.t;
  } else {
    x = E * (RX + m.C + s * m.t);
    xs = turning.cross(x) + E * m.t;
  }
}

// Q dx/dp at fixed s, x = x(s), for a 2x3 Q (d pixel / dx), row by row: for a row q,
// q^T [b]x = (q x b)^T, so no 3x15 matrix is formed. phi depends on a as on w with s^2 / 2 in
// place of s, so a's columns are s / 2 times w's.
void pointJacobian(const Motion& m, const Vector3d& RX, double s, const Vector3d& x,
                   const Eigen::Matrix<double, 2, 3>& Q, PoseJacobian& J) {
  const bool accelerating = !m.a.isZero();
  if (m.model == DorvakMotion::Linearised) {
    // dx/dp = [-(I + [phi]x) [RX]x, -s [RX]x, I, s I, -s^2 / 2 [RX]x]
    for (int i = 0; i < 2; ++i) {
      const Vector3d q = Q.row(i).transpose();
      const Vector3d a =
          accelerating ? Vector3d(q + q.cross(turnAt(m, s))) : Vector3d(q + s * q.cross(m.w));
      J.block<1, 3>(i, 0) = RX.cross(a).transpose();
      J.block<1, 3>(i, 3) = s * RX.cross(q).transpose();
      J.block<1, 3>(i, 6) = q.transpose();
      J.block<1, 3>(i, 9) = s * q.transpose();
      J.block<1, 3>(i, 12) = 0.5 * s * J.block<1, 3>(i, 3);
    }
    return;
  }
  const Turn turn(accelerating ? turnAt(m, s) : Vector3d(s * m.w));
  // Exact: [-E [RX]x, -s [E RX]x J, I, s I, -s^2 / 2 [E RX]x J]; camera-centred: [-E [RX]x,
  // -s [x]x J, E, s E, -s^2 / 2 [x]x J] (J the left Jacobian at phi).
  const bool exact = m.model == DorvakMotion::Exact;
  const Vector3d turned = exact ? Vector3d(turn * RX) : x;
  for (int i = 0; i < 2; ++i) {
    const Vector3d q = Q.row(i).transpose();
    const Vector3d qE = turn.transposedTimes(q);
    const Vector3d last = exact ? q : qE;
    J.block<1, 3>(i, 0) = RX.cross(qE).transpose();
    J.block<1, 3>(i, 3) = s * turn.leftJacobianTransposed(turned.cross(q)).transpose();
    J.block<1, 3>(i, 6) = last.transpose();
    J.block<1, 3>(i, 9) = s * last.transpose();
    J.block<1, 3>(i, 12) = 0.5 * s * J.block<1, 3>(i, 3);
  }
}

// d pi / dx at x.
Eigen::Matrix<double, 2, 3> imageJacobian(const Vector3d& x) {
  const double iz = 1 / x(2);
  Eigen::Matrix<double, 2, 3> P;
  P << iz, 0, -x(0) * iz * iz, 0, iz, -x(1) * iz * iz;
  return P;
}

// g(s), g'(s) and what they are made of, at one time.
struct LineResidual {
  double s, g, slope;
  Vector3d x, xs;
  Eigen::Vector2d pixel;
  Eigen::Matrix2d D;  // d pixel / d pi
  bool ok;
};

LineResidual lineResidual(const Motion& m, const CameraModel& cam, const Vector3d& RX, double s) {
  LineResidual r;
  r.s = s;
  pointAt(m, RX, s, r.x, r.xs);
  r.ok = r.x(2) > 0;
  if (!r.ok) return r;
  const Eigen::Vector2d n = r.x.head<2>() / r.x(2);
  r.pixel = cam.pixel(n, &r.D);
  const double f = cam.sign / cam.focal();
  r.g = cam.time(r.pixel) - s;
  r.slope = f * r.D.row(cam.axis).dot(imageJacobian(r.x) * r.xs) - 1;
  r.ok = std::isfinite(r.g) && std::isfinite(r.slope);
  return r;
}

// Newton's method on g from s, at most 20 steps, to a root with x3 > 0; leaves r at the root.
// Convergence is quadratic: once a step is below 1e-9 the next one would be of order 1e-18, so
// the point and its pixel follow the last step to first order in place of another evaluation
// of the motion and the lens (D stays that of the last evaluation, 1e-9 off, for the Jacobian).
bool newtonLine(const Motion& m, const CameraModel& cam, const Vector3d& RX, double s,
                LineResidual& r) {
  for (int k = 0; k < 20; ++k) {
    r = lineResidual(m, cam, RX, s);
    if (!r.ok) return false;
    const double ds = -r.g / r.slope;
    if (!std::isfinite(ds)) return false;
    s += ds;
    if (std::abs(ds) <= 1e-9 * std::max(1.0, std::abs(s))) {
      const Vector3d dx = ds * r.xs;
      r.pixel += r.D * (imageJacobian(r.x) * dx);
      r.s = s;
      r.x += dx;
      if (!(r.x(2) > 0)) return false;
      return r.pixel.allFinite();
    }
  }
  return false;
}

bool inFrame(const CameraModel& cam, double s) { return s >= cam.lo && s <= cam.hi; }

// The time where the tangent x(0) + s x'(0) is recorded when the time is taken linear in the
// image point about the global-shutter image: exact for a Linearised motion without distortion.
bool tangentTime(const Motion& m, const CameraModel& cam, const Vector3d& RX, double& s) {
  Vector3d x, xs;
  pointAt(m, RX, 0, x, xs);
  const double f = cam.sign / cam.focal();
  if (!cam.distorted) {
    // time(n) = sign (f_a n_a + c_a - r0) / f_a
    const double principal = cam.axis == 0 ? cam.cx : cam.cy;
    Eigen::Vector2d dT = Eigen::Vector2d::Zero();
    dT(cam.axis) = cam.sign;
    return affineTime(x, xs, f * (principal - cam.r0), dT, s);
  }
  if (!(x(2) > 0)) return false;
  const Eigen::Vector2d n0 = x.head<2>() / x(2);
  Eigen::Matrix2d D;
  const Eigen::Vector2d p0 = cam.pixel(n0, &D);
  const Eigen::Vector2d dT = f * D.row(cam.axis).transpose();
  return affineTime(x, xs, cam.time(p0) - dT.dot(n0), dT, s);
}

bool recordedLine(const Motion& m, const CameraModel& cam, const Vector3d& RX,
                  const double* near, LineResidual& r) {
  double s0 = 0;
  bool tangent = false;
  if (m.model == DorvakMotion::Linearised && !cam.distorted && m.a.isZero()) {
    tangent = tangentTime(m, cam, RX, s0);
    if (tangent) {
      r = lineResidual(m, cam, RX, s0);
      return r.ok && inFrame(cam, s0);
    }
  }
  const auto accept = [&](double start) {
    return std::isfinite(start) && newtonLine(m, cam, RX, start, r) && inFrame(cam, r.s);
  };
  // The root nearest an observation's line: Newton from there (the tangent's root, which costs
  // a projection, only where that fails).
  if (near && accept(*near)) return true;
  if (!tangent) tangent = tangentTime(m, cam, RX, s0);
  bool found = tangent && accept(s0);
  if (!found) {
    // From the global-shutter line, then from the frame's ends and middle.
    const LineResidual gs = lineResidual(m, cam, RX, 0);
    found = gs.ok && accept(gs.g);
    if (!found && std::isfinite(cam.lo))
      found = accept(cam.lo) || accept(cam.hi) || accept(0.5 * (cam.lo + cam.hi));
  }
  if (!found || !std::isfinite(cam.lo)) return found;
  // An odd number of roots between lo and the one found: g at lo has the sign g has just
  // after that root. The sensor records the first.
  const LineResidual start = lineResidual(m, cam, RX, cam.lo);
  if (start.ok && start.g != 0 && (start.g > 0) == (r.slope > 0) && r.s > cam.lo) {
    LineResidual first;
    if (newtonLine(m, cam, RX, cam.lo, first) && first.s >= cam.lo && first.s < r.s) r = first;
  }
  // A changing turn rate bends g enough for two roots before the one found, which the test
  // above cannot see: g at kScan times from lo finds the first change of sign before it.
  if (!m.a.isZero() && start.ok && r.s > cam.lo) {
    constexpr int kScan = 16;
    LineResidual previous = start;
    for (int i = 1; i < kScan; ++i) {
      const LineResidual next = lineResidual(m, cam, RX, cam.lo + (r.s - cam.lo) * i / kScan);
      if (!next.ok) break;
      if ((previous.g > 0) != (next.g > 0)) {
        LineResidual first;
        if (newtonLine(m, cam, RX, previous.s, first) && first.s >= cam.lo && first.s < next.s)
          r = first;
        break;
      }
      previous = next;
    }
  }
  return true;
}


}  // namespace

Matrix3d rotationExp(const Vector3d& a) { return Turn(a).matrix(); }

Matrix3d cross(const Vector3d& a) {
  Matrix3d K;
  K << 0, -a(2), a(1), a(2), 0, -a(0), -a(1), a(0), 0;
  return K;
}

Vector3d rotateExp(const Vector3d& a, const Vector3d& y) { return Turn(a) * y; }

bool nearestRotation(const Matrix3d& M, Matrix3d& R) {
  // The decomposition leaves U and V unset on input that is not finite.
  if (!M.allFinite()) return false;
  Eigen::JacobiSVD<Matrix3d> svd(M, Eigen::ComputeFullU | Eigen::ComputeFullV);
  if (svd.info() != Eigen::Success) return false;
  Matrix3d U = svd.matrixU();
  if ((U * svd.matrixV().transpose()).determinant() < 0) U.col(2) = -U.col(2);
  R = U * svd.matrixV().transpose();
  return R.allFinite();
}

bool projectPoint(const Motion& m, const CameraModel& camera, const Vector3d& X,
                  Eigen::Vector2d& pixel, PoseJacobian* J, const double* near) {
  const Vector3d RX = m.R * X;
  LineResidual r;
  if (!recordedLine(m, camera, RX, near, r)) return false;
  pixel = r.pixel;
  if (!pixel.allFinite()) return false;
  if (J) {
    if (!(std::abs(r.slope) > 0)) return false;
    // d pixel / dp = M (dx/dp + x' ds/dp), ds/dp = -(dg/dx dx/dp) / g', M = D d pi / dx: the
    // 2x3 Q = M - (M x') dg/dx / g' times dx/dp.
    const Eigen::Matrix<double, 2, 3> M = r.D * imageJacobian(r.x);
    const Eigen::Matrix<double, 1, 3> dgdx = camera.sign / camera.focal() * M.row(camera.axis);
    const Eigen::Matrix<double, 2, 3> Q = M - (M * r.xs) * dgdx / r.slope;
    pointJacobian(m, RX, r.s, r.x, Q, *J);
  }
  return true;
}

bool projectAtTime(const Motion& m, const CameraModel& camera, const Vector3d& X, double s,
                   Eigen::Vector2d& pixel, PoseJacobian* J) {
  const Vector3d RX = m.R * X;
  Vector3d x, xs;
  pointAt(m, RX, s, x, xs);
  if (!(x(2) > 0)) return false;
  Eigen::Matrix2d D;
  pixel = camera.pixel(x.head<2>() / x(2), J ? &D : nullptr);
  if (!pixel.allFinite()) return false;
  if (J) pointJacobian(m, RX, s, x, D * imageJacobian(x), *J);
  return true;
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

Motion motionOf(const DorvakPose& p, double focal) {
  Motion m;
  m.model = p.model;
  m.R = Eigen::Map<const Matrix3d>(p.R);
  m.C = Eigen::Map<const Vector3d>(p.C);
  m.t = Eigen::Map<const Vector3d>(p.t) * focal;
  m.w = Eigen::Map<const Vector3d>(p.w) * focal;
  m.a = Eigen::Map<const Vector3d>(p.a) * (focal * focal);
  const bool known = p.motionOrder == DorvakMotionOrder::Still ||
                     p.motionOrder == DorvakMotionOrder::Constant ||
                     p.motionOrder == DorvakMotionOrder::Accelerating;
  m.order = known ? p.motionOrder : DorvakMotionOrder::Constant;
  return m;
}

void writePose(const Motion& m, DorvakPose& p, double focal) {
  p.model = m.model;
  Eigen::Map<Matrix3d>(p.R) = m.R;
  Eigen::Map<Vector3d>(p.C) = m.C;
  Eigen::Map<Vector3d>(p.t) = m.t / focal;
  Eigen::Map<Vector3d>(p.w) = m.w / focal;
  Eigen::Map<Vector3d>(p.a) = m.a / (focal * focal);
  p.motionOrder = m.order;
}

}  // namespace dorvak_internal
