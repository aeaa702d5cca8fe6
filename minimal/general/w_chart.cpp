#include "minimal/general/w_chart.h"

#include <Eigen/LU>

#include <cmath>

#include "minimal/projective_chart_point.h"

namespace dorvak_internal {

namespace {

// The 16 terms of an equation as products (1, v1, v2, v3)[a] * (1, w1, w2, w3)[b]: the six
// pivots, then the block's columns v3w1, v3w2, v3w3, v1, v2, v3, w1, w2, w3, 1.
constexpr int kPair[16][2] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2},
                              {3, 3}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 0}};

// Below this reciprocal condition number the pivot terms are not solved for. Over 20,000
// camera-model blocks the smallest value seen was about 5e-8; the chart still beat the plain
// equations on the worst of them.
constexpr double kMinRcond = 1e-10;

}  // namespace

template <typename T>
bool toWChart(const T* c, T* cy) {
  using Mat = Eigen::Matrix<T, 6, 16>;
  Mat K = Mat::Zero();
  for (int e = 0; e < 6; ++e) {
    // Equation e as (1, v)^T E (1, w); multiplied by p0 it is (1, v)^T (E H) (1, y).
    Eigen::Matrix<T, 4, 4> E = Eigen::Matrix<T, 4, 4>::Zero();
    E(kPair[e][0], kPair[e][1]) = T(1);
    for (int j = 0; j < 10; ++j) E(kPair[6 + j][0], kPair[6 + j][1]) = c[10 * e + j];
    Eigen::Matrix<T, 4, 4> EH;
    for (int a = 0; a < 4; ++a)
      for (int k = 0; k < 4; ++k) {
        T sum(0);
        for (int b = 0; b < 4; ++b) sum += E(a, b) * T(wChart[b][k]);
        EH(a, k) = sum;
      }
    for (int t = 0; t < 16; ++t) K(e, t) = EH(kPair[t][0], kPair[t][1]);
  }
  const Eigen::PartialPivLU<Eigen::Matrix<T, 6, 6>> lu(K.template leftCols<6>());
  if (!(lu.rcond() >= T(kMinRcond))) return false;
  const Eigen::Matrix<T, 6, 10> Z = lu.solve(K.template rightCols<10>());
  for (int e = 0; e < 6; ++e)
    for (int j = 0; j < 10; ++j) cy[10 * e + j] = Z(e, j);
  return true;
}

template <typename T>
bool fromWChart(const T* y, T* w) {
  return fromProjectiveChart(wChart, y, w);
}

template bool toWChart<double>(const double*, double*);
template bool fromWChart<double>(const double*, double*);

}  // namespace dorvak_internal
