/*
 * Moves the six points and their rays into a centred, scaled frame, turned as well when the points
 * lie on a tilted plane, and carries solutions back out of it. sceneFrame derives the line offsets
 * from the image points and hands over to sceneFrameOfRays, which fills the frame only on success.
 * toCallerFrame reads c, k and R of that same frame, so a solution has to go back through the
 * frame its points were solved in.
 */
#include "pose/scene_frame.h"

#include "pose/coplanarity.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace dorvak_internal {

template <typename T>
bool sceneFrameOfRays(const T* X, const T* u, const T* times, SceneFrame<T>& frame,
                      T (&Xn)[18], T (&q)[12], T (&s)[6]) {
  using V3 = Eigen::Matrix<T, 3, 1>;
  Eigen::Matrix<T, 3, 6> P;
  for (int k = 0; k < 6; ++k) P.col(k) = V3(X[3 * k], X[3 * k + 1], X[3 * k + 2]);
  if (!P.allFinite()) return false;

  // All points on one plane X3 = h exactly: centre X3 on h itself, so that it becomes 0
  // without rounding.
  bool flat = true;
  for (int k = 1; k < 6; ++k) flat = flat && X[3 * k + 2] == X[2];
  V3 c = P.rowwise().sum() / T(6);
  if (flat) c(2) = X[2];
  Eigen::Matrix<T, 3, 6> D = P.colwise() - c;

  // RMS without overflow, rounded down to a power of two.
  const T largest = D.cwiseAbs().maxCoeff();
  if (!(largest > 0) || !std::isfinite(largest)) return false;
  // Dividing by the largest entry first keeps the sum of squares between 1 and 18, so neither huge
  // nor tiny coordinates spoil it.
  const T rms = largest * std::sqrt((D / largest).squaredNorm() / T(6));
  // ilogb takes the exponent downwards: an RMS of 5 gives k = 4 and a scaled RMS of 1.25.
  const T k = std::ldexp(T(1), std::ilogb(rms));
  D /= k;

  V3 n;
  const bool planar = coplanar(D, &n);

  Eigen::Matrix<T, 3, 3> R = Eigen::Matrix<T, 3, 3>::Identity();
  if (planar && !flat) {
    // A normal whose third coordinate is at least 0 turns by at most 90 degrees, clear of the case
    // of opposite vectors, where the axis is undefined.
    if (n(2) < 0) n = -n;
    R = Eigen::Quaternion<T>::FromTwoVectors(n, V3::UnitZ()).toRotationMatrix();
    D = R * D;
  }
  for (int j = 0; j < 6; ++j) {
    const V3 ray = R * V3(u[2 * j], u[2 * j + 1], T(1));
    if (!(ray(2) != T(0))) return false;
    q[2 * j] = ray(0) / ray(2);
    q[2 * j + 1] = ray(1) / ray(2);
    s[j] = times[j];
    if (planar) D(2, j) = 0;
  }
  if (!planar)  // no rounding of the rays
    for (int j = 0; j < 12; ++j) q[j] = u[j];
  std::copy_n(D.data(), 18, Xn);
  frame.c = c;
  frame.k = k;
  frame.R = R;
  frame.planar = planar;
  return true;
}

template bool sceneFrameOfRays<double>(const double*, const double*, const double*,
                                       SceneFrame<double>&, double (&)[18], double (&)[12],
                                       double (&)[6]);

template <typename T>
bool sceneFrame(const T* X, const T* u, T r0, SceneFrame<T>& frame, T (&Xn)[18], T (&q)[12],
                T (&s)[6]) {
  T times[6];
  for (int j = 0; j < 6; ++j) times[j] = u[2 * j] - r0;
  return sceneFrameOfRays(X, u, times, frame, Xn, q, s);
}

template <typename T>
void toCallerFrame(const SceneFrame<T>& frame, T* v, T* w, T* C, T* t) {
  using V3 = Eigen::Matrix<T, 3, 1>;
  const auto back = [&](const T* a, T scale) -> V3 {
    return frame.R.transpose() * V3(a[0], a[1], a[2]) * scale;
  };
  const V3 vc = back(v, T(1)), wc = back(w, T(1));
  // In the centred frame C' and t'; the caller's X = X' + c.
  const V3 Yc = frame.c + vc.cross(frame.c);
  // Yc uses v already turned back. With v = w = 0 it is c, which leaves C = k R^T C' - c.
  const V3 Cc = back(C, frame.k) - Yc, tc = back(t, frame.k) - wc.cross(Yc);
  for (int i = 0; i < 3; ++i) v[i] = vc(i), w[i] = wc(i), C[i] = Cc(i), t[i] = tc(i);
}

template bool sceneFrame<double>(const double*, const double*, double, SceneFrame<double>&,
                                 double (&)[18], double (&)[12], double (&)[6]);
template void toCallerFrame<double>(const SceneFrame<double>&, double*, double*, double*,
                                    double*);

}  // namespace dorvak_internal
