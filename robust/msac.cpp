/*
 * Measures how far a motion's projections fall from the observed pixels and picks the points
 * within a squared threshold. select walks the observations in index order with an error functor
 * chosen by motion model and residual, while screenLinearised runs over rows prepared once by
 * ScoringPoints and may quit early through MsacScreen. The linearised routes read the row
 * scoringRow lays out, so its column order must match the indices in LinearisedErrors and
 * blockErrors.
 */
#include "robust/msac.h"

#include <cmath>

namespace dorvak_internal {

namespace {

constexpr int kColumns = 12;
using Points = Eigen::Matrix<double, Eigen::Dynamic, kColumns>;

// One row of ScoringPoints for observation k seen along ray n (obs.ray(k) or a derotated one):
// the camera linear about n, its time obs.time(k) at n.
Eigen::Matrix<double, 1, kColumns> scoringRow(const Observations& obs, int k,
                                              const Eigen::Vector2d& n) {
  const CameraModel& cam = *obs.camera;
  Eigen::Matrix2d D;
  cam.pixel(n, &D);
  // The gradient of the pixel coordinate along the readout axis, scaled to time. The row stores c
  // = time - dT . n: time 0.25, dT (0, 1) and n (0.1, 0.2) give c = 0.05.
  const Eigen::Vector2d dT = cam.sign / cam.focal() * D.row(cam.axis).transpose();
  Eigen::Matrix<double, 1, kColumns> row;
  row << obs.point(k).transpose(), n.transpose(), obs.time(k) - dT.dot(n), dT.transpose(),
      D(0, 0), D(1, 0), D(0, 1), D(1, 1);
  return row;
}

// e^2 of point k, or -1 when m cannot project it.
struct ProjectedErrors {
  const Motion& m;
  const Observations& obs;
  Residual residual;
  double operator()(int k) const {
    Eigen::Vector2d p;
    const bool ok = residual == Residual::Recorded
                        ? projectPoint(m, *obs.camera, obs.point(k), p, nullptr, &obs.times[k])
                        : projectAtTime(m, *obs.camera, obs.point(k), obs.time(k), p);
    if (!ok) return -1;
    const double e2 = (p - obs.pixel(k)).squaredNorm();
    return std::isfinite(e2) ? e2 : -1;
  }
};

// ProjectedErrors with the errors of some points (ascending, -1 where unknown) given; asked
// in ascending order.
struct PartlyKnownErrors {
  ProjectedErrors error;
  const std::vector<int>& known;
  const std::vector<double>& knownErrors;
  // A cursor into known that only moves forward, so a pass walks the list once; a smaller k after
  // a larger one would miss its entry.
  mutable std::size_t next = 0;
  double operator()(int k) const {
    while (next < known.size() && known[next] < k) ++next;
    // With known {2, 5} and errors {0.3, -1}, point 2 returns 0.3 while point 5 is projected after
    // all.
    if (next < known.size() && known[next] == k && knownErrors[next] >= 0)
      return std::isfinite(knownErrors[next]) ? knownErrors[next] : -1;
    return error(k);
  }
};

// The Linearised recorded pixel with the camera linear about each observed ray, inlined, with
// what the points share formed once: x(s) = A + s B, A = R X + C, B = W X + t, W = [w]x R.
// Scoring the solver's hypotheses is most of the estimator's time outside the solver.
struct LinearisedErrors {
  Eigen::Matrix3d R, W;
  Eigen::Vector3d C, t;
  explicit LinearisedErrors(const Motion& m) : R(m.R), C(m.C), t(m.t) {
    Eigen::Matrix3d K;
    K << 0, -m.w(2), m.w(1), m.w(2), 0, -m.w(0), -m.w(1), m.w(0), 0;
    W = K * m.R;
  }
  double operator()(const Eigen::Matrix<double, 1, kColumns>& q) const {
    const Eigen::Vector3d P = q.head<3>().transpose();
    const Eigen::Vector3d A = R * P + C, B = W * P + t;
    double s;
    if (!affineTime(A, B, q(5), Eigen::Vector2d(q(6), q(7)), s)) return -1;
    const Eigen::Vector3d x = A + s * B;
    // Negated so that a NaN depth is refused too.
    if (!(x(2) > 0)) return -1;
    const double d1 = x(0) / x(2) - q(3), d2 = x(1) / x(2) - q(4);
    const double e1 = q(8) * d1 + q(10) * d2, e2 = q(9) * d1 + q(11) * d2;
    const double e2sum = e1 * e1 + e2 * e2;
    return std::isfinite(e2sum) ? e2sum : -1;
  }
};

struct LinearisedObservationErrors {
  LinearisedErrors L;
  const Observations& obs;
  double operator()(int k) const { return L(scoringRow(obs, k, obs.ray(k))); }
};

// LinearisedErrors on a screening block of points at once: the same arithmetic, vectorised.
using Block = ScreenBlock;

Block blockErrors(const LinearisedErrors& L, const Points& P, int k) {
  const auto col = [&](int j) -> Block { return P.col(j).segment<kScreenBlock>(k).array(); };
  const Block X0 = col(0), X1 = col(1), X2 = col(2);
  Block A[3], B[3];
  for (int i = 0; i < 3; ++i) {
    A[i] = L.R(i, 0) * X0 + L.R(i, 1) * X1 + L.R(i, 2) * X2 + L.C(i);
    B[i] = L.W(i, 0) * X0 + L.W(i, 1) * X1 + L.W(i, 2) * X2 + L.t(i);
  }
  const Block c = col(5), dT1 = col(6), dT2 = col(7);
  // Coefficients of qa s^2 + qb s + qc = 0, from putting x = A + s B into s = c + dT . (x1 / x3,
  // x2 / x3) and multiplying by x3.
  const Block qa = B[2], qb = A[2] - c * B[2] - dT1 * B[0] - dT2 * B[1],
              qc = -(c * A[2] + dT1 * A[0] + dT2 * A[1]);
  const Block disc = qb * qb - 4 * qa * qc;
  const Block r = disc.max(0).sqrt();
  // The root (r - qb) / (2 qa), written by the sign of qb to avoid cancellation; qa = 0 is
  // harmless when qb > 0. With qa = 1, qb = 3, qc = -4: r = 5, s = 8 / 8 = 1.
  const Block s = (qb >= 0).select(-2 * qc / (qb + r), (r - qb) / (2 * qa));
  const Block x1 = A[0] + s * B[0], x2 = A[1] + s * B[1], x3 = A[2] + s * B[2];
  const Block d1 = x1 / x3 - col(3), d2 = x2 / x3 - col(4);
  const Block e1 = col(8) * d1 + col(10) * d2, e2 = col(9) * d1 + col(11) * d2;
  const Block e = e1 * e1 + e2 * e2;
  // Points without a real root went on with the discriminant clamped to 0 and are dropped here; a
  // NaN fails these comparisons too.
  return (disc >= 0 && x3 > 0 && e.isFinite()).select(e, Block::Constant(-1));
}

template <class Errors>
std::vector<int> select(const Errors& error, int n, double tau2, double* sumSquares,
                        StopCheck* stop, std::vector<double>* squaredErrors) {
  std::vector<int> inliers;
  double sum = 0;
  if (squaredErrors) squaredErrors->assign(n, -1);
  for (int k = 0; k < n && !stopsAt(stop, k); ++k) {
    const double e2 = error(k);
    if (squaredErrors) (*squaredErrors)[k] = e2;
    // The lower limit keeps the -1 of an unprojectable point from counting as an inlier. Errors 1,
    // 5, -1, 4 at tau2 = 4 give inliers {0, 3} and sum 5; other points add nothing.
    if (e2 >= 0 && e2 <= tau2) {
      inliers.push_back(k);
      sum += e2;
    }
  }
  if (sumSquares) *sumSquares = sum;
  return inliers;
}

}  // namespace

ScoringPoints::ScoringPoints(const Observations& obs, const std::vector<int>& order,
                             StopCheck* stop)
    : P(static_cast<int>(order.size()), kColumns), index(order) {
  for (int r = 0; r < static_cast<int>(order.size()) && !stopsAt(stop, r); ++r)
    P.row(r) = scoringRow(obs, order[r], obs.ray(order[r]));
}

// Inactive unless rate < share < 1; at share = 1 the outlier step would divide by zero. With rate
// 0.1, share 0.5 and bound 100 the steps are about -1.61 and 0.59: a first block of eight outliers
// reaches 4.70 > 4.61 and rejects, one inlier among them leaves 2.51.
SequentialTest::SequentialTest(double rate, double share, double bound)
    : active(share > rate && share < 1),
      inlierStep(std::log(rate / share)),
      outlierStep(std::log((1 - rate) / (1 - share))),
      logBound(std::log(bound)) {}

Screened screenLinearised(const Motion& m, const ScoringPoints& points, double tau2, double bound,
                          const SequentialTest& test, std::vector<int>* inliers,
                          StopCheck* stop) {
  const LinearisedErrors error(m);
  const Points& P = points.P;
  const int n = static_cast<int>(P.rows());
  MsacScreen screen(tau2, bound, test, inliers, stop);
  int k = 0;
  for (; k + kScreenBlock <= n; k += kScreenBlock)
    if (!screen.addBlock(blockErrors(error, P, k), &points.index[k])) return screen.result();
  // Fewer than a block remain (n = 21 leaves rows 16 to 20), so add cannot close one and its
  // return value is ignored; result still applies the bound.
  for (; k < n; ++k) screen.add(error(P.row(k)), points.index[k]);
  return screen.result();
}

std::vector<int> selectInliers(const Motion& m, const Observations& obs, double tau2,
                               double* sumSquares, Residual residual, StopCheck* stop,
                               std::vector<double>* squaredErrors) {
  if (m.model == DorvakMotion::Linearised && residual == Residual::Recorded)
    return select(LinearisedObservationErrors{LinearisedErrors(m), obs}, obs.n, tau2,
                  sumSquares, stop, squaredErrors);
  return select(ProjectedErrors{m, obs, residual}, obs.n, tau2, sumSquares, stop,
                squaredErrors);
}

std::vector<double> recordedErrors(const Motion& m, const Observations& obs) {
  const ProjectedErrors error{m, obs, Residual::Recorded};
  std::vector<double> e2(obs.n);
  for (int k = 0; k < obs.n; ++k) e2[k] = error(k);
  return e2;
}

std::vector<int> selectInliers(const Motion& m, const Observations& obs, double tau2,
                               double* sumSquares, const std::vector<int>& known,
                               const std::vector<double>& knownErrors, StopCheck* stop,
                               std::vector<double>* squaredErrors) {
  // A Linearised motion is selected by a different error, so the given ones are not used; lists of
  // unequal length cannot be paired by one cursor.
  if (m.model == DorvakMotion::Linearised || known.size() != knownErrors.size())
    return selectInliers(m, obs, tau2, sumSquares, Residual::Recorded, stop, squaredErrors);
  return select(PartlyKnownErrors{{m, obs, Residual::Recorded}, known, knownErrors}, obs.n, tau2,
                sumSquares, stop, squaredErrors);
}

}  // namespace dorvak_internal
