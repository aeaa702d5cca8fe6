#include "robust/msac.h"

#include <algorithm>
#include <cmath>

namespace dorvak_internal {

namespace {

// e^2 of point k, or -1 when m cannot project it.
struct ProjectedErrors {
  const Motion& m;
  const Observations& obs;
  double operator()(int k) const {
    Eigen::Vector2d p;
    if (!projectPoint(m, *obs.camera, obs.point(k), p)) return -1;
    return (p - obs.pixel(k)).squaredNorm();
  }
};

// The same for the Linearised projection, inlined, with what the points share formed once:
// x(s) = A + s B, A = R X + C, B = W X + t, W = [w]x R. Scoring the solver's hypotheses is
// most of the estimator's time outside the solver.
struct LinearisedErrors {
  Eigen::Matrix3d R, W;
  Eigen::Vector3d C, t;
  double r0;
  const Observations* obs = nullptr;
  LinearisedErrors(const Motion& m, double r0_) : R(m.R), C(m.C), t(m.t), r0(r0_) {
    Eigen::Matrix3d K;
    K << 0, -m.w(2), m.w(1), m.w(2), 0, -m.w(0), -m.w(1), m.w(0), 0;
    W = K * m.R;
  }
  double operator()(const double* X, const double* u) const {
    const Eigen::Map<const Eigen::Vector3d> P(X);
    const Eigen::Vector3d A = R * P + C, B = W * P + t;
    double s;
    if (!affineRow(A, B, r0, s)) return -1;
    const Eigen::Vector3d x = A + s * B;
    if (!(x(2) > 0)) return -1;
    const double e1 = r0 + s - u[0], e2 = x(1) / x(2) - u[1];
    const double e2sum = e1 * e1 + e2 * e2;
    return std::isfinite(e2sum) ? e2sum : -1;
  }
  double operator()(int k) const { return (*this)(obs->X + 3 * k, obs->pixels + 2 * k); }
};

// LinearisedErrors on kBlock points at once: the same arithmetic, vectorised.
constexpr int kBlock = 8;
using Block = Eigen::Array<double, kBlock, 1>;

Block blockErrors(const LinearisedErrors& L, const Eigen::Matrix<double, Eigen::Dynamic, 5>& P,
                  int k) {
  const Block X0 = P.col(0).segment<kBlock>(k), X1 = P.col(1).segment<kBlock>(k),
              X2 = P.col(2).segment<kBlock>(k);
  Block A[3], B[3];
  for (int i = 0; i < 3; ++i) {
    A[i] = L.R(i, 0) * X0 + L.R(i, 1) * X1 + L.R(i, 2) * X2 + L.C(i);
    B[i] = L.W(i, 0) * X0 + L.W(i, 1) * X1 + L.W(i, 2) * X2 + L.t(i);
  }
  const Block a = B[2], b = A[2] + L.r0 * B[2] - B[0], c = L.r0 * A[2] - A[0];
  const Block disc = b * b - 4 * a * c;
  const Block r = disc.max(0).sqrt();
  const Block s = (b >= 0).select(-2 * c / (b + r), (r - b) / (2 * a));
  const Block x2 = A[1] + s * B[1], x3 = A[2] + s * B[2];
  const Block e1 = L.r0 + s - P.col(3).segment<kBlock>(k).array(),
              e2 = x2 / x3 - P.col(4).segment<kBlock>(k).array();
  const Block e = e1 * e1 + e2 * e2;
  return (disc >= 0 && x3 > 0 && e.isFinite()).select(e, Block::Constant(-1));
}

template <class Errors>
std::vector<int> select(const Errors& error, int n, double tau2, double* sumSquares) {
  std::vector<int> inliers;
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    const double e2 = error(k);
    if (e2 >= 0 && e2 <= tau2) {
      inliers.push_back(k);
      sum += e2;
    }
  }
  if (sumSquares) *sumSquares = sum;
  return inliers;
}

}  // namespace

ScoringPoints::ScoringPoints(const Observations& obs)
    : P(obs.n, 5), camera(*obs.camera) {
  for (int k = 0; k < obs.n; ++k) {
    P.block<1, 3>(k, 0) = obs.point(k).transpose();
    P.block<1, 2>(k, 3) = obs.ray(k).transpose();
  }
}

double msacScore(const Motion& m, const ScoringPoints& points, double tau2, double bound) {
  const LinearisedErrors error(m, points.camera.r0);
  const Eigen::Matrix<double, Eigen::Dynamic, 5>& P = points.P;
  const int n = static_cast<int>(P.rows());
  double sum = 0;
  int k = 0;
  for (; k + kBlock <= n && sum <= bound; k += kBlock) {
    const Block e = blockErrors(error, P, k);
    sum += (e < 0).select(Block::Constant(tau2), e.min(tau2)).sum();
  }
  for (; k < n && sum <= bound; ++k) {
    const double x[3] = {P(k, 0), P(k, 1), P(k, 2)}, u[2] = {P(k, 3), P(k, 4)};
    const double e2 = error(x, u);
    sum += e2 < 0 ? tau2 : std::min(e2, tau2);
  }
  return sum;
}

std::vector<int> selectInliers(const Motion& m, const Observations& obs,
                               double tau2, double* sumSquares) {
  if (m.model == DorvakMotion::Linearised) {
    LinearisedErrors error(m, obs.camera->r0);
    error.obs = &obs;
    return select(error, obs.n, tau2, sumSquares);
  }
  return select(ProjectedErrors{m, obs}, obs.n, tau2, sumSquares);
}

}  // namespace dorvak_internal
