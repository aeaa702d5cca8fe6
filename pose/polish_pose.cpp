#include "pose/polish_pose.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// The residuals' type: long double where it carries more digits than T.
template <typename T>
using Wide = std::conditional_t<(std::numeric_limits<long double>::digits >
                                 std::numeric_limits<T>::digits),
                                long double, T>;

template <typename W>
struct Point {
  W X[3], u1, u2, s;
};

template <typename W>
void crossInto(const W* a, const W* b, W* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

template <typename W>
W norm3(const W* a) {
  using std::sqrt;
  return sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

template <typename W, typename T>
Point<W> point(const T* X, const T* u, T r0, int k) {
  Point<W> p;
  for (int i = 0; i < 3; ++i) p.X[i] = W(X[3 * k + i]);
  p.u1 = W(u[2 * k]);
  p.u2 = W(u[2 * k + 1]);
  p.s = p.u1 - W(r0);
  return p;
}

// P of one point, with Y = X + v x X and w x Y for the backward error's scale.
template <typename W, typename T>
void moved(const Point<W>& p, const T* pose, W* Y, W* wY, W* P) {
  W v[3], w[3], vX[3];
  for (int i = 0; i < 3; ++i) v[i] = W(pose[i]), w[i] = W(pose[3 + i]);
  crossInto(v, p.X, vX);
  for (int i = 0; i < 3; ++i) Y[i] = p.X[i] + vX[i];
  crossInto(w, Y, wY);
  for (int i = 0; i < 3; ++i)
    P[i] = Y[i] + p.s * wY[i] + W(pose[6 + i]) + p.s * W(pose[9 + i]);
}

template <typename T>
Wide<T> residualNorm(const T* X, const T* u, T r0, const T* pose, Eigen::Matrix<T, 12, 1>* r) {
  using W = Wide<T>;
  W sum = 0;
  for (int k = 0; k < 6; ++k) {
    const Point<W> p = point<W>(X, u, r0, k);
    W Y[3], wY[3], P[3];
    moved(p, pose, Y, wY, P);
    const W a = P[0] - p.u1 * P[2], b = P[1] - p.u2 * P[2];
    if (r) (*r)(2 * k) = T(a), (*r)(2 * k + 1) = T(b);
    sum += a * a + b * b;
  }
  using std::sqrt;
  return sqrt(sum);
}

// d(P1 - u1 P3, P2 - u2 P3) / d(v, w, C, t), with dP/dv = -(I + s[w]x)[X]x, dP/dw = -s[Y]x,
// dP/dC = I, dP/dt = s I.
template <typename T>
Eigen::Matrix<T, 12, 12> jacobian(const T* X, const T* u, T r0, const T* pose) {
  using M3 = Eigen::Matrix<T, 3, 3>;
  using V3 = Eigen::Matrix<T, 3, 1>;
  const auto cross = [](const V3& a) {
    M3 m;
    m << 0, -a(2), a(1), a(2), 0, -a(0), -a(1), a(0), 0;
    return m;
  };
  const V3 v(pose[0], pose[1], pose[2]), w(pose[3], pose[4], pose[5]);
  Eigen::Matrix<T, 12, 12> J;
  for (int k = 0; k < 6; ++k) {
    const V3 x(X[3 * k], X[3 * k + 1], X[3 * k + 2]);
    const T u1 = u[2 * k], u2 = u[2 * k + 1], s = u1 - r0;
    const V3 Y = x + v.cross(x);
    Eigen::Matrix<T, 3, 12> dP;
    dP.template block<3, 3>(0, 0) = -(M3::Identity() + s * cross(w)) * cross(x);
    dP.template block<3, 3>(0, 3) = -s * cross(Y);
    dP.template block<3, 3>(0, 6) = M3::Identity();
    dP.template block<3, 3>(0, 9) = s * M3::Identity();
    J.row(2 * k) = dP.row(0) - u1 * dP.row(2);
    J.row(2 * k + 1) = dP.row(1) - u2 * dP.row(2);
  }
  return J;
}

template <typename T>
bool step(const T* X, const T* u, T r0, T* pose) {
  Eigen::Matrix<T, 12, 1> r;
  const Wide<T> before = residualNorm(X, u, r0, pose, &r);
  if (!(before > 0)) return false;  // a root already, or not finite
  const Eigen::Matrix<T, 12, 1> d = jacobian(X, u, r0, pose).partialPivLu().solve(-r);
  T next[12];
  for (int i = 0; i < 12; ++i) next[i] = pose[i] + d(i);
  for (T a : next)
    if (!std::isfinite(a)) return false;
  if (!(residualNorm<T>(X, u, r0, next, nullptr) < before)) return false;
  for (int i = 0; i < 12; ++i) pose[i] = next[i];
  return true;
}

}  // namespace

template <typename T>
T backwardError(const T* X, const T* u, T r0, const T* pose) {
  using W = Wide<T>;
  W C[3], t[3], v[3];
  for (int i = 0; i < 3; ++i) v[i] = W(pose[i]), C[i] = W(pose[6 + i]), t[i] = W(pose[9 + i]);
  const W normC = norm3(C), normT = norm3(t);
  W worst = 0;
  for (int k = 0; k < 6; ++k) {
    const Point<W> p = point<W>(X, u, r0, k);
    W Y[3], wY[3], P[3], vX[3];
    moved(p, pose, Y, wY, P);
    crossInto(v, p.X, vX);
    const W q[3] = {p.u1, p.u2, W(1)};
    W qP[3];
    crossInto(q, P, qP);
    using std::abs;
    const W scale = norm3(p.X) + norm3(vX) + abs(p.s) * norm3(wY) + normC + abs(p.s) * normT;
    const W e = norm3(qP) / (norm3(q) * scale);
    if (e != e) return std::numeric_limits<T>::quiet_NaN();
    if (e > worst) worst = e;
  }
  return T(worst);
}

template <typename T>
T polishPose(const T* X, const T* u, T r0, const RefineOptions& refine, T* pose) {
  for (int k = 0; k < refine.steps; ++k)
    if (!step(X, u, r0, pose)) break;
  T e = backwardError(X, u, r0, pose);
  for (int k = 0; k < refine.extraSteps && !(e <= T(refine.goodFit)); ++k) {
    if (!step(X, u, r0, pose)) break;
    e = backwardError(X, u, r0, pose);
  }
  return e;
}

template double backwardError<double>(const double*, const double*, double, const double*);
template double polishPose<double>(const double*, const double*, double, const RefineOptions&,
                                   double*);
