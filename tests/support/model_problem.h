#pragma once
// Random problems drawn from the camera model itself, with their ground truth.
// Image coordinates are calibrated (normalised) coordinates; each image point is consistent
// with its own offset s = u1 - r0: P(X) is affine in s, so u1 solves a quadratic, and the
// root next to the perspective projection is taken. The quadratic is solved without
// cancellation: the textbook formula loses up to three digits of u1, which the problem's
// conditioning then turns into most of the error any solver shows on these problems.
#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace model {

// NearlyPlanar: a tilted plane whose points lie off it by up to tau times their half-spread.
enum class Scene { General, PlaneX3, TiltedPlane, NearlyPlanar };

struct Pose {
  Eigen::Vector3d v, w, C, t;
};

struct Problem {
  double X[18];  // six points, 3x6 column-major
  double u[12];  // six image points, 2x6 column-major
  double r0;
  Pose truth;
};

inline Eigen::Matrix3d cross(const Eigen::Vector3d& a) {
  Eigen::Matrix3d m;
  m << 0, -a(2), a(1), a(2), 0, -a(0), -a(1), a(0), 0;
  return m;
}

// P(X) for offset s.
inline Eigen::Vector3d moved(const Pose& p, const Eigen::Vector3d& X, double s) {
  const Eigen::Matrix3d I = Eigen::Matrix3d::Identity();
  return (I + s * cross(p.w)) * (I + cross(p.v)) * X + p.C + s * p.t;
}

// Largest |q x P(X)| over the six correspondences, relative to |q| |P(X)|.
inline double modelResidual(const double* X, const double* u, double r0, const Pose& p) {
  double worst = 0;
  for (int k = 0; k < 6; ++k) {
    const Eigen::Vector3d x(X[3 * k], X[3 * k + 1], X[3 * k + 2]);
    const Eigen::Vector3d q(u[2 * k], u[2 * k + 1], 1.0);
    const Eigen::Vector3d P = moved(p, x, u[2 * k] - r0);
    worst = std::max(worst, q.cross(P).norm() / (q.norm() * P.norm()));
  }
  return worst;
}

// Relative error of the stacked 12-vector (v, w, C, t).
inline double poseError(const Pose& a, const Pose& truth) {
  Eigen::Matrix<double, 12, 1> x, y;
  x << a.v, a.w, a.C, a.t;
  y << truth.v, truth.w, truth.C, truth.t;
  // By a power of two first: at the top of the range, differences and squares of C overflow.
  const double largest = std::max(x.cwiseAbs().maxCoeff(), y.cwiseAbs().maxCoeff());
  if (largest > 0 && std::isfinite(largest)) {
    const double unit = std::ldexp(1.0, -std::ilogb(largest));
    x *= unit, y *= unit;
  }
  return (x - y).norm() / y.norm();
}

// Draws one problem. r0 is 0 when r0Zero, otherwise inside the image. The components of v
// are drawn from [-vScale, vScale]; tau is that of a NearlyPlanar scene.
inline Problem draw(std::mt19937_64& rng, Scene scene, bool r0Zero = false, double vScale = 0.1,
                    double tau = 0) {
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  for (;;) {
    Problem pr;
    Pose& g = pr.truth;
    g.v = vScale * Eigen::Vector3d(U(rng), U(rng), U(rng));
    g.w = 0.1 * Eigen::Vector3d(U(rng), U(rng), U(rng));
    g.C = Eigen::Vector3d(U(rng), U(rng), U(rng));
    g.t = 0.1 * Eigen::Vector3d(U(rng), U(rng), U(rng));
    pr.r0 = r0Zero ? 0.0 : 0.5 * U(rng);

    // Points lie about 6 units in front of the camera, whose axis is close to world X3.
    Eigen::Vector3d e1(1, 0, 0), e2(0, 1, 0), n(0, 0, 1), origin = Eigen::Vector3d(0, 0, 6) - g.C;
    if (scene == Scene::TiltedPlane || scene == Scene::NearlyPlanar) {
      n = Eigen::Vector3d(U(rng), U(rng), 1.5).normalized();
      e1 = n.unitOrthogonal();
      e2 = n.cross(e1);
    }
    const double h = std::round(origin(2));  // an exact plane height for PlaneX3
    bool ok = true;
    for (int k = 0; k < 6 && ok; ++k) {
      Eigen::Vector3d X;
      if (scene == Scene::General)
        X = origin + Eigen::Vector3d(2 * U(rng), 2 * U(rng), 2 * U(rng));
      else
        X = origin + 2 * U(rng) * e1 + 2 * U(rng) * e2;
      if (scene == Scene::PlaneX3) X(2) = h;
      if (scene == Scene::NearlyPlanar) X += 2 * tau * U(rng) * n;
      for (int i = 0; i < 3; ++i) pr.X[3 * k + i] = X(i);

      // P(s) = a + s b, u1 = P1/P3, s = u1 - r0:  b3 s^2 + (a3 + r0 b3 - b1) s + r0 a3 - a1 = 0.
      const Eigen::Vector3d a = moved(g, X, 0.0), b = moved(g, X, 1.0) - a;
      const double s0 = a(0) / a(2) - pr.r0;
      const double A2 = b(2), A1 = a(2) + pr.r0 * b(2) - b(0), A0 = pr.r0 * a(2) - a(0);
      // Both roots without cancellation: q = -(A1 + sign(A1) sqrt(disc)) / 2, roots q / A2 and
      // A0 / q (the second is the root of the linear equation when A2 = 0).
      const double disc = A1 * A1 - 4 * A2 * A0;
      if (!(disc >= 0)) { ok = false; break; }
      const double q = -0.5 * (A1 + std::copysign(std::sqrt(disc), A1));
      if (q == 0) { ok = false; break; }
      const double r1 = A2 != 0 ? q / A2 : std::numeric_limits<double>::infinity(), r2 = A0 / q;
      const double s = std::abs(r1 - s0) < std::abs(r2 - s0) ? r1 : r2;
      const Eigen::Vector3d P = a + s * b;
      if (!(P(2) > 1.0)) { ok = false; break; }
      pr.u[2 * k] = s + pr.r0;
      pr.u[2 * k + 1] = P(1) / P(2);
    }
    if (ok) return pr;
  }
}

}  // namespace model
