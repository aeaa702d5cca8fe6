#pragma once
// RefineOptions: how a solution is polished by Newton steps and when it is given up. One
// policy for both minimal solvers and for the driver's final polish; each user names its
// defaults next to its entry point (VWSolveOptions in solve_vw.h, planarRefineDefaults in
// solve_vw_planar.h, polishDefaults in pose/polish_pose.h, where the fit is the backward
// error in the caller's correspondences).
//
// A step is kept only when it is finite and lowers the residual norm; otherwise the solution
// stays bit for bit.

namespace dorvak_internal {

struct RefineOptions {
  int steps = 2;               // Newton steps on every solution
  int extraSteps = 4;          // further steps while the relative residual exceeds goodFit
  double goodFit = 1e-12;
  double fitTolerance = 1e-6;  // a solution whose residual still exceeds this is dropped;
                               // infinity keeps every solution
};

}  // namespace dorvak_internal
