#pragma once
// The options of the driver (pose/dorvak.cpp): kGeneralInDriver, those it runs the general
// minimal solver with, here so that a test reproducing the driver's solver roots takes the
// same ones, and what it does with planar and nearly planar scenes.
//
// One Newton step, and more only where a root does not fit its block yet; where the pivots
// are searched (nearly planar scenes, and blocks the fixed order gives up on), a threshold
// of 0.03, which leaves the row elimination sparser pivots (about 10 % less time there). The
// final polish does the rest on the caller's data: a second step on every root, or the default
// threshold of 0.1, bought nothing there (medians, shares and candidates of bench/dorvak_eval
// unchanged, backward errors at rounding level).
#include <limits>

#include "minimal/general/solve_vw.h"
#include "pose/polish_pose.h"

namespace dorvak_internal {

inline const VWSolveOptions kGeneralInDriver = [] {
  VWSolveOptions o;
  o.refine.steps = 1;
  o.pivotThreshold = 0.03;
  return o;
}();

// What the driver does around the planarity threshold (scene_frame.h). Near it neither
// minimal solver is sure to find the truth: the general one is ill-conditioned there (its
// row elimination gives up on many blocks), and the planar one solves the points projected
// on their plane, whose roots can lie far from those of the caller's points. In the band
// both run, and everything any of them finds is polished on the caller's data.
struct PlanarityBand {
  double low, high;
};

// Measured on nearly planar scenes (points off a plane by tau of their spread), truth found
// per half decade of the ratio with the other options below: the planar route alone reaches
// 99.6 % up to 3e-10 and falls to 98.6 % at 1e-8 and 72 % at 1e-5; the general route alone
// 49 % at 1e-10, 90 % at 1e-8, 99.5 % from 1e-6; either of them at least 99.5 % everywhere.
inline constexpr PlanarityBand kBothRoutes = {1e-10, 1e-5};

// The general solver in the band keeps every root, however poorly it fits its block: there
// the block is ill-conditioned, and the polish on the caller's data decides.
inline const VWSolveOptions kGeneralInBand = [] {
  VWSolveOptions o = kGeneralInDriver;
  o.refine.fitTolerance = std::numeric_limits<double>::infinity();
  return o;
}();

// The polish of planar and nearly planar scenes (ratio at most kNearlyPlanar): their roots
// are ill-conditioned and settle in up to 7 steps; a candidate still above 1e-13 is dropped.
// With the 1e-9 of polishDefaults, candidates that the polish cannot move onto a root of the
// caller's data came through: roots of the points projected on their plane (a backward error
// near tau), and far-out general roots up to ratios of 1e-4.
inline constexpr RefineOptions kNearlyPlanarPolish = {1, 6, 1e-15, 1e-13};
inline constexpr double kNearlyPlanar = 1e-2;

struct DriverOptions {
  RefineOptions polish = polishDefaults;  // scenes of a ratio above nearlyPlanar
  RefineOptions nearlyPlanarPolish = kNearlyPlanarPolish;
  double nearlyPlanar = kNearlyPlanar;  // and at most this ratio, the pivots are searched
  PlanarityBand bothRoutes = kBothRoutes;
  VWSolveOptions general = kGeneralInDriver;
  VWSolveOptions generalInBand = kGeneralInBand;
};

inline const DriverOptions kDriverDefaults{};  // what dorvak does

// dorvak (dorvak.h) with other options.
template <typename T>
int solvePose(const T* X, const T* u, T r0, const DriverOptions& options, T (&C)[60],
              T (&t)[60], T (&v)[60], T (&w)[60], DorvakStatus* status = nullptr);

}  // namespace dorvak_internal
