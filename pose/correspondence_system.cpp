/*
 * Fills the 12x22 matrix two rows at a time, one pair for each of the six correspondences. The
 * version with image points only derives the offsets s and hands over to the version with rays,
 * which lets rowForm2 and rowForm1 write the even and odd rows.
 */
#include "pose/correspondence_system.h"

namespace dorvak_internal {

namespace {

// Rows are written through a pointer with stride 12 (column-major 12x22).
template <typename T>
void rowForm1(T* r, T X1, T X2, T X3, T u2, T s) {  // u2 P3 - P2
  // The nine vw entries on the next two lines follow from w x (v x X) = v (w.X) - X (w.v). In v2w2
  // the X2 terms cancel, which leaves -s u2 X3.
  const T v[22] = {0, -1, u2, 0, -s, s * u2,
                   s * (X2 - u2 * X3), 0, 0, -s * X1, -s * u2 * X3, -s * X3,
                   s * u2 * X1, s * u2 * X2, s * X2,
                   u2 * X2 + X3, -u2 * X1, -X1,
                   s * (u2 * X2 + X3), -s * u2 * X1, -s * X1,
                   u2 * X3 - X2};
  for (int j = 0; j < 22; ++j) r[12 * j] = v[j];
}

template <typename T>
void rowForm2(T* r, T X1, T X2, T X3, T u1, T s) {  // P1 - u1 P3
  // Here the X1 terms cancel in v1w1, leaving s u1 X3. With s = 0 the t, vw and w columns are all
  // 0.
  const T v[22] = {1, 0, -u1, s, 0, -s * u1,
                   s * u1 * X3, s * X2, s * X3, 0, s * (u1 * X3 - X1), 0,
                   -s * u1 * X1, -s * u1 * X2, -s * X1,
                   -u1 * X2, u1 * X1 + X3, -X2,
                   -s * u1 * X2, s * (u1 * X1 + X3), -s * X2,
                   X1 - u1 * X3};
  for (int j = 0; j < 22; ++j) r[12 * j] = v[j];
}

}  // namespace

template <typename T>
void buildCorrespondenceSystemFromRays(const T* X, const T* q, const T* s,
                                       Eigen::Matrix<T, 12, 22>& A) {
  T* a = A.data();
  for (int k = 0; k < 6; ++k) {
    const T X1 = X[3 * k], X2 = X[3 * k + 1], X3 = X[3 * k + 2];
    const T u1 = q[2 * k], u2 = q[2 * k + 1];
    // Correspondence k = 2 starts at a + 4 and fills rows 4 and 5.
    rowForm2(a + 2 * k, X1, X2, X3, u1, s[k]);
    rowForm1(a + 2 * k + 1, X1, X2, X3, u2, s[k]);
  }
}

template <typename T>
void buildCorrespondenceSystem(const T* X, const T* u, T r0, Eigen::Matrix<T, 12, 22>& A) {
  T s[6];
  for (int k = 0; k < 6; ++k) s[k] = u[2 * k] - r0;
  buildCorrespondenceSystemFromRays(X, u, s, A);
}

template void buildCorrespondenceSystem<double>(const double*, const double*, double,
                                                Eigen::Matrix<double, 12, 22>&);
template void buildCorrespondenceSystemFromRays<double>(const double*, const double*,
                                                        const double*,
                                                        Eigen::Matrix<double, 12, 22>&);

}  // namespace dorvak_internal
