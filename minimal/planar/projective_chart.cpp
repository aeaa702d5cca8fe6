/*
 * Rewrites quadrics in v as quadrics in z through a coefficient table built at compile time from
 * the integer chart matrix, and maps roots in z back to v with the same matrix.
 */
#include "minimal/planar/projective_chart.h"

#include <cmath>

#include "minimal/projective_chart_point.h"

namespace dorvak_internal {

namespace {

constexpr int kG[4][4] = {{8, -2, -2, -3}, {-2, 5, -4, -6}, {-2, -4, 5, -6}, {-3, -6, -6, 0}};
constexpr int kPair[10][2] = {{1, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3},
                              {3, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 0}};

// kFactor[k][t]: the coefficient of term k in z of term t in v, p_i p_j with p = G y.
struct Factors {
  int f[10][10];
};
constexpr Factors kFactor = [] {
  Factors m{};
  for (int k = 0; k < 10; ++k) {
    const int a = kPair[k][0], b = kPair[k][1];
    for (int t = 0; t < 10; ++t) {
      const int i = kPair[t][0], j = kPair[t][1];
      // A mixed product collects both orders, a square only one. With p1 = -2 + 5 z1 - 4 z2 - 6
      // z3, the term v1^2 gives 5 * 5 = 25 for z1^2 and 2 * 5 * (-4) = -40 for z1z2.
      m.f[k][t] = a == b ? kG[i][a] * kG[j][a] : kG[i][a] * kG[j][b] + kG[i][b] * kG[j][a];
    }
  }
  return m;
}();

}  // namespace

template <typename T>
void toChart(const T* q, T* qz) {
  for (int e = 0; e < 3; ++e) {
    for (int k = 0; k < 10; ++k) {
      T sum(0);
      for (int t = 0; t < 10; ++t) sum += q[10 * e + t] * T(kFactor.f[k][t]);
      qz[10 * e + k] = sum;
    }
  }
}

template <typename T>
bool fromChart(const T* z, T* v) {
  return fromProjectiveChart(kG, z, v);
}

template void toChart<double>(const double*, double*);
template bool fromChart<double>(const double*, double*);

}  // namespace dorvak_internal
