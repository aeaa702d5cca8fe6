#include "dorvak/dorvak.h"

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
#include "pose/solve_rays.h"

namespace dorvak_internal {

namespace {

constexpr int kMaxCandidates = 20;  // what the caller's arrays of 60 hold

template <typename T>
bool finite(const T* a, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(a[i])) return false;
  return true;
}

// The count, with its reason in status (when given).
int reported(int count, DorvakStatus reason, DorvakStatus* status) {
  if (status) *status = count > 0 ? DorvakStatus::Ok : reason;
  return count;
}

// The candidates of the minimal solver that frame is for (Xn, q, s as sceneFrame fills them),
// mapped to the caller's frame, at out (room for 20); -1 when the reduction lacks the pivots
// its block needs or the solver fails.
template <typename T>
int routeCandidates(const SceneFrame<T>& frame, const T (&Xn)[18], const T (&q)[12],
                    const T (&s)[6], const VWSolveOptions& general, T (*out)[12]) {
  Eigen::Matrix<T, 12, 22> A, M;
  buildCorrespondenceSystemFromRays(Xn, q, s, A);
  // From here on M, the reduced system, serves twice: its coefficients feed the solver, and
  // backSubstitute reads C and t from it for each root.
  if (!reduceSystem(A, frame.planar, M)) return -1;

  T c[60], roots[20 * 6];
  coefficientBlock(M, frame.planar, c);
  int n;
  if (frame.planar) {
    T r[8 * 6];
    n = solveVWPlanar(c, planarRefineDefaults, r);
    // The clamp keeps the copy inside both arrays. A negative count copies nothing, and the min
    // below passes it on unchanged, so the caller still sees the failure.
    std::copy_n(r, 6 * std::clamp(n, 0, 8), roots);
    n = std::min(n, 8);
  } else {
    n = std::min(solveVW(c, general, roots), kMaxCandidates);
  }
  for (int i = 0; i < n; ++i) {
    T* x = out[i];
    for (int k = 0; k < 6; ++k) x[k] = roots[6 * i + k];
    // The solver's root holds v and w only; this fills C and t at x + 6 and x + 9. It must come
    // before toCallerFrame, which maps all four parts together.
    backSubstitute(M, roots + 6 * i, x + 6, x + 9);
    toCallerFrame(frame, x, x + 3, x + 6, x + 9);
  }
  return n;
}

// The driver on rays u and offsets times; r0, when given, is the calibrated call's reference
// (times = u1 - r0), whose polish forms the offsets in wide arithmetic.
template <typename T>
int solveOnRays(const T* X, const T* u, const T* times, const T* r0, const DriverOptions& options,
                T (&C)[60], T (&t)[60], T (&v)[60], T (&w)[60], DorvakStatus* status) {
  if (!X || !u || !times || !finite(X, 18) || !finite(u, 12) || !finite(times, 6) ||
      (r0 && !std::isfinite(*r0)))
    return reported(0, DorvakStatus::InvalidInput, status);
  SceneFrame<T> frame;
  frame.planarity = std::numeric_limits<T>::quiet_NaN();
  T Xn[18], q[12], s[6];
  const bool framed = sceneFrameOfRays(X, u, times, frame, Xn, q, s);
  const T ratio = frame.planarity;  // NaN where the frame failed before the test
  const PlanarityBand& band = options.bothRoutes;
  const bool inBand = ratio >= T(band.low) && ratio <= T(band.high);
  if (!framed && !inBand) return reported(0, DorvakStatus::DegeneratePoints, status);
  VWSolveOptions general = inBand ? options.generalInBand : options.general;
  // The fixed pivot order loses a few true roots of nearly planar scenes, whose blocks are
  // ill-conditioned: there the pivots are searched.
  if (ratio <= T(options.nearlyPlanar)) general.pivotSchedule = nullptr;

  // Room for both routes: 20 general and 8 planar candidates.
  T all[kMaxCandidates + 8][12], fits[kMaxCandidates + 8];
  const int first = framed ? routeCandidates(frame, Xn, q, s, general, all) : -1;
  int n = std::max(first, 0), second = -1;
  if (inBand) {
    SceneFrame<T> other;
    if (sceneFrameOfRays(X, u, times, other, Xn, q, s,
                         frame.planar ? Route::General : Route::Planar))
      second = routeCandidates(other, Xn, q, s, general, all + n);
    n += std::max(second, 0);
  }
  if (first < 0 && second < 0) return reported(0, DorvakStatus::DegeneratePoints, status);
  const RefineOptions& polish =
      ratio <= T(options.nearlyPlanar) ? options.nearlyPlanarPolish : options.polish;

  // Every candidate polished on the caller's own data; what is no root of it, or the same
  // root as an earlier candidate, is not returned.
  if (r0)
    polishPoses(X, u, *r0, polish, n, &all[0][0], fits);
  else
    polishPosesOnRays(X, u, times, polish, n, &all[0][0], fits);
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
  return reported(count, DorvakStatus::NoRealRoot, status);
}

}  // namespace

template <typename T>
int solvePose(const T* X, const T* u, T r0, const DriverOptions& options, T (&C)[60],
              T (&t)[60], T (&v)[60], T (&w)[60], DorvakStatus* status) {
  // u is read just below to form the offsets, so it is tested here; X waits for the test in
  // solveOnRays.
  if (!u) return reported(0, DorvakStatus::InvalidInput, status);
  T times[6];
  for (int k = 0; k < 6; ++k) times[k] = u[2 * k] - r0;
  return solveOnRays(X, u, times, &r0, options, C, t, v, w, status);
}

template <typename T>
int solvePose(const T* X, const T* u, T r0, const RefineOptions& polish, T (&C)[60], T (&t)[60],
              T (&v)[60], T (&w)[60], DorvakStatus* status) {
  DriverOptions options = kDriverDefaults;
  // Both polish settings are replaced, so the caller's choice holds whatever the planarity ratio
  // is.
  options.polish = options.nearlyPlanarPolish = polish;
  return solvePose(X, u, r0, options, C, t, v, w, status);
}

template <typename T>
int solveRays(const T* X, const T* q, const T* s, T (&C)[60], T (&t)[60], T (&v)[60],
              T (&w)[60], DorvakStatus* status) {
  // The null r0 makes solveOnRays polish with the given offsets, as there is no reference to form
  // them from.
  return solveOnRays<T>(X, q, s, nullptr, kDriverDefaults, C, t, v, w, status);
}

template int solveRays<double>(const double*, const double*, const double*, double (&)[60],
                               double (&)[60], double (&)[60], double (&)[60], DorvakStatus*);
template int solvePose<double>(const double*, const double*, double, const RefineOptions&,
                               double (&)[60], double (&)[60], double (&)[60], double (&)[60],
                               DorvakStatus*);
template int solvePose<double>(const double*, const double*, double, const DriverOptions&,
                               double (&)[60], double (&)[60], double (&)[60], double (&)[60],
                               DorvakStatus*);

}  // namespace dorvak_internal

template <typename T>
int dorvak(const T* X, const T* u, T r0, T (&C)[60], T (&t)[60], T (&v)[60], T (&w)[60]) {
  return dorvak_internal::solvePose(X, u, r0, dorvak_internal::kDriverDefaults, C, t, v, w);
}

template int dorvak<double>(const double*, const double*, double, double (&)[60],
                            double (&)[60], double (&)[60], double (&)[60]);

int dorvak(const double* X, const double* u, double r0, double (&C)[60], double (&t)[60],
           double (&v)[60], double (&w)[60]) {
  // The explicit <double> picks the template. A plain call would prefer this non-template overload
  // and recurse without end.
  return dorvak<double>(X, u, r0, C, t, v, w);
}

DorvakCandidates dorvak_internal::candidatesOf(int n, DorvakStatus status, const double* C,
                                               const double* t, const double* v,
                                               const double* w) {
  DorvakCandidates result;
  result.status = status;
  result.ok = status == DorvakStatus::Ok;
  // n must not be negative, as the cast would turn it into a huge size. solvePose returns 0 or
  // more.
  result.candidates.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 3; ++i) {
      DorvakCandidate& c = result.candidates[static_cast<std::size_t>(k)];
      c.v[i] = v[3 * k + i];
      c.w[i] = w[3 * k + i];
      c.C[i] = C[3 * k + i];
      c.t[i] = t[3 * k + i];
    }
  return result;
}

DorvakCandidates dorvakSolve(const double* X, const double* u, double r0) {
  double C[60], t[60], v[60], w[60];
  // Needs no initial value: every return path of solvePose sets it through reported.
  DorvakStatus status;
  const int n = dorvak_internal::solvePose(X, u, r0, dorvak_internal::kDriverDefaults, C, t, v, w,
                                           &status);
  // Only the first n triples of the arrays have been written, and candidatesOf reads no further.
  return dorvak_internal::candidatesOf(n, status, C, t, v, w);
}
