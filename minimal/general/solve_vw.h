#pragma once
// solveVW: the real solutions of six reduced equations in (v1, v2, v3, w1, w2, w3) for points
// in general position.
//
// c: 60 values, equation after equation. Equation e (e = 0..5) reads
//   P_e + c[10e]v3w1 + c[10e+1]v3w2 + c[10e+2]v3w3 + c[10e+3]v1 + c[10e+4]v2 + c[10e+5]v3
//       + c[10e+6]w1 + c[10e+7]w2 + c[10e+8]w3 + c[10e+9] = 0,
// with P_e = v1w1, v1w2, v1w3, v2w1, v2w2, v2w3.
// The equations are solved in a projective chart of w, on a balanced action matrix formed in
// a fixed pivot order, and every solution is polished by Newton steps on the equations as
// given (minimal/newton.h): the read-out from the eigenvectors alone leaves the true root of
// 1.7 % of camera-model problems off by more than 1e-6 and of 8.8 % by more than 1e-8 (1.1 %
// and 5.7 % with searched pivots), the polished solutions none (bench/general_accuracy,
// 10,000 problems, seed 5: "chart, balance" against the default).
// Thread safety: no state; it reads c and the constant tables and writes only x, so calls may
// run at once.
#include "minimal/general/uv_pivot_schedule.h"
#include "minimal/refine_options.h"

namespace dorvak_internal {

// How solveVW conditions its eigenproblem and polishes its solutions. The defaults are what
// solveVW does; the others exist so that the measurements can show what each step buys.
struct VWSolveOptions {
  bool chart = true;     // solve in the projective chart of w (minimal/general/w_chart.h)
  bool balance = true;   // balance the action matrix before its eigen-decomposition
  // Newton steps on each solution (BlockEquations of minimal/newton.h on uvBlockTerms), the
  // fit measured by its relativeResidual. With refine.steps = 0 nothing is refined or dropped.
  RefineOptions refine = {2, 4, 1e-12, 1e-6};
  // Pivot threshold of the searching elimination (kPivotThreshold in
  // minimal/row_elimination.h).
  double pivotThreshold = 0.1;
  // The row elimination follows this fixed pivot order (minimal/pivot_schedule.h), and
  // searches its pivots where the order meets a pivot that is not finite or tiny, a multiplier
  // past 1e10 or an action matrix with an entry past 1e6; nullptr: it searches them always.
  const PivotSchedule* pivotSchedule = &uvSchedule;
};

}  // namespace dorvak_internal

// Root k is x[6k .. 6k+5] = (v1, v2, v3, w1, w2, w3). Returns the number of roots written (at
// most 20), or -1 when the elimination failed.
template <typename T>
int solveVW(const T* c, const dorvak_internal::VWSolveOptions& options, T (&x)[20 * 6]);
