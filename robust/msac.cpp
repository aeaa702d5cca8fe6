#include "robust/msac.h"

#include <algorithm>

namespace {

// e^2 of point k, or -1 when m cannot project it.
double squaredError(const Motion& m, const double* X, const double* u, int k, double r0) {
  Eigen::Vector2d p;
  if (!projectPoint(m, r0, Eigen::Map<const Eigen::Vector3d>(X + 3 * k), p)) return -1;
  return (p - Eigen::Map<const Eigen::Vector2d>(u + 2 * k)).squaredNorm();
}

}  // namespace

double msacScore(const Motion& m, const double* X, const double* u, int n, double r0, double tau2,
                 double bound) {
  double sum = 0;
  for (int k = 0; k < n && sum <= bound; ++k) {
    const double e2 = squaredError(m, X, u, k, r0);
    sum += e2 < 0 ? tau2 : std::min(e2, tau2);
  }
  return sum;
}

std::vector<int> selectInliers(const Motion& m, const double* X, const double* u, int n, double r0,
                               double tau2, double* sumSquares) {
  std::vector<int> inliers;
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    const double e2 = squaredError(m, X, u, k, r0);
    if (e2 >= 0 && e2 <= tau2) {
      inliers.push_back(k);
      sum += e2;
    }
  }
  if (sumSquares) *sumSquares = sum;
  return inliers;
}
