#include "pose/polish_pose.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// The residuals' type: long double where it carries more digits than T.
template <typename T>
using Wide = std::conditional_t<(std::numeric_limits<long double>::digits >
                                 std::numeric_limits<T>::digits),
                                long double, T>;

// One correspondence as the residuals read it, with what of the backward error's scale does
// not depend on the pose (T: the scale needs no extra digits).
template <typename W, typename T>
struct Point {
  W X[3], u1, u2, s;
  T normX, absS, normQ;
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

template <typename T>
struct Data {
  Point<Wide<T>, T> p[6];
};

template <typename T>
Data<T> dataOf(const T* X, const T* u, T r0) {
  using W = Wide<T>;
  using std::abs;
  using std::sqrt;
  Data<T> d;
  for (int k = 0; k < 6; ++k) {
    auto& p = d.p[k];
    for (int i = 0; i < 3; ++i) p.X[i] = W(X[3 * k + i]);
    p.u1 = W(u[2 * k]);
    p.u2 = W(u[2 * k + 1]);
    p.s = p.u1 - W(r0);
    p.normX = norm3(X + 3 * k);
    p.absS = abs(T(p.s));
    p.normQ = sqrt(u[2 * k] * u[2 * k] + u[2 * k + 1] * u[2 * k + 1] + T(1));
  }
  return d;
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

// The residuals r (rounded to T), their norm and the backward error of pose, in one pass.
template <typename T>
struct Fit {
  Eigen::Matrix<T, 12, 1> r;
  Wide<T> norm;
  T backward;
};

// backward: whether to compute the backward error too (NaN otherwise).
template <typename T>
Fit<T> fitOf(const Data<T>& d, const T* pose, bool backward) {
  using W = Wide<T>;
  using std::abs;
  using std::sqrt;
  W v[3], w[3];
  for (int i = 0; i < 3; ++i) v[i] = W(pose[i]), w[i] = W(pose[3 + i]);
  const T normC = norm3(pose + 6), normT = norm3(pose + 9);
  Fit<T> f;
  W sum = 0;
  T worst = 0;
  bool nan = false;
  for (int k = 0; k < 6; ++k) {
    const auto& p = d.p[k];
    W vX[3], Y[3], wY[3], P[3];
    crossInto(v, p.X, vX);
    for (int i = 0; i < 3; ++i) Y[i] = p.X[i] + vX[i];
    crossInto(w, Y, wY);
    for (int i = 0; i < 3; ++i)
      P[i] = Y[i] + p.s * wY[i] + W(pose[6 + i]) + p.s * W(pose[9 + i]);
    // q x P = (u2 P3 - P2, P1 - u1 P3, u1 P2 - u2 P1); the first two are the equations.
    const W a = P[0] - p.u1 * P[2], b = P[1] - p.u2 * P[2], c = p.u1 * P[1] - p.u2 * P[0];
    f.r(2 * k) = T(a), f.r(2 * k + 1) = T(b);
    sum += a * a + b * b;
    if (!backward) continue;
    // The scale has no cancellation to fear: T will do, and the residual is divided by it
    // before it is squared, so that tiny data do not underflow.
    const T vXs[3] = {T(vX[0]), T(vX[1]), T(vX[2])}, wYs[3] = {T(wY[0]), T(wY[1]), T(wY[2])};
    const T scale = p.normX + norm3(vXs) + p.absS * norm3(wYs) + normC + p.absS * normT;
    const W S = W(scale) * W(p.normQ);
    const T qa = T(a / S), qb = T(b / S), qc = T(c / S);
    const T e = sqrt(qa * qa + qb * qb + qc * qc);
    nan = nan || e != e;
    if (e > worst) worst = e;
  }
  f.norm = sqrt(sum);
  f.backward = nan || !backward ? std::numeric_limits<T>::quiet_NaN() : worst;
  return f;
}

}  // namespace

template <typename T>
T backwardError(const T* X, const T* u, T r0, const T* pose) {
  return fitOf(dataOf(X, u, r0), pose, true).backward;
}

template <typename T>
T polishPose(const T* X, const T* u, T r0, const RefineOptions& refine, T* pose) {
  const Data<T> data = dataOf(X, u, r0);
  // The backward error is computed only where it is read: for the extra steps and at the end.
  bool known = refine.steps <= 0;
  Fit<T> f = fitOf(data, pose, known);
  for (int k = 0; k < refine.steps + refine.extraSteps; ++k) {
    if (k >= refine.steps) {
      if (!known) f = fitOf(data, pose, known = true);
      if (f.backward <= T(refine.goodFit)) break;
    }
    if (!(f.norm > 0)) break;  // a root already, or not finite
    const Eigen::Matrix<T, 12, 1> d = jacobian(X, u, r0, pose).partialPivLu().solve(-f.r);
    T next[12];
    bool finite = true;
    for (int i = 0; i < 12; ++i) next[i] = pose[i] + d(i), finite = finite && std::isfinite(next[i]);
    if (!finite) break;
    const bool wanted = k + 1 >= refine.steps;
    const Fit<T> g = fitOf(data, next, wanted);
    if (!(g.norm < f.norm)) break;
    std::copy_n(next, 12, pose);
    f = g;
    known = wanted;
  }
  return known ? f.backward : fitOf(data, pose, true).backward;
}

template double backwardError<double>(const double*, const double*, double, const double*);
template double polishPose<double>(const double*, const double*, double, const RefineOptions&,
                                   double*);
