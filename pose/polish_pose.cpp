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

template <typename T>
Fit<T> fitOf(const T* X, const T* u, T r0, const T* pose) {
  using W = Wide<T>;
  using std::abs;
  using std::sqrt;
  W C[3], t[3], v[3];
  for (int i = 0; i < 3; ++i) v[i] = W(pose[i]), C[i] = W(pose[6 + i]), t[i] = W(pose[9 + i]);
  const W normC = norm3(C), normT = norm3(t);
  Fit<T> f;
  W sum = 0, worst = 0;
  bool nan = false;
  for (int k = 0; k < 6; ++k) {
    const Point<W> p = point<W>(X, u, r0, k);
    W Y[3], wY[3], P[3], vX[3];
    moved(p, pose, Y, wY, P);
    const W a = P[0] - p.u1 * P[2], b = P[1] - p.u2 * P[2];
    f.r(2 * k) = T(a), f.r(2 * k + 1) = T(b);
    sum += a * a + b * b;
    // |q x P| / (|q| scale); the third component of q x P is u1 P2 - u2 P1.
    crossInto(v, p.X, vX);
    const W c = p.u1 * P[1] - p.u2 * P[0];
    const W q2 = p.u1 * p.u1 + p.u2 * p.u2 + 1;
    const W scale = norm3(p.X) + norm3(vX) + abs(p.s) * norm3(wY) + normC + abs(p.s) * normT;
    const W e = sqrt((a * a + b * b + c * c) / q2) / scale;
    nan = nan || e != e;
    if (e > worst) worst = e;
  }
  f.norm = sqrt(sum);
  f.backward = nan ? std::numeric_limits<T>::quiet_NaN() : T(worst);
  return f;
}

}  // namespace

template <typename T>
T backwardError(const T* X, const T* u, T r0, const T* pose) {
  return fitOf(X, u, r0, pose).backward;
}

template <typename T>
T polishPose(const T* X, const T* u, T r0, const RefineOptions& refine, T* pose) {
  Fit<T> f = fitOf(X, u, r0, pose);
  for (int k = 0; k < refine.steps + refine.extraSteps; ++k) {
    if (k >= refine.steps && f.backward <= T(refine.goodFit)) break;
    if (!(f.norm > 0)) break;  // a root already, or not finite
    const Eigen::Matrix<T, 12, 1> d = jacobian(X, u, r0, pose).partialPivLu().solve(-f.r);
    T next[12];
    bool finite = true;
    for (int i = 0; i < 12; ++i) next[i] = pose[i] + d(i), finite = finite && std::isfinite(next[i]);
    if (!finite) break;
    const Fit<T> g = fitOf(X, u, r0, next);
    if (!(g.norm < f.norm)) break;
    std::copy_n(next, 12, pose);
    f = g;
  }
  return f.backward;
}

template double backwardError<double>(const double*, const double*, double, const double*);
template double polishPose<double>(const double*, const double*, double, const RefineOptions&,
                                   double*);
