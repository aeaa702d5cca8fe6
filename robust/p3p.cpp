#include "robust/p3p.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace dorvak_internal {
namespace {

// Polynomials as coefficients from the constant term up.
template <int N>
using Poly = Eigen::Matrix<double, N + 1, 1>;

template <int N, int M>
Poly<N + M> multiply(const Poly<N>& a, const Poly<M>& b) {
  Poly<N + M> r = Poly<N + M>::Zero();
  for (int i = 0; i <= N; ++i)
    for (int j = 0; j <= M; ++j) r(i + j) += a(i) * b(j);
  return r;
}

double quarticAt(const double (&k)[5], double x) {
  return (((k[0] * x + k[1]) * x + k[2]) * x + k[3]) * x + k[4];
}

// Newton's method on the polynomial, kept only while it lowers |f|: rounding decides the last
// bits and a step from there may as well walk away.
double polishQuartic(const double (&k)[5], double x) {
  double f = quarticAt(k, x);
  for (int it = 0; it < 8 && f != 0; ++it) {
    const double df = ((4 * k[0] * x + 3 * k[1]) * x + 2 * k[2]) * x + k[3];
    const double next = x - f / df;
    const double fn = quarticAt(k, next);
    if (!(std::abs(fn) < std::abs(f))) break;
    x = next;
    f = fn;
  }
  return x;
}

// The largest real root of m^3 + a m^2 + b m + c.
double largestCubicRoot(double a, double b, double c) {
  const double p = b - a * a / 3, q = (2 * a * a / 27 - b / 3) * a + c;
  const double disc = q * q / 4 + p * p * p / 27;
  double y;
  if (disc > 0) {
    // One real root; the sum of the two cube roots formed without cancellation.
    const double v = std::cbrt(-q / 2 - std::copysign(std::sqrt(disc), q));
    y = v == 0 ? 0 : v - p / (3 * v);
  } else {
    const double r = std::sqrt(std::max(-p / 3, 0.0));
    const double cosine = r > 0 ? std::clamp(-q / (2 * r * r * r), -1.0, 1.0) : 1.0;
    y = 2 * r * std::cos(std::acos(cosine) / 3);
  }
  double m = y - a / 3;
  for (int it = 0; it < 3; ++it) {
    const double f = ((m + a) * m + b) * m + c, df = (3 * m + 2 * a) * m + b;
    if (!(df != 0)) break;
    const double next = m - f / df;
    if (!(std::abs(((next + a) * next + b) * next + c) < std::abs(f))) break;
    m = next;
  }
  return m;
}

// Real roots of z^2 + b z + c appended to out; a discriminant negative by rounding only
// counts as a double root.
void quadraticRoots(double b, double c, double* out, int& count) {
  double disc = b * b - 4 * c;
  if (disc < 0) {
    if (disc < -1e-10 * (b * b + 4 * std::abs(c))) return;
    disc = 0;
  }
  if (disc == 0) {
    out[count++] = -b / 2;
    return;
  }
  const double h = -(b + std::copysign(std::sqrt(disc), b)) / 2;
  out[count++] = h;
  if (h != 0) out[count++] = c / h;
}

}  // namespace

int quarticRoots(double a, double b, double c, double d, double e, double (&roots)[4]) {
  const double k[5] = {a, b, c, d, e};
  const double B = b / a, C = c / a, D = d / a, E = e / a;
  if (!std::isfinite(B) || !std::isfinite(C) || !std::isfinite(D) || !std::isfinite(E)) return 0;
  // x = z - B / 4: z^4 + p z^2 + q z + r.
  const double B2 = B * B;
  const double p = C - 3 * B2 / 8;
  const double q = D - B * C / 2 + B2 * B / 8;
  const double r = E - B * D / 4 + B2 * C / 16 - 3 * B2 * B2 / 256;
  // (z^2 + m)^2 = (2m - p) z^2 - q z + m^2 - r is a square in z when
  // q^2 = 4 (2m - p)(m^2 - r); its largest root has 2m - p >= 0.
  const double m = largestCubicRoot(-p / 2, -r, p * r / 2 - q * q / 8);
  const double s2 = 2 * m - p;
  double z[4];
  int count = 0;
  if (!(s2 > 1e-12 * (std::abs(m) + std::abs(p)))) {
    // q = 0: a quadratic in z^2.
    double w[2];
    int nw = 0;
    quadraticRoots(p, r, w, nw);
    for (int i = 0; i < nw; ++i) {
      if (w[i] < 0) continue;
      const double root = std::sqrt(w[i]);
      z[count++] = root;
      if (root > 0) z[count++] = -root;
    }
  } else {
    const double s = std::sqrt(s2);
    quadraticRoots(-s, m + q / (2 * s), z, count);
    quadraticRoots(s, m - q / (2 * s), z, count);
  }
  int found = 0;
  for (int i = 0; i < count; ++i) {
    const double x = polishQuartic(k, z[i] - B / 4);
    if (std::isfinite(x)) roots[found++] = x;
  }
  return found;
}

int p3p(const Eigen::Matrix3d& X, const Eigen::Matrix3d& q, P3PPose (&poses)[4]) {
  if (!X.allFinite() || !q.allFinite()) return 0;
  Eigen::Matrix3d f;
  for (int i = 0; i < 3; ++i) {
    const double len = q.col(i).norm();
    if (!(len > 0)) return 0;
    f.col(i) = q.col(i) / len;
  }
  const double c12 = f.col(0).dot(f.col(1)), c13 = f.col(0).dot(f.col(2)),
               c23 = f.col(1).dot(f.col(2));
  const Eigen::Vector3d e12 = X.col(1) - X.col(0), e13 = X.col(2) - X.col(0);
  const Eigen::Vector3d normalW = e12.cross(e13);
  const double a12 = e12.squaredNorm();
  // Collinear or coincident world points, or two parallel rays, determine no pose.
  if (!(normalW.norm() > 1e-12 * a12) || !(std::abs(c12) < 1) || !(std::abs(c13) < 1) ||
      !(std::abs(c23) < 1))
    return 0;
  // Squared sides in units of |X1 - X2|^2.
  const double b = e13.squaredNorm() / a12, c = (X.col(2) - X.col(1)).squaredNorm() / a12;

  // With d2 = x d1, d3 = y d1 and a12 = 1 the laws of cosines read
  //   E1: b (x^2 - 2 c12 x + 1) = y^2 - 2 c13 y + 1
  //   E2: c (x^2 - 2 c12 x + 1) = x^2 + y^2 - 2 c23 x y;
  // E2 - E1 is linear in y: y = N(x) / D(x), and E1 times D^2 is the quartic
  //   (b (x^2 - 2 c12 x + 1) - 1) D^2 - N^2 + 2 c13 N D = 0.
  const Poly<2> side12(1, -2 * c12, 1);
  const Poly<2> N(-1 - c + b, 2 * c12 * (c - b), 1 - c + b);
  const Poly<1> D(-2 * c13, 2 * c23);
  Poly<2> first = b * side12;
  first(0) -= 1;
  Poly<4> quartic = multiply<2, 2>(first, multiply<1, 1>(D, D)) - multiply<2, 2>(N, N);
  quartic.head<4>() += 2 * c13 * multiply<2, 1>(N, D);

  double xs[4];
  const int roots = quarticRoots(quartic(4), quartic(3), quartic(2), quartic(1), quartic(0), xs);
  const double scale = std::sqrt(a12);
  const double a2[3] = {1, b, c};  // squared sides 12, 13, 23
  const Eigen::Vector3d normalUnitW = normalW.normalized();
  Eigen::Matrix3d frameW;
  frameW << e12.normalized(), normalUnitW.cross(e12.normalized()), normalUnitW;
  const Eigen::Vector3d meanW = X.rowwise().mean();
  int count = 0;
  for (int k = 0; k < roots; ++k) {
    const double x = xs[k];
    const double den = D(0) + D(1) * x;
    const double y = (N(0) + (N(1) + N(2) * x) * x) / den;
    const double side = (x - 2 * c12) * x + 1;
    if (!(x > 0) || !(y > 0) || !(side > 0) || !std::isfinite(y)) continue;
    Eigen::Vector3d d;
    d(0) = 1 / std::sqrt(side);
    d(1) = x * d(0);
    d(2) = y * d(0);
    // Newton's method on the laws of cosines themselves: the quartic's root is exact only to
    // the conditioning of its coefficients.
    auto residual = [&](const Eigen::Vector3d& v) {
      return Eigen::Vector3d(v(0) * v(0) + v(1) * v(1) - 2 * c12 * v(0) * v(1) - a2[0],
                             v(0) * v(0) + v(2) * v(2) - 2 * c13 * v(0) * v(2) - a2[1],
                             v(1) * v(1) + v(2) * v(2) - 2 * c23 * v(1) * v(2) - a2[2]);
    };
    Eigen::Vector3d F = residual(d);
    for (int it = 0; it < 5 && F.squaredNorm() > 0; ++it) {
      Eigen::Matrix3d J;
      J << 2 * (d(0) - c12 * d(1)), 2 * (d(1) - c12 * d(0)), 0,
          2 * (d(0) - c13 * d(2)), 0, 2 * (d(2) - c13 * d(0)),
          0, 2 * (d(1) - c23 * d(2)), 2 * (d(2) - c23 * d(1));
      const Eigen::Vector3d next = d - J.partialPivLu().solve(F);
      const Eigen::Vector3d Fn = residual(next);
      if (!(Fn.squaredNorm() < F.squaredNorm())) break;
      d = next;
      F = Fn;
    }
    // A root of the quartic that the laws of cosines do not share (D = 0 at it).
    if (!(F.cwiseAbs().maxCoeff() < 1e-6) || !(d.minCoeff() > 0)) continue;
    Eigen::Matrix3d P;
    for (int i = 0; i < 3; ++i) P.col(i) = scale * d(i) * f.col(i);
    const Eigen::Vector3d p12 = P.col(1) - P.col(0), p13 = P.col(2) - P.col(0);
    const Eigen::Vector3d normalC = p12.cross(p13).normalized();
    Eigen::Matrix3d frameC;
    frameC << p12.normalized(), normalC.cross(p12.normalized()), normalC;
    P3PPose& pose = poses[count];
    pose.R = frameC * frameW.transpose();
    pose.T = P.rowwise().mean() - pose.R * meanW;
    if (pose.R.allFinite() && pose.T.allFinite()) ++count;
  }
  return count;
}

}  // namespace dorvak_internal
