#include "robust/refinement.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "robust/estimator_call.h"
#include "robust/levenberg_marquardt.h"
#include "robust/msac.h"
#include "robust/stop_check.h"

namespace dorvak_internal {

int refinementIterations(bool planar) { return planar ? 300 : 30; }

std::vector<int> refineRounds(Motion& m, const Observations& obs, double tau2, int iterations,
                              int rounds, double* sumSquares, StopCheck* stop,
                              std::vector<double>* squaredErrors, const Selection* start,
                              double settled, const PosePriors* priors, FullNormal* atEnd) {
  if (atEnd) atEnd->valid = atEnd->ofInliers = false;
  FullNormal normal;
  const auto stopped = [stop] { return stop && stop->fired(); };
  double squares = 0;
  std::vector<double> chosenErrors, nextErrors;
  std::vector<double>* keepErrors = squaredErrors ? &chosenErrors : nullptr;
  const bool startHasErrors = start && start->squaredErrors &&
                              start->squaredErrors->size() == static_cast<std::size_t>(obs.n);
  std::vector<int> inliers;
  if (start && (!keepErrors || startHasErrors)) {
    inliers = *start->inliers;
    squares = start->squares;
    if (keepErrors) chosenErrors = *start->squaredErrors;
  } else {
    inliers = selectInliers(m, obs, tau2, &squares, Residual::Recorded, stop, keepErrors);
    if (endedEarly(stop, obs.n)) return {};
  }
  std::vector<double> errors;
  for (int k = 0; k < rounds && inliers.size() >= 6; ++k) {
    Motion next = m;
    if (!levenbergMarquardt(next, obs, inliers, iterations, 1e-10, Residual::Recorded,
                            &errors, stop, settled, priors, atEnd ? &normal : nullptr) ||
        !finiteMotion(next))
      break;
    double nextSquares = 0;
    std::vector<int> again = selectInliers(next, obs, tau2, &nextSquares, inliers, errors, stop,
                                           squaredErrors ? &nextErrors : nullptr);
    // A selection cut short leaves the fit before it, with its inliers.
    if (endedEarly(stop, obs.n)) break;
    m = next;
    squares = nextSquares;
    chosenErrors.swap(nextErrors);
    const bool same = again == inliers;
    if (atEnd) {
      *atEnd = normal;
      atEnd->ofInliers = same;
    }
    inliers = std::move(again);
    if (same || stopped()) break;
  }
  if (sumSquares) *sumSquares = squares;
  if (squaredErrors) *squaredErrors = std::move(chosenErrors);
  return inliers;
}

namespace {

// chi2_q(1 - 1e-3) for q = 3, 6, 9.
double rejectionBound(int q) { return q == 3 ? 16.266 : q == 6 ? 22.458 : 27.877; }

// m fitted in order on the inliers alone; its sum of squares there, infinity where the fit
// fails.
// How much further Still must fall behind on a plane to be rejected (refineInOrder).
constexpr double kPlanarStillFactor = 3;

double fitOn(Motion& m, DorvakMotionOrder order, const Observations& obs,
             const std::vector<int>& inliers, int iterations, StopCheck* stop,
             const PosePriors* priors) {
  m.order = order;
  std::vector<double> errors;
  if (!levenbergMarquardt(m, obs, inliers, iterations, 1e-10, Residual::Recorded, &errors,
                          stop, kSettled, priors) ||
      !finiteMotion(m))
    return std::numeric_limits<double>::infinity();
  double sum = 0;
  for (double e : errors) {
    if (e < 0) return std::numeric_limits<double>::infinity();
    sum += e;
  }
  return sum;
}

// The normal equations at the Constant fit (those its last step formed, else one pass)
// decide which of the other fits can change the choice: the
// score statistic of a (what a Gauss-Newton step in all 15 parameters would take off the sum
// beyond one in the 12) and the Wald statistic of w = t = 0, both over sigma^2 of the
// Constant fit (sum over its k inliers). Each equals its likelihood ratio on a model linear in
// the parameters; refineInOrder's margins leave room for the nonlinearity (a turning camera
// has Wald statistics of 10^3 and more; near w = t = 0, where a still camera is, the model is
// nearly linear in them). (The error at each observation's own line, cheaper
// to differentiate, inflated the score on boards of 1000 points to 30-70: it is not the error
// fitted.)
struct Screen {
  bool ok = false;
  double score = 0, wald = 0;
};

Screen screenAt(const Motion& m, const Observations& obs, const std::vector<int>& inliers,
                double sum, double tau2, const FullNormal& formed) {
  Screen r;
  Eigen::Matrix<double, 15, 15> H = formed.H;
  Eigen::Matrix<double, 15, 1> g = formed.g;
  double atStart = 0;
  if (!formed.valid &&
      !normalEquations15(m, obs, inliers, Residual::Recorded, H, g, atStart))
    return r;
  if (!H.allFinite() || !g.allFinite()) return r;
  const int k = static_cast<int>(inliers.size());
  const double sigma2 = std::max(sum / std::max(2 * k - 12, 1), 1e-6 * tau2);
  H.diagonal() *= 1 + 1e-12;
  const Eigen::LDLT<Eigen::Matrix<double, 15, 15>> all(H);
  const Eigen::LDLT<Eigen::Matrix<double, 12, 12>> constant(H.topLeftCorner<12, 12>());
  if (all.info() != Eigen::Success || constant.info() != Eigen::Success) return r;
  const Eigen::Matrix<double, 12, 1> g12 = g.head<12>();
  r.score = (g.dot(all.solve(g)) - g12.dot(constant.solve(g12))) / sigma2;
  // The covariance of (w, t) up to sigma^2: those rows and columns of H12^-1.
  const int rate[6] = {3, 4, 5, 9, 10, 11};
  Eigen::Matrix<double, 12, 6> E = Eigen::Matrix<double, 12, 6>::Zero();
  for (int i = 0; i < 6; ++i) E(rate[i], i) = 1;
  const Eigen::Matrix<double, 6, 6> S = E.transpose() * constant.solve(E);
  Eigen::Matrix<double, 6, 1> theta;
  theta << m.w, m.t;
  const Eigen::LDLT<Eigen::Matrix<double, 6, 6>> rates(S);
  r.wald = rates.info() == Eigen::Success ? theta.dot(rates.solve(theta)) / sigma2
                                          : std::numeric_limits<double>::infinity();
  r.ok = std::isfinite(r.score);
  return r;
}

}  // namespace

std::vector<int> refineInOrder(Motion& m, DorvakMotionOrder order,
                               bool planar, const Observations& obs, double tau2, int iterations,
                               int rounds, double* sumSquares, StopCheck* stop,
                               std::vector<double>* squaredErrors, const Selection* start,
                               double settled, const PosePriors* priors, FullNormal* atEnd) {
  m.order = order == DorvakMotionOrder::Auto ? DorvakMotionOrder::Constant : order;
  double constantSum = 0;
  FullNormal normal;
  const bool chooses = order == DorvakMotionOrder::Auto;
  std::vector<int> inliers = refineRounds(m, obs, tau2, iterations, rounds, &constantSum, stop,
                                          squaredErrors, start, settled, priors,
                                          chooses || atEnd ? &normal : nullptr);
  if (atEnd) *atEnd = normal;
  if (sumSquares) *sumSquares = constantSum;
  const int k = static_cast<int>(inliers.size());
  // Below the estimator's least support the noise level rests on fewer than 12 degrees of
  // freedom: too uncertain to test by (from a start far off, refinements ending on 7 points
  // kept Still as readily as Constant).
  if (order != DorvakMotionOrder::Auto || rounds == 0 || k < 12 || (stop && stop->fired()))
    return inliers;
  const Screen screen = screenAt(m, obs, inliers, constantSum, tau2, normal);
  if (!screen.ok) return inliers;
  const double floor = 1e-6 * tau2, score = screen.score, wald = screen.wald;
  const bool fitAcceleration = m.model != DorvakMotion::Linearised && 2 * k > 16 && !(score < 0.75 * rejectionBound(3));
  // On a plane the Constant fit may lie far along its flat valley (refinementIterations),
  // where the Wald statistic says nothing: there Still is always fitted.
  const bool fitStill = planar || !(wald > 3 * rejectionBound(fitAcceleration ? 9 : 6));
  Motion still = m, fast = m;
  const double stillSum = fitStill ? fitOn(still, DorvakMotionOrder::Still, obs, inliers,
                                           iterations, stop, priors)
                                   : std::numeric_limits<double>::infinity();
  const double fastSum = fitAcceleration ? fitOn(fast, DorvakMotionOrder::Accelerating, obs,
                                                 inliers, iterations, stop, priors)
                                         : std::numeric_limits<double>::infinity();
  if (stop && stop->fired()) return inliers;
  // The largest model that fitted gives the noise level.
  const bool full = std::isfinite(fastSum) && fastSum <= constantSum;
  const double reference = full ? fastSum : constantSum;
  const int dof = 2 * k - (full ? 15 : 12);
  if (!(dof > 0)) return inliers;
  // Noise below a thousandth of the threshold is taken as that: on noise-free data the
  // rounding left by the fits would reject a simpler model.
  const double sigma2 = std::max(reference / dof, floor);
  const auto rejected = [&](double sum, int q) {
    return !(sum - reference <= rejectionBound(q) * sigma2);
  };
  // On a plane the Constant fit's valley is long and curved, so the statistic of Still against
  // it is not chi2 there: on still boards and ground (1,558 planar scenes of a tuning grid) it
  // reached 32 for q = 6, where turning cameras gave above 1,000 and nothing lay between.
  const double stillFactor = planar ? kPlanarStillFactor : 1;
  Motion chosen;
  if (stillSum - reference <= stillFactor * rejectionBound(full ? 9 : 6) * sigma2)
    chosen = still;
  else if (!full || !rejected(constantSum, 3))
    return inliers;
  else
    chosen = fast;
  // Refined in the order kept, from its fit: the inliers selected again.
  double sum = 0;
  std::vector<double> errors;
  FullNormal chosenNormal;
  std::vector<int> again = refineRounds(chosen, obs, tau2, iterations, rounds, &sum, stop,
                                        squaredErrors ? &errors : nullptr, nullptr, settled,
                                        priors, atEnd ? &chosenNormal : nullptr);
  if (again.size() < 6 || (stop && stop->fired())) return inliers;
  if (atEnd) *atEnd = chosenNormal;
  m = chosen;
  if (sumSquares) *sumSquares = sum;
  if (squaredErrors) *squaredErrors = std::move(errors);
  return again;
}

}  // namespace dorvak_internal
