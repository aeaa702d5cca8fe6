#include "robust/levenberg_marquardt.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>

#include "robust/normal_equations.h"
#include "robust/pose_priors.h"
#include "robust/stop_check.h"

namespace dorvak_internal {

namespace {

using Vector12 = Eigen::Matrix<double, 12, 1>;
using Matrix12 = Eigen::Matrix<double, 12, 12>;

// Sum of squared errors (with the priors' rows), and the normal equations when H is given;
// infinity when a point has no projection, unless kept is given: then such points are left
// out and kept receives the others. Infinity also once stop fires.
double cost(const Motion& m, const Observations& obs,
            const std::vector<int>& points, Residual residual, Matrix12* H, Vector12* g,
            std::vector<double>& errors, StopCheck* stop, const PosePriors* priors,
            Matrix12* pointsH = nullptr, std::vector<int>* kept = nullptr) {
  errors.clear();
  NormalEquations normal;
  double sum = 0;
  Eigen::Vector2d p;
  Jacobian2x12 J;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (stopsAt(stop, static_cast<long long>(i))) return std::numeric_limits<double>::infinity();
    const int k = points[i];
    const bool ok =
        residual == Residual::Recorded
            ? projectPoint(m, *obs.camera, obs.point(k), p, H ? &J : nullptr, &obs.times[k])
            : projectAtTime(m, *obs.camera, obs.point(k), obs.time(k), p, H ? &J : nullptr);
    if (!ok) {
      if (kept) continue;
      return std::numeric_limits<double>::infinity();
    }
    if (kept) kept->push_back(k);
    const Eigen::Vector2d r = p - obs.pixel(k);
    errors.push_back(r.squaredNorm());
    sum += errors.back();
    if (H) normal.add(J, r);
  }
  if (H) normal.result(*H, *g);
  if (H && pointsH) *pointsH = *H;
  if (priors) sum += H ? priors->add(m, *H, *g) : priors->cost(m);
  return sum;
}

// Damping relative to the diagonal, whose entries differ by orders (rotation, angular
// velocity, translation and its rate have different units), with a floor in each parameter
// block from that block alone: a floor from the whole diagonal would weigh a translation in
// metres against a rotation in radians and freeze one of them once the units are far from 1.
Vector12 dampingScale(const Matrix12& H) {
  Vector12 d = H.diagonal();
  for (int b = 0; b < 12; b += 3) {
    const double floor = 1e-12 * d.segment<3>(b).mean();
    d.segment<3>(b).array() += floor;
  }
  return d;
}

// d in the free parameters (robust/pose_priors.h) where priors hold some, mapped by T.
Motion step(const Motion& m, const Vector12& free, const PosePriors* priors,
            const Eigen::MatrixXd& T) {
  const bool held = priors && priors->anyHeld();
  const Vector12 d = held ? Vector12(T * free) : free;
  Motion r = m;
  r.R = rotationExp(d.segment<3>(0)) * m.R;
  r.w += d.segment<3>(3);
  r.C += d.segment<3>(6);
  r.t += d.segment<3>(9);
  if (held) priors->hold(r);
  return r;
}

// Whether the undamped step d from the normal equations (H, g) at cost c moves the motion by
// less than `settled` of its standard errors: the covariance is sigma^2 H^-1, so d is
// d^T H d / sigma^2 squared standard errors, sigma^2 from the cost the step leads to,
// c - d^T H d, over the 2 points - 12 degrees of freedom (from c itself a start far from the
// minimum would seem uncertain, and settled).
bool settles(const Matrix12& H, const Vector12& g, const Vector12& damping, double c,
             std::size_t points, double settled) {
  const double dof = 2.0 * static_cast<double>(points) - 12;
  if (!(dof > 0) || !(c > 0)) return false;
  Matrix12 A = H;
  A.diagonal() += 1e-12 * damping;
  const Eigen::LDLT<Matrix12> ldlt(A);
  if (ldlt.info() != Eigen::Success) return false;
  const Vector12 d = ldlt.solve(g);
  const double moved = d.dot(H * d), left = c - moved;
  if (!(left > 0)) return false;
  const double z2 = moved * dof / left;
  return std::isfinite(z2) && z2 < settled * settled;
}

// levenbergMarquardt; errors receives the squared errors of points at the returned m.
bool fit(Motion& m, const Observations& obs, const std::vector<int>& chosen, int iterations,
         double tolerance, double settled, Residual residual, StopCheck* stop,
         const PosePriors* priors, std::vector<int>& points, std::vector<double>& errors,
         PointInformation& information) {
  points.reserve(chosen.size());
  Matrix12 H, Hn, Pn;
  Vector12 g, gn;
  Eigen::MatrixXd T;
  std::vector<double> trial;
  const bool held = priors && priors->anyHeld();
  if (held) priors->hold(m);
  double c =
      cost(m, obs, chosen, residual, &H, &g, errors, stop, priors, &information.H, &points);
  information.known = true;
  if (held) T = priors->reduce(m, H, g);
  if (points.size() < 6 || !std::isfinite(c) || (stop && stop->fired())) return false;
  double lambda = 1e-4;
  for (int it = 0; it < iterations && !(stop && (*stop)()); ++it) {
    bool improved = false;
    const Vector12 damping = dampingScale(H);
    if (settled > 0 && settles(H, g, damping, c, points.size(), settled)) return true;
    while (lambda < 1e12) {
      Matrix12 A = H;
      A.diagonal() += lambda * damping;
      if (!A.allFinite() || !g.allFinite()) return it > 0;
      const Eigen::LDLT<Matrix12> ldlt(A);
      if (ldlt.info() != Eigen::Success) return it > 0;
      const Vector12 d = -ldlt.solve(g);
      if (!d.allFinite()) return it > 0;
      // What the local quadratic model promises; once that is nothing, so is the step (near
      // the minimum every trial would fail by rounding and only raise the damping).
      const double promised = -d.dot(g) - 0.5 * d.dot(H * d);
      if (!(promised > 1e-2 * tolerance * c)) return true;
      // The trial's normal equations come with its cost: most trials are taken. A step that
      // promises less than 100 times the tolerance is the last: its cost alone decides it.
      const bool last = !(promised > 1e2 * tolerance * c);
      const Motion next = step(m, d, priors, T);
      const double cn =
          cost(next, obs, points, residual, last ? nullptr : &Hn, &gn, trial, stop, priors, &Pn);
      if (stop && stop->fired()) return true;
      if (cn < c) {
        const bool tiny = c - cn <= tolerance * c;
        m = next;
        errors.swap(trial);
        information.known = !last;
        if (last) return true;
        information.H = Pn;
        c = cn;
        H = Hn;
        g = gn;
        if (held) T = priors->reduce(m, H, g);
        lambda = std::max(lambda / 10, 1e-12);
        improved = !tiny;
        break;
      }
      lambda *= 10;
    }
    if (!improved) break;
  }
  return true;
}

}  // namespace

bool levenbergMarquardt(Motion& m, const Observations& obs, const std::vector<int>& chosen,
                        int iterations, double tolerance, Residual residual,
                        std::vector<double>* errors, StopCheck* stop, double settled,
                        const PosePriors* priors, PointInformation* information) {
  std::vector<int> points;
  std::vector<double> e2;
  if (priors && !priors->any()) priors = nullptr;
  PointInformation fitted;
  const bool ok = fit(m, obs, chosen, iterations, tolerance, settled, residual, stop, priors,
                      points, e2, fitted);
  if (information) {
    *information = fitted;
    information->known = ok && fitted.known && points.size() == chosen.size();
  }
  if (errors) {
    // Points are those of chosen that m could project at the start, in chosen's order.
    errors->assign(chosen.size(), -1);
    if (ok && e2.size() == points.size())
      for (std::size_t i = 0, j = 0; i < chosen.size() && j < points.size(); ++i)
        if (chosen[i] == points[j]) (*errors)[i] = e2[j++];
  }
  return ok;
}

}  // namespace dorvak_internal
