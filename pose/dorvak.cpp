#include "pose/dorvak.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <list>

#include "minimal/general/solve_vw.h"
#include "minimal/planar/solve_vw_planar.h"
#include "pose/col_echelon_form.h"
#include "pose/correspondence_system.h"

namespace {

template <typename T>
using Vec3 = Eigen::Matrix<T, 3, 1>;

// Reduces the correspondence system, solves for (v, w) and back-substitutes (C, t).
// Candidates are written in the frame of X; the caller maps them back if it rotated.
template <typename T>
int solveSystem(const Eigen::Matrix<T, 12, 22>& system, bool planar, T (&C)[60], T (&t)[60],
                T (&v)[60], T (&w)[60]) {
  Eigen::Matrix<T, 22, 12> reduced = system.transpose();
  std::list<int> pivots;
  colEchelonForm(reduced, pivots);
  const Eigen::Matrix<T, 12, 22> M = reduced.transpose();

  T roots[20 * 6];
  int n;
  if (planar) {
    T c[48];
    for (int e = 0; e < 6; ++e)
      for (int j = 0; j < 8; ++j) c[8 * e + j] = M(6 + e, 14 + j);
    T r[8 * 6];
    n = solveVWPlanar(c, planarRefineDefaults, r);
    std::copy_n(r, 6 * std::max(n, 0), roots);
  } else {
    T c[60];
    for (int e = 0; e < 6; ++e)
      for (int j = 0; j < 10; ++j) c[10 * e + j] = M(6 + e, 12 + j);
    n = solveVW(c, VWSolveOptions(), roots);
  }
  n = std::max(n, 0);

  // Reduced rows 0-5 read (C, t)_i + B(i, :) m = 0 over the 16 monomials m of columns 6-21.
  const Eigen::Matrix<T, 6, 16> B = M.template block<6, 16>(0, 6);
  for (int i = 0; i < n; ++i) {
    const T* x = roots + 6 * i;
    const T a1 = x[0], a2 = x[1], a3 = x[2], b1 = x[3], b2 = x[4], b3 = x[5];
    Eigen::Matrix<T, 16, 1> m;
    m << a1 * b1, a1 * b2, a1 * b3, a2 * b1, a2 * b2, a2 * b3, a3 * b1, a3 * b2, a3 * b3, a1, a2,
        a3, b1, b2, b3, T(1);
    const Eigen::Matrix<T, 6, 1> y = (-B) * m;
    for (int k = 0; k < 3; ++k) {
      C[3 * i + k] = y(k);
      t[3 * i + k] = y(3 + k);
    }
    v[3 * i] = a1, v[3 * i + 1] = a2, v[3 * i + 2] = a3;
    w[3 * i] = b1, w[3 * i + 1] = b2, w[3 * i + 2] = b3;
  }
  return n;
}

}  // namespace

template <typename T>
int dorvak(const T* X, const T* u, T r0, T (&C)[60], T (&t)[60], T (&v)[60], T (&w)[60]) {
  Eigen::Matrix<T, 4, 6> H;
  for (int k = 0; k < 6; ++k) H.col(k) << X[3 * k], X[3 * k + 1], X[3 * k + 2], T(1);
  const Eigen::JacobiSVD<Eigen::Matrix<T, 4, 6>> svd(H, Eigen::ComputeFullU);
  const auto& sigma = svd.singularValues();
  // A non-finite coordinate makes the decomposition refuse the matrix and leave its values
  // unset; such a scene is not planar, as any comparison with NaN would have it.
  const bool planar = svd.info() == Eigen::Success && T(1e-8) * sigma(0) > sigma(3);

  bool flat = true;  // all points on one plane X3 = h, exactly
  for (int k = 1; k < 6; ++k) flat = flat && X[3 * k + 2] == X[2];

  Eigen::Matrix<T, 12, 22> system;
  if (!planar || flat) {
    buildCorrespondenceSystem(X, u, r0, system);
    return solveSystem(system, planar, C, t, v, w);
  }

  // Another plane: the model is equivariant under a rotation R0 of world and camera frame
  // together, so solve with the plane turned onto X3 = const and turn the candidates back.
  Vec3<T> n = svd.matrixU().col(3).template head<3>();
  if (n(2) < 0) n = -n;
  const Eigen::Matrix<T, 3, 3> R0 =
      Eigen::Quaternion<T>::FromTwoVectors(n, Vec3<T>::UnitZ()).toRotationMatrix();
  T Xr[18], q[12], s[6];
  for (int k = 0; k < 6; ++k) {
    const Vec3<T> x = R0 * Vec3<T>(X[3 * k], X[3 * k + 1], X[3 * k + 2]);
    const Vec3<T> ray = R0 * Vec3<T>(u[2 * k], u[2 * k + 1], T(1));
    // A ray parallel to the plane cannot come from a camera off the plane.
    if (!(ray(2) != T(0))) return 0;
    for (int i = 0; i < 3; ++i) Xr[3 * k + i] = x(i);
    q[2 * k] = ray(0) / ray(2);
    q[2 * k + 1] = ray(1) / ray(2);
    s[k] = u[2 * k] - r0;
  }
  buildCorrespondenceSystemFromRays(Xr, q, s, system);
  T Cr[60], tr[60], vr[60], wr[60];
  const int count = solveSystem(system, true, Cr, tr, vr, wr);
  for (int i = 0; i < count; ++i) {
    const auto back = [&](const T(&from)[60], T(&to)[60]) {
      const Vec3<T> x = R0.transpose() * Vec3<T>(from[3 * i], from[3 * i + 1], from[3 * i + 2]);
      for (int k = 0; k < 3; ++k) to[3 * i + k] = x(k);
    };
    back(Cr, C), back(tr, t), back(vr, v), back(wr, w);
  }
  return count;
}

template int dorvak<double>(const double*, const double*, double, double (&)[60],
                            double (&)[60], double (&)[60], double (&)[60]);
