#include "pose/polish_pose.h"

#include "minimal/dense_solve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace dorvak_internal {

namespace {

// The residuals' type: long double where it carries more digits than T.
template <typename T>
using Wide = std::conditional_t<(std::numeric_limits<long double>::digits >
                                 std::numeric_limits<T>::digits),
                                long double, T>;

template <typename W>
void crossInto(const W* a, const W* b, W* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// |a|, by its squares where they neither overflow nor lose digits to underflow, and scaled
// by its largest component where they would.
template <typename W>
W norm3(const W* a) {
  using std::abs;
  using std::sqrt;
  const W sum = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
  if (sum >= std::numeric_limits<W>::min() / std::numeric_limits<W>::epsilon() &&
      sum <= std::numeric_limits<W>::max())
    return sqrt(sum);
  const W m = std::max({abs(a[0]), abs(a[1]), abs(a[2])});
  if (!(m > 0) || !(m <= std::numeric_limits<W>::max())) return sum == 0 ? W(0) : sqrt(sum);
  const W b[3] = {a[0] / m, a[1] / m, a[2] / m};
  return m * sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
}

// One correspondence, with what of the backward error's scale does not depend on the pose.
// X is the caller's divided by 2^unit (Correspondences), so are C and t while a pose is
// polished: the equations and the backward error are homogeneous in (X, C, t), a power of two
// rounds nothing, and near a root nothing then overflows or underflows at any scale.
template <typename T>
struct Point {
  Wide<T> Xw[3], u1w, u2w, sw;
  T X[3], u1, u2, s;
  T normX, absS, normQ;
};

// Row 2k + j of the equations is e . P with e = (1, 0, -u1) for j = 0 and (0, 1, -u2) for
// j = 1; it reads (C, t) through e . (C + s t) alone, so that block of the Jacobian is the
// data's. The Newton step eliminates (C, t) with it first: rows order[0..5] are its pivot
// rows, inverse their inverse there, and Z the other rows times that inverse. What is left is
// a 6x6 system in (v, w) per step.
template <typename T>
struct Correspondences {
  Point<T> p[6];
  int unit;  // X, C and t are held divided by 2^unit
  int order[12];
  T inverse[6][6], Z[6][6];
  bool solvable;
};

template <typename T>
void dataRow(const Point<T>& p, int j, T* row) {
  const T e[3] = {T(j == 0), T(j == 1), j == 0 ? -p.u1 : -p.u2};
  for (int i = 0; i < 3; ++i) row[i] = e[i], row[3 + i] = p.s * e[i];
}

// Rays u and offsets: s[k], or u1 - r0 formed wide when r0 is given.
template <typename T>
Correspondences<T> correspondencesOf(const T* X, const T* u, const T* s, const T* r0) {
  using W = Wide<T>;
  using std::abs;
  using std::sqrt;
  Correspondences<T> d;
  T magnitude = 0;
  for (int i = 0; i < 18; ++i) magnitude = std::max(magnitude, T(abs(X[i])));
  // Within 2^+-400 nothing the polish forms over- or underflows; there the data stay as given.
  const int exponent = magnitude > 0 && std::isfinite(magnitude) ? std::ilogb(magnitude) : 0;
  d.unit = std::abs(exponent) > 400 ? exponent : 0;
  for (int k = 0; k < 6; ++k) {
    auto& p = d.p[k];
    for (int i = 0; i < 3; ++i) {
      p.X[i] = d.unit == 0 ? X[3 * k + i] : std::ldexp(X[3 * k + i], -d.unit);
      p.Xw[i] = W(p.X[i]);
    }
    p.u1 = u[2 * k];
    p.u2 = u[2 * k + 1];
    p.u1w = W(p.u1);
    p.u2w = W(p.u2);
    p.sw = r0 ? p.u1w - W(*r0) : W(s[k]);
    p.s = T(p.sw);
    p.normX = norm3(p.X);
    p.absS = abs(p.s);
    const T q[3] = {p.u1, p.u2, T(1)};
    p.normQ = norm3(q);
  }

  // Partial pivoting over the 12x6 block of (C, t) picks the pivot rows.
  T B[12][6];
  for (int i = 0; i < 12; ++i) dataRow(d.p[i / 2], i % 2, B[i]), d.order[i] = i;
  d.solvable = false;
  for (int k = 0; k < 6; ++k) {
    int p = k;
    for (int i = k + 1; i < 12; ++i)
      if (abs(B[i][k]) > abs(B[p][k])) p = i;
    if (!(abs(B[p][k]) > 0) || !std::isfinite(B[p][k])) return d;
    std::swap(B[p], B[k]);
    std::swap(d.order[p], d.order[k]);
    for (int i = k + 1; i < 12; ++i) {
      const T f = B[i][k] / B[k][k];
      for (int j = k + 1; j < 6; ++j) B[i][j] -= f * B[k][j];
    }
  }
  T rows[12][6];
  for (int i = 0; i < 12; ++i) dataRow(d.p[d.order[i] / 2], d.order[i] % 2, rows[i]);
  T a[6][6];
  for (int i = 0; i < 6; ++i) {
    std::copy_n(rows[i], 6, a[i]);
    for (int c = 0; c < 6; ++c) d.inverse[i][c] = T(i == c);
  }
  if (!solveInPlace(a, d.inverse)) return d;
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 6; ++c) {
      T z = 0;
      for (int j = 0; j < 6; ++j) z += rows[6 + i][j] * d.inverse[j][c];
      d.Z[i][c] = z;
    }
  d.solvable = true;
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 6; ++c)
      d.solvable = d.solvable && std::isfinite(d.inverse[i][c]) && std::isfinite(d.Z[i][c]);
  return d;
}

// The residuals of pose, each rounded to T once it has been formed wide, and their norm.
template <typename T>
struct Fit {
  T r[12];
  Wide<T> norm;
};

template <typename T>
Wide<T> normOf(const T* r) {
  using std::sqrt;
  Wide<T> sum = 0;
  for (int i = 0; i < 12; ++i) sum += Wide<T>(r[i]) * Wide<T>(r[i]);
  return sqrt(sum);
}

template <typename T>
Fit<T> wideFit(const Correspondences<T>& d, const T* pose) {
  using W = Wide<T>;
  W v[3], w[3];
  for (int i = 0; i < 3; ++i) v[i] = W(pose[i]), w[i] = W(pose[3 + i]);
  Fit<T> f;
  for (int k = 0; k < 6; ++k) {
    const auto& p = d.p[k];
    W vX[3], Y[3], wY[3], P[3];
    crossInto(v, p.Xw, vX);
    for (int i = 0; i < 3; ++i) Y[i] = p.Xw[i] + vX[i];
    crossInto(w, Y, wY);
    for (int i = 0; i < 3; ++i)
      P[i] = Y[i] + p.sw * wY[i] + W(pose[6 + i]) + p.sw * W(pose[9 + i]);
    f.r[2 * k] = T(P[0] - p.u1w * P[2]);
    f.r[2 * k + 1] = T(P[1] - p.u2w * P[2]);
  }
  f.norm = normOf(f.r);
  return f;
}

// The residuals at next from those at pose. The equations are of degree two, so their change
// is e . (P(next) - P(pose)) exactly, and it is small where a step is: in T it carries
// errors far below those of the residuals themselves, which keep the digits of the wide pass.
template <typename T>
Fit<T> movedFit(const Correspondences<T>& d, const Fit<T>& f, const T* pose, const T* next) {
  T dv[3], dw[3], dc[3], dt[3], v[3], w1[3];
  for (int i = 0; i < 3; ++i) {
    dv[i] = next[i] - pose[i];
    dw[i] = next[3 + i] - pose[3 + i];
    dc[i] = next[6 + i] - pose[6 + i];
    dt[i] = next[9 + i] - pose[9 + i];
    v[i] = pose[i];
    w1[i] = next[3 + i];
  }
  Fit<T> g;
  for (int k = 0; k < 6; ++k) {
    const auto& p = d.p[k];
    T vX[3], Y[3], dY[3], a[3], b[3], dP[3];
    crossInto(v, p.X, vX);
    for (int i = 0; i < 3; ++i) Y[i] = p.X[i] + vX[i];
    crossInto(dv, p.X, dY);
    // w1 x Y1 - w x Y = w1 x dY + dw x Y
    crossInto(w1, dY, a);
    crossInto(dw, Y, b);
    for (int i = 0; i < 3; ++i) dP[i] = dY[i] + p.s * (a[i] + b[i]) + dc[i] + p.s * dt[i];
    g.r[2 * k] = f.r[2 * k] + (dP[0] - p.u1 * dP[2]);
    g.r[2 * k + 1] = f.r[2 * k + 1] + (dP[1] - p.u2 * dP[2]);
  }
  g.norm = normOf(g.r);
  return g;
}

// |q x P| / (|q| scale) per correspondence, from the residuals: q x P = (-b, a, u1 b - u2 a).
template <typename T>
T backwardOf(const Correspondences<T>& d, const T* r, const T* pose) {
  using std::sqrt;
  const T normC = norm3(pose + 6), normT = norm3(pose + 9);
  T worst = 0;
  bool nan = false;
  for (int k = 0; k < 6; ++k) {
    const auto& p = d.p[k];
    T vX[3], Y[3], wY[3];
    crossInto(pose, p.X, vX);
    for (int i = 0; i < 3; ++i) Y[i] = p.X[i] + vX[i];
    crossInto(pose + 3, Y, wY);
    const T scale = (p.normX + norm3(vX) + p.absS * norm3(wY) + normC + p.absS * normT) * p.normQ;
    // Divided before squared, so that tiny data do not underflow.
    const T inv = T(1) / scale;
    const T qa = r[2 * k] * inv, qb = r[2 * k + 1] * inv, qc = p.u1 * qb - p.u2 * qa;
    const T e2 = qa * qa + qb * qb + qc * qc;
    nan = nan || e2 != e2;
    if (e2 > worst) worst = e2;
  }
  return nan ? std::numeric_limits<T>::quiet_NaN() : sqrt(worst);
}

// The Newton step d at pose for residuals r: J d = -r with J = [A | B], A over (v, w) and B
// over (C, t) the data's block. False when the system is singular or not finite.
template <typename T>
bool newtonStep(const Correspondences<T>& d, const T* pose, const T* r, T* step) {
  if (!d.solvable) return false;
  const T* v = pose;
  const T* w = pose + 3;
  T Ys[6][3], A[12][6], rr[12];
  for (int k = 0; k < 6; ++k) {
    const auto& p = d.p[k];
    crossInto(v, p.X, Ys[k]);
    for (int j = 0; j < 3; ++j) Ys[k][j] += p.X[j];
  }
  for (int q = 0; q < 12; ++q) {
    const int i = d.order[q];
    const auto& p = d.p[i / 2];
    // d(e . P)/dv = X x h with h = e + s e x w; d(e . P)/dw = s Y x e. In scalars: small
    // arrays stored one way and read back another stall the loads.
    const bool first = i % 2 == 0;
    const T e0 = first ? T(1) : T(0), e1 = first ? T(0) : T(1), e2 = first ? -p.u1 : -p.u2;
    const T h0 = e0 + p.s * (e1 * w[2] - e2 * w[1]);
    const T h1 = e1 + p.s * (e2 * w[0] - e0 * w[2]);
    const T h2 = e2 + p.s * (e0 * w[1] - e1 * w[0]);
    const T* x = p.X;
    const T* y = Ys[i / 2];
    T* row = A[q];
    row[0] = x[1] * h2 - x[2] * h1;
    row[1] = x[2] * h0 - x[0] * h2;
    row[2] = x[0] * h1 - x[1] * h0;
    row[3] = p.s * (y[1] * e2 - y[2] * e1);
    row[4] = p.s * (y[2] * e0 - y[0] * e2);
    row[5] = p.s * (y[0] * e1 - y[1] * e0);
    rr[q] = r[i];
  }
  // (v, w) from the rows left once (C, t) is eliminated: (A2 - Z A1) dvw = -(r2 - Z r1).
  T S[6][6], g[6][1];
  for (int i = 0; i < 6; ++i) {
    T gi = rr[6 + i];
    for (int j = 0; j < 6; ++j) gi -= d.Z[i][j] * rr[j];
    g[i][0] = -gi;
    for (int c = 0; c < 6; ++c) {
      T s = A[6 + i][c];
      for (int j = 0; j < 6; ++j) s -= d.Z[i][j] * A[j][c];
      S[i][c] = s;
    }
  }
  if (!solveInPlace(S, g)) return false;
  // (C, t) = -inverse (r1 + A1 dvw)
  T rhs[6];
  for (int i = 0; i < 6; ++i) {
    T s = rr[i];
    for (int c = 0; c < 6; ++c) s += A[i][c] * g[c][0];
    rhs[i] = s;
  }
  for (int i = 0; i < 6; ++i) {
    T s = 0;
    for (int j = 0; j < 6; ++j) s -= d.inverse[i][j] * rhs[j];
    step[6 + i] = s;
    step[i] = g[i][0];
  }
  return true;
}

constexpr int kHalvings = 4;
// The largest change of v or w (radians, and radians per unit of u) that the residuals are
// carried through by their change.
constexpr double kShortStep = 1e-4;

template <typename T>
T polishOne(const Correspondences<T>& d, const RefineOptions& refine, T* pose) {
  Fit<T> f = wideFit(d, pose);
  T backward = std::numeric_limits<T>::quiet_NaN();
  bool known = false;  // whether backward is that of pose
  for (int k = 0; k < refine.steps + refine.extraSteps; ++k) {
    if (k >= refine.steps) {
      if (!known) backward = backwardOf(d, f.r, pose), known = true;
      if (backward <= T(refine.goodFit)) break;
    }
    if (!(f.norm > 0)) break;  // a root already, or not finite
    T step[12], next[12];
    if (!newtonStep(d, pose, f.r, step)) break;
    bool finite = true;
    for (int i = 0; i < 12; ++i) next[i] = pose[i] + step[i], finite = finite && std::isfinite(next[i]);
    if (!finite) break;
    Fit<T> g = movedFit(d, f, pose, next);
    // Roots of nearly coplanar scenes lie in long flat valleys, where the full step overshoots.
    int h = 0;
    for (; h < kHalvings && !(g.norm < f.norm); ++h) {
      for (int i = 0; i < 12; ++i) step[i] *= T(0.5), next[i] = pose[i] + step[i];
      g = movedFit(d, f, pose, next);
    }
    if (!(g.norm < f.norm)) break;
    // After a long step the change of P carries rounding of its own size: afresh.
    T reach = 0;
    for (int i = 0; i < 6; ++i) reach = std::max(reach, std::abs(step[i]));
    if (h > 0 || !(reach <= T(kShortStep))) g = wideFit(d, next);
    std::copy_n(next, 12, pose);
    f = g;
    known = false;
  }
  return known ? backward : backwardOf(d, f.r, pose);
}

// (C, t) of a pose into the units of d and back.
template <typename T>
void toUnits(const Correspondences<T>& d, int sign, T* pose) {
  if (d.unit != 0)
    for (int i = 6; i < 12; ++i) pose[i] = std::ldexp(pose[i], sign * d.unit);
}

template <typename T>
T backwardIn(const Correspondences<T>& d, const T* pose) {
  T x[12];
  std::copy_n(pose, 12, x);
  toUnits(d, -1, x);
  return backwardOf(d, wideFit(d, x).r, x);
}

template <typename T>
void polishIn(const Correspondences<T>& d, const RefineOptions& refine, int n, T* poses, T* fit) {
  for (int i = 0; i < n; ++i) {
    T* pose = poses + 12 * i;
    T x[12], before[12];
    std::copy_n(pose, 12, x);
    toUnits(d, -1, x);
    std::copy_n(x, 12, before);
    fit[i] = polishOne(d, refine, x);
    // Bit for bit as it came where no step was kept (a C or t some 2^-1000 below the points'
    // scale would not survive the round trip through 2^-unit).
    if (std::equal(x, x + 12, before)) continue;
    toUnits(d, 1, x);
    std::copy_n(x, 12, pose);
  }
}

}  // namespace

template <typename T>
T backwardError(const T* X, const T* u, T r0, const T* pose) {
  return backwardIn(correspondencesOf<T>(X, u, nullptr, &r0), pose);
}

template <typename T>
void polishPoses(const T* X, const T* u, T r0, const RefineOptions& refine, int n, T* poses,
                 T* fit) {
  polishIn(correspondencesOf<T>(X, u, nullptr, &r0), refine, n, poses, fit);
}

template <typename T>
T backwardErrorOfRays(const T* X, const T* q, const T* s, const T* pose) {
  return backwardIn(correspondencesOf<T>(X, q, s, nullptr), pose);
}

template <typename T>
void polishPosesOnRays(const T* X, const T* q, const T* s, const RefineOptions& refine, int n,
                       T* poses, T* fit) {
  polishIn(correspondencesOf<T>(X, q, s, nullptr), refine, n, poses, fit);
}

template double backwardErrorOfRays<double>(const double*, const double*, const double*,
                                            const double*);
template void polishPosesOnRays<double>(const double*, const double*, const double*,
                                        const RefineOptions&, int, double*, double*);

template <typename T>
T polishPose(const T* X, const T* u, T r0, const RefineOptions& refine, T* pose) {
  T fit;
  polishPoses(X, u, r0, refine, 1, pose, &fit);
  return fit;
}

template double backwardError<double>(const double*, const double*, double, const double*);
template void polishPoses<double>(const double*, const double*, double, const RefineOptions&,
                                  int, double*, double*);
template double polishPose<double>(const double*, const double*, double, const RefineOptions&,
                                   double*);

}  // namespace dorvak_internal
