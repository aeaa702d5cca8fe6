#include "minimal/planar/planar_quadrics.h"

namespace dorvak_internal {

namespace {

// Term index of p_i p_j (i, j over 0 = the constant, 1..3 = v1..v3).
constexpr int kTerm[4][4] = {{9, 6, 7, 8}, {6, 0, 1, 3}, {7, 1, 2, 4}, {8, 3, 4, 5}};

// q += s * p_i * beta_e, beta_e = c[8e+1] v1 + c[8e+2] v2 + c[8e+3] v3 + c[8e+7].
template <typename T>
void addProduct(T* q, T s, int i, const T* c, int e) {
  q[kTerm[i][1]] += s * c[8 * e + 1];
  q[kTerm[i][2]] += s * c[8 * e + 2];
  q[kTerm[i][3]] += s * c[8 * e + 3];
  q[kTerm[i][0]] += s * c[8 * e + 7];
}

}  // namespace

template <typename T>
void planarQuadrics(const T* c, T* q) {
  for (int k = 0; k < 30; ++k) q[k] = T(0);
  T* q1 = q;
  addProduct(q1, T(1), 0, c, 0);
  addProduct(q1, T(-1), 1, c, 5);
  addProduct(q1, T(1), 3, c, 1);
  T* q2 = q + 10;
  addProduct(q2, T(1), 0, c, 3);
  addProduct(q2, T(1), 2, c, 4);
  addProduct(q2, T(-1), 3, c, 2);
  T* q3 = q + 20;
  addProduct(q3, T(1), 0, c, 1);
  addProduct(q3, T(1), 0, c, 2);
  addProduct(q3, T(1), 1, c, 4);
  addProduct(q3, T(-1), 2, c, 5);
  addProduct(q3, T(1), 3, c, 3);
  addProduct(q3, T(-1), 3, c, 0);
}

template void planarQuadrics<double>(const double*, double*);

}  // namespace dorvak_internal
