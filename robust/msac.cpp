#include "robust/msac.h"

#include <algorithm>
#include <cmath>

namespace {

// e^2 of point k, or -1 when m cannot project it.
struct ProjectedErrors {
  const Motion& m;
  double r0;
  double operator()(const double* X, const double* u) const {
    Eigen::Vector2d p;
    if (!projectPoint(m, r0, Eigen::Map<const Eigen::Vector3d>(X), p)) return -1;
    return (p - Eigen::Map<const Eigen::Vector2d>(u)).squaredNorm();
  }
};

// The same for the Linearised projection, inlined, with what the points share formed once:
// x(s) = A + s B, A = R X + C, B = W X + t, W = [w]x R. Scoring the solver's hypotheses is
// most of the estimator's time outside the solver.
struct LinearisedErrors {
  Eigen::Matrix3d R, W;
  Eigen::Vector3d C, t;
  double r0;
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
};

template <class Errors>
double score(const Errors& error, const double* X, const double* u, int n, double tau2,
             double bound) {
  double sum = 0;
  for (int k = 0; k < n && sum <= bound; ++k) {
    const double e2 = error(X + 3 * k, u + 2 * k);
    sum += e2 < 0 ? tau2 : std::min(e2, tau2);
  }
  return sum;
}

template <class Errors>
std::vector<int> select(const Errors& error, const double* X, const double* u, int n,
                        double tau2, double* sumSquares) {
  std::vector<int> inliers;
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    const double e2 = error(X + 3 * k, u + 2 * k);
    if (e2 >= 0 && e2 <= tau2) {
      inliers.push_back(k);
      sum += e2;
    }
  }
  if (sumSquares) *sumSquares = sum;
  return inliers;
}

}  // namespace

double msacScore(const Motion& m, const double* X, const double* u, int n, double r0, double tau2,
                 double bound) {
  if (m.model == DorvakMotion::Linearised)
    return score(LinearisedErrors(m, r0), X, u, n, tau2, bound);
  return score(ProjectedErrors{m, r0}, X, u, n, tau2, bound);
}

std::vector<int> selectInliers(const Motion& m, const double* X, const double* u, int n, double r0,
                               double tau2, double* sumSquares) {
  if (m.model == DorvakMotion::Linearised)
    return select(LinearisedErrors(m, r0), X, u, n, tau2, sumSquares);
  return select(ProjectedErrors{m, r0}, X, u, n, tau2, sumSquares);
}
