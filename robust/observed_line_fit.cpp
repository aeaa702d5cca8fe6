#include "robust/observed_line_fit.h"

#include <Eigen/Dense>

#include <cmath>

#include "robust/normal_equations.h"
#include "robust/pose_priors.h"

namespace dorvak_internal {
namespace {

using Vector12 = Eigen::Matrix<double, 12, 1>;
using Matrix12 = Eigen::Matrix<double, 12, 12>;

// The fit ends once a step lowers the cost, or promises to, by less than this (relative): it
// grows a hypothesis for the inliers of a wider window, whose choice a millionth of the cost
// does not change.
constexpr double kTolerance = 1e-6;

// The residual of point k and, when J is given, its Jacobian in (dv, w, C, t); the turn's
// derivative in w to first order, which Levenberg-Marquardt tolerates.
bool residual(const Motion& m, const Observations& obs, int k, Eigen::Vector2d& r,
              Eigen::Matrix<double, 2, 12>* J) {
  const Eigen::Vector3d RX = m.R * obs.point(k);
  const double s = obs.time(k);
  const Eigen::Vector3d y = RX + m.C + s * m.t;
  // The turn as a matrix only for the Jacobian, which takes it three times.
  Eigen::Matrix3d E;
  if (J) E = rotationExp(s * m.w);
  const Eigen::Vector3d x = J ? Eigen::Vector3d(E * y) : rotateExp(s * m.w, y);
  if (!(x(2) > 0)) return false;
  r << x(0) / x(2) - obs.ray(k)(0), x(1) / x(2) - obs.ray(k)(1);
  if (!r.allFinite()) return false;
  if (J) {
    // Row by row, with a^T [b]x = (a x b)^T: -P E [RX]x, -s P [x]x, P E, s P E.
    const double iz = 1 / x(2);
    for (int i = 0; i < 2; ++i) {
      Eigen::Vector3d p(0, 0, -x(i) * iz * iz);
      p(i) = iz;
      const Eigen::Vector3d pe = E.transpose() * p;
      J->block<1, 3>(i, 0) = RX.cross(pe).transpose();
      J->block<1, 3>(i, 3) = s * x.cross(p).transpose();
      J->block<1, 3>(i, 6) = pe.transpose();
      J->block<1, 3>(i, 9) = s * pe.transpose();
    }
  }
  return true;
}

double cost(const Motion& m, const Observations& obs, const std::vector<int>& points, Matrix12* H,
            Vector12* g, const PosePriors* priors) {
  NormalEquations<12> normal;
  double sum = 0;
  Eigen::Vector2d r;
  Eigen::Matrix<double, 2, 12> J;
  for (int k : points) {
    if (!residual(m, obs, k, r, H ? &J : nullptr)) return INFINITY;
    sum += r.squaredNorm();
    if (H) normal.add(J, r);
  }
  if (H) normal.result(*H, *g);
  if (priors) sum += H ? priors->add(m, *H, *g) : priors->cost(m);
  return sum;
}

}  // namespace

double rayErrorSquared(const CameraModel& camera, double e1, double e2) {
  const double f = camera.focal(), a = camera.fx / f * e1, b = camera.fy / f * e2;
  return a * a + b * b;
}

double observedLineError(const Motion& m, const Observations& obs, int k) {
  Eigen::Vector2d r;
  return residual(m, obs, k, r, nullptr) ? rayErrorSquared(*obs.camera, r(0), r(1)) : -1;
}

Screened screenObservedLines(const Motion& m, const ScoringPoints& points, double tau2,
                             double bound, const SequentialTest& test, std::vector<int>* inliers,
                             StopCheck* stop) {
  const auto& P = points.P;
  const int n = static_cast<int>(P.rows());
  MsacScreen screen(tau2, bound, test, inliers, stop);
  for (int k = 0; k < n; ++k) {
    // The row's layout (robust/msac.h): its time c + dT . n, its pixel error D (x - n).
    const Eigen::Vector3d X(P(k, 0), P(k, 1), P(k, 2));
    const double s = P(k, 5) + P(k, 6) * P(k, 3) + P(k, 7) * P(k, 4);
    const Eigen::Vector3d x = rotateExp(s * m.w, m.R * X + m.C + s * m.t);
    // A point the motion cannot project is no inlier; it scores the threshold.
    double e2 = -1;
    if (x(2) > 0) {
      const double d1 = x(0) / x(2) - P(k, 3), d2 = x(1) / x(2) - P(k, 4);
      const double e1 = P(k, 8) * d1 + P(k, 10) * d2, e = P(k, 9) * d1 + P(k, 11) * d2;
      if (std::isfinite(e1 * e1 + e * e)) e2 = e1 * e1 + e * e;
    }
    if (!screen.add(e2, points.index[k])) break;
  }
  return screen.result();
}

bool observedLineFit(Motion& m, const Observations& obs, const std::vector<int>& chosen,
                     int iterations, const PosePriors* priors) {
  if (priors && !priors->any()) priors = nullptr;
  const bool held = priors && priors->anyHeld();
  if (held) priors->hold(m);
  std::vector<int> points;
  Eigen::Vector2d r;
  for (int k : chosen)
    if (residual(m, obs, k, r, nullptr)) points.push_back(k);
  if (points.size() < 6) return false;
  Matrix12 H, Hn;
  Vector12 g, gn;
  Eigen::MatrixXd T;
  double c = cost(m, obs, points, &H, &g, priors);
  if (held) T = priors->reduce(m, H, g);
  double lambda = 1e-3;
  for (int it = 0; it < iterations && c > 0; ++it) {
    bool improved = false;
    while (lambda < 1e10) {
      Matrix12 A = H;
      // Relative to each parameter's curvature, with a floor per block of three (a parameter
      // the points do not determine, e.g. w from one row, would otherwise take any step).
      for (int b = 0; b < 4; ++b) {
        const double floor = 1e-9 * H.diagonal().segment<3>(3 * b).maxCoeff();
        for (int i = 3 * b; i < 3 * b + 3; ++i) A(i, i) += lambda * (H(i, i) + floor) + 1e-300;
      }
      const Vector12 free = -A.ldlt().solve(g);
      const Vector12 d = held ? Vector12(T * free) : free;
      if (!d.allFinite()) return true;
      // The decrease the local quadratic model promises: once that is negligible, so is the
      // step, and every trial would fail by rounding and only raise the damping.
      if (!(-free.dot(g) - 0.5 * free.dot(H * free) > kTolerance * c)) return true;
      Motion next = m;
      next.R = rotationExp(d.segment<3>(0)) * m.R;
      next.w += d.segment<3>(3);
      next.C += d.segment<3>(6);
      next.t += d.segment<3>(9);
      if (held) priors->hold(next);
      const double cn = cost(next, obs, points, &Hn, &gn, priors);
      if (cn < c) {
        improved = c - cn > kTolerance * c;
        m = next;
        c = cn;
        H = Hn;
        g = gn;
        if (held) T = priors->reduce(m, H, g);
        lambda = std::max(lambda / 10, 1e-12);
        break;
      }
      lambda *= 10;
    }
    if (!improved) break;
  }
  return true;
}

}  // namespace dorvak_internal
