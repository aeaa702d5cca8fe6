#include "pose/dorvak.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>

#include "minimal/general/solve_vw.h"
#include "minimal/planar/solve_vw_planar.h"
#include "pose/correspondence_system.h"
#include "pose/distinct_roots.h"
#include "pose/driver_solver_options.h"
#include "pose/polish_pose.h"
#include "pose/reduced_system.h"
#include "pose/scene_frame.h"

namespace dorvak_internal {

namespace {

constexpr int kMaxCandidates = 20;  // what the caller's arrays of 60 hold

// The candidates of the minimal solver that frame is for (Xn, q, s as sceneFrame fills them),
// mapped to the caller's frame, at out (room for 20).
template <typename T>
int routeCandidates(const SceneFrame<T>& frame, const T (&Xn)[18], const T (&q)[12],
                    const T (&s)[6], const VWSolveOptions& general, T (*out)[12]) {
  Eigen::Matrix<T, 12, 22> A, M;
  buildCorrespondenceSystemFromRays(Xn, q, s, A);
  if (!reduceSystem(A, frame.planar, M)) return 0;

  T c[60], roots[20 * 6];
  coefficientBlock(M, frame.planar, c);
  int n;
  if (frame.planar) {
    T r[8 * 6];
    n = std::clamp(solveVWPlanar(c, planarRefineDefaults, r), 0, 8);
    std::copy_n(r, 6 * n, roots);
  } else {
    n = std::clamp(solveVW(c, general, roots), 0, kMaxCandidates);
  }
  for (int i = 0; i < n; ++i) {
    T* x = out[i];
    for (int k = 0; k < 6; ++k) x[k] = roots[6 * i + k];
    backSubstitute(M, roots + 6 * i, x + 6, x + 9);
    toCallerFrame(frame, x, x + 3, x + 6, x + 9);
  }
  return n;
}

}  // namespace

template <typename T>
int solvePose(const T* X, const T* u, T r0, const DriverOptions& options, T (&C)[60],
              T (&t)[60], T (&v)[60], T (&w)[60]) {
  SceneFrame<T> frame;
  frame.planarity = std::numeric_limits<T>::quiet_NaN();
  T Xn[18], q[12], s[6];
  const bool framed = sceneFrame(X, u, r0, frame, Xn, q, s);
  const T ratio = frame.planarity;  // NaN where the frame failed before the test
  const PlanarityBand& band = options.bothRoutes;
  const bool inBand = ratio >= T(band.low) && ratio <= T(band.high);
  const VWSolveOptions& general = inBand ? options.generalInBand : options.general;

  // Room for both routes: 20 general and 8 planar candidates.
  T all[kMaxCandidates + 8][12], fits[kMaxCandidates + 8];
  int n = framed ? routeCandidates(frame, Xn, q, s, general, all) : 0;
  if (inBand) {
    SceneFrame<T> other;
    if (sceneFrame(X, u, r0, other, Xn, q, s, frame.planar ? Route::General : Route::Planar))
      n += routeCandidates(other, Xn, q, s, general, all + n);
  }
  const RefineOptions& polish =
      ratio <= T(options.nearlyPlanar) ? options.nearlyPlanarPolish : options.polish;

  // Every candidate polished on the caller's own data; what is no root of it, or the same
  // root as an earlier candidate, is not returned.
  polishPoses(X, u, r0, polish, n, &all[0][0], fits);
  T kept[kMaxCandidates][12], fit[kMaxCandidates];
  const int count =
      keepDistinctRoots(all, fits, n, T(polish.fitTolerance), kMaxCandidates, kept, fit);
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) {
      v[3 * i + k] = kept[i][k];
      w[3 * i + k] = kept[i][3 + k];
      C[3 * i + k] = kept[i][6 + k];
      t[3 * i + k] = kept[i][9 + k];
    }
  return count;
}

template <typename T>
int solvePose(const T* X, const T* u, T r0, const RefineOptions& polish, T (&C)[60], T (&t)[60],
              T (&v)[60], T (&w)[60]) {
  DriverOptions options = kDriverDefaults;
  options.polish = options.nearlyPlanarPolish = polish;
  return solvePose(X, u, r0, options, C, t, v, w);
}

template int solvePose<double>(const double*, const double*, double, const RefineOptions&,
                               double (&)[60], double (&)[60], double (&)[60], double (&)[60]);
template int solvePose<double>(const double*, const double*, double, const DriverOptions&,
                               double (&)[60], double (&)[60], double (&)[60], double (&)[60]);

}  // namespace dorvak_internal

template <typename T>
int dorvak(const T* X, const T* u, T r0, T (&C)[60], T (&t)[60], T (&v)[60], T (&w)[60]) {
  return dorvak_internal::solvePose(X, u, r0, dorvak_internal::kDriverDefaults, C, t, v, w);
}

template int dorvak<double>(const double*, const double*, double, double (&)[60],
                            double (&)[60], double (&)[60], double (&)[60]);
