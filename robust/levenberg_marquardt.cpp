#include "robust/levenberg_marquardt.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <type_traits>

#include "robust/normal_equations.h"
#include "robust/pose_priors.h"
#include "robust/stop_check.h"

namespace dorvak_internal {

namespace {

// The columns of J that an order with N free parameters fits (robust/motion.h).
template <int N>
auto freeColumns(const PoseJacobian& J) {
  if constexpr (N == 6) {
    Eigen::Matrix<double, 2, 6> F;
    F << J.leftCols<3>(), J.middleCols<3>(6);
    return F;
  } else {
    return J.leftCols<N>();
  }
}

// Sum of squared errors (with the priors' rows), and the normal equations when H is given;
// infinity when a point has no projection, unless kept is given: then such points are left
// out and kept receives the others. Infinity also once stop fires. pointsH, pointsG receive
// the points' own normal equations (without the priors) when given.
template <int N, class Matrix = Eigen::Matrix<double, N, N>,
          class Vector = Eigen::Matrix<double, N, 1>>
double cost(const Motion& m, const Observations& obs,
            const std::vector<int>& points, Residual residual, Matrix* H, Vector* g,
            std::vector<double>& errors, StopCheck* stop, const PosePriors* priors = nullptr,
            Matrix* pointsH = nullptr, Vector* pointsG = nullptr,
            std::vector<int>* kept = nullptr) {
  errors.clear();
  NormalEquations<N> normal;
  double sum = 0;
  Eigen::Vector2d p;
  PoseJacobian J;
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
    if (H) normal.add(freeColumns<N>(J), r);
  }
  if (H) normal.result(*H, *g);
  if (H && pointsH) {
    *pointsH = *H;
    *pointsG = *g;
  }
  // The priors' rows are of the pose's 12 parameters: an order of 6 has none (levenbergMarquardt).
  if constexpr (N >= 12) {
    if (priors) sum += H ? priors->add(m, *H, *g) : priors->cost(m);
  }
  return sum;
}

// Damping relative to the diagonal, whose entries differ by orders (rotation, angular
// velocity, translation and its rate have different units), with a floor in each parameter
// block from that block alone: a floor from the whole diagonal would weigh a translation in
// metres against a rotation in radians and freeze one of them once the units are far from 1.
template <int N>
Eigen::Matrix<double, N, 1> dampingScale(const Eigen::Matrix<double, N, N>& H) {
  Eigen::Matrix<double, N, 1> d = H.diagonal();
  for (int b = 0; b < N; b += 3) {
    const double floor = 1e-12 * d.template segment<3>(b).mean();
    d.template segment<3>(b).array() += floor;
  }
  return d;
}

template <int N>
Motion step(const Motion& m, const Eigen::Matrix<double, N, 1>& d) {
  Motion r = m;
  r.R = rotationExp(d.template segment<3>(0)) * m.R;
  if constexpr (N == 6) {
    r.C += d.template segment<3>(3);
  } else {
    r.w += d.template segment<3>(3);
    r.C += d.template segment<3>(6);
    r.t += d.template segment<3>(9);
  }
  if constexpr (N == 15) r.a += d.template segment<3>(12);
  return r;
}

// The step of the N free parameters d where priors hold some: mapped by T (W x W, from the
// reduced normal equations of W parameters) to all of them, the held values set again.
template <int N, int W>
Motion step(const Motion& m, const Eigen::Matrix<double, N, 1>& d, const PosePriors* priors,
            const Eigen::MatrixXd& T) {
  if (!(priors && priors->anyHeld())) return step<N>(m, d);
  Eigen::Matrix<double, W, 1> all = Eigen::Matrix<double, W, 1>::Zero();
  all.template head<N>() = d;
  all = T * all;
  Motion r = step<N>(m, Eigen::Matrix<double, N, 1>(all.template head<N>()));
  priors->hold(r);
  return r;
}

// Whether the undamped step d from the normal equations (H, g) at cost c moves the motion by
// less than `settled` of its standard errors: the covariance is sigma^2 H^-1, so d is
// d^T H d / sigma^2 squared standard errors, sigma^2 from the cost the step leads to,
// c - d^T H d, over the 2 points - N degrees of freedom (from c itself a start far from the
// minimum would seem uncertain, and settled).
template <int N, class Matrix = Eigen::Matrix<double, N, N>,
          class Vector = Eigen::Matrix<double, N, 1>>
bool settles(const Matrix& H, const Vector& g, const Vector& damping, double c,
             std::size_t points, double settled) {
  const double dof = 2.0 * static_cast<double>(points) - N;
  if (!(dof > 0) || !(c > 0)) return false;
  Matrix A = H;
  A.diagonal() += 1e-12 * damping;
  const Eigen::LDLT<Matrix> ldlt(A);
  if (ldlt.info() != Eigen::Success) return false;
  const Vector d = ldlt.solve(g);
  const double moved = d.dot(H * d), left = c - moved;
  if (!(left > 0)) return false;
  const double z2 = moved * dof / left;
  return std::isfinite(z2) && z2 < settled * settled;
}

// levenbergMarquardt in the N parameters m's order frees; errors receives the squared errors
// of points at the returned m. The normal equations are formed in W >= N parameters (the
// first N solved), and those at the returned m are written to atEnd when W is 15.
// With priors (N >= 12) their rows join the cost; those that hold a value take it out of
// the free parameters by the reduced normal equations (robust/pose_priors.h), and atEnd gets
// the points' own.
template <int N, int W = N>
bool fit(Motion& m, const Observations& obs, const std::vector<int>& chosen, int iterations,
         double tolerance, double settled, Residual residual, StopCheck* stop,
         const PosePriors* priors, std::vector<int>& points, std::vector<double>& errors,
         FullNormal* atEnd = nullptr) {
  points.reserve(chosen.size());
  using Matrix = Eigen::Matrix<double, N, N>;
  using Vector = Eigen::Matrix<double, N, 1>;
  Eigen::Matrix<double, W, W> HW, HnW, PW, PnW;
  Eigen::Matrix<double, W, 1> gW, gnW, qW, qnW;
  Eigen::MatrixXd T;
  std::vector<double> trial;
  const bool held = priors && priors->anyHeld();
  if (held) priors->hold(m);
  double c = cost<W>(m, obs, chosen, residual, &HW, &gW, errors, stop, priors, &PW, &qW, &points);
  if (held) T = priors->reduce(m, HW, gW);
  if (points.size() < 6 || !std::isfinite(c) || (stop && stop->fired())) return false;
  // The fit ends at m with the points' normal equations formed there.
  const auto formed = [&] {
    if constexpr (W == kPoseParameters) {
      if (atEnd) {
        atEnd->H = PW;
        atEnd->g = qW;
        atEnd->valid = true;
      }
    }
    return true;
  };
  double lambda = 1e-4;
  for (int it = 0; it < iterations && !(stop && (*stop)()); ++it) {
    bool improved = false;
    const Matrix H = HW.template topLeftCorner<N, N>();
    const Vector g = gW.template head<N>();
    const Vector damping = dampingScale<N>(H);
    if (settled > 0 && settles<N>(H, g, damping, c, points.size(), settled)) return formed();
    while (lambda < 1e12) {
      Matrix A = H;
      A.diagonal() += lambda * damping;
      if (!A.allFinite() || !g.allFinite()) return it > 0 && formed();
      const Eigen::LDLT<Matrix> ldlt(A);
      if (ldlt.info() != Eigen::Success) return it > 0 && formed();
      const Vector d = -ldlt.solve(g);
      if (!d.allFinite()) return it > 0 && formed();
      // What the local quadratic model promises; once that is nothing, so is the step (near
      // the minimum every trial would fail by rounding and only raise the damping).
      const double promised = -d.dot(g) - 0.5 * d.dot(H * d);
      if (!(promised > 1e-2 * tolerance * c)) return formed();
      // The trial's normal equations come with its cost: most trials are taken. A step that
      // promises less than 100 times the tolerance is the last: its cost alone decides it.
      const bool last = !(promised > 1e2 * tolerance * c);
      const Motion next = step<N, W>(m, d, priors, T);
      const double cn = cost<W>(next, obs, points, residual, last ? nullptr : &HnW, &gnW, trial,
                                stop, priors, &PnW, &qnW);
      if (stop && stop->fired()) return true;
      if (cn < c) {
        const bool tiny = c - cn <= tolerance * c;
        m = next;
        errors.swap(trial);
        if (last) return true;
        c = cn;
        HW = HnW;
        gW = gnW;
        PW = PnW;
        qW = qnW;
        if (held) T = priors->reduce(m, HW, gW);
        lambda = std::max(lambda / 10, 1e-12);
        improved = !tiny;
        break;
      }
      lambda *= 10;
    }
    if (!improved) break;
  }
  return formed();
}

}  // namespace

bool normalEquations15(const Motion& m, const Observations& obs, const std::vector<int>& points,
                       Residual residual, Eigen::Matrix<double, 15, 15>& H,
                       Eigen::Matrix<double, 15, 1>& g, double& sumSquares) {
  std::vector<double> errors;
  sumSquares = cost<15>(m, obs, points, residual, &H, &g, errors, nullptr);
  return std::isfinite(sumSquares);
}

bool levenbergMarquardt(Motion& m, const Observations& obs, const std::vector<int>& chosen,
                        int iterations, double tolerance, Residual residual,
                        std::vector<double>* errors, StopCheck* stop, double settled,
                        const PosePriors* priors, FullNormal* atEnd) {
  std::vector<int> points;
  std::vector<double> e2;
  if (priors && !priors->any()) priors = nullptr;
  // A Still fit with priors is the Constant one with w and t held at 0.
  PosePriors still;
  if (priors && m.order == DorvakMotionOrder::Still) {
    still = priors->still();
    priors = &still;
  }
  // The parameters the order holds are held at 0.
  if (m.order != DorvakMotionOrder::Accelerating) m.a.setZero();
  if (m.order == DorvakMotionOrder::Still) {
    m.w.setZero();
    m.t.setZero();
  }
  if (atEnd) atEnd->valid = false;
  const auto run = [&](auto free) {
    return fit<decltype(free)::value>(m, obs, chosen, iterations, tolerance, settled, residual,
                                      stop, priors, points, e2, atEnd);
  };
  const bool ok =
      m.order == DorvakMotionOrder::Still && !priors ? run(std::integral_constant<int, 6>{})
      : m.order == DorvakMotionOrder::Accelerating ? run(std::integral_constant<int, 15>{})
      : atEnd ? fit<12, 15>(m, obs, chosen, iterations, tolerance, settled, residual, stop,
                            priors, points, e2, atEnd)
              : run(std::integral_constant<int, 12>{});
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
