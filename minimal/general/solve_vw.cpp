#include "minimal/general/solve_vw.h"

#include "minimal/action_matrix_solver.h"
#include "minimal/general/uv_tables.h"
#include "minimal/general/w_chart.h"
#include "minimal/newton.h"
#include "minimal/pivot_schedule.h"
#include "minimal/refine_root.h"
#include "minimal/row_elimination.h"

using namespace dorvak_internal;

template <typename T>
int solveVW(const T* c, const VWSolveOptions& options, T (&roots)[20 * 6]) {
  T cy[60];
  const bool chart = options.chart && toWChart(c, cy);
  const T* block = chart ? cy : c;

  Eigen::Matrix<T, 20, 20> M;
  const bool fixed = options.pivotSchedule &&
                     scheduledActionMatrix<uvTemplate, uvSchedulePool>(block, *options.pivotSchedule, M);
  if (!fixed && !templateActionMatrix<uvTemplate>(block, M, T(options.pivotThreshold))) return -1;
  T found[20 * 6];
  const int n = realActionRoots(M, options.balance, uvReadOut, 6, found);
  if (n < 0) return -1;

  const RefineOptions& r = options.refine;
  const BlockEquations<T, 10> equations(c, uvBlockTerms);
  const auto step = [&equations](T* y) { return equations.step(y); };
  const auto fit = [&equations](const T* y) { return equations.fit(y); };
  int count = 0;
  for (int s = 0; s < n && count < 20; ++s) {
    T x[6];
    for (int i = 0; i < 6; ++i) x[i] = found[6 * s + i];
    // A root at infinity in w has no place in the lists.
    if (chart && !fromWChart(x + 3, x + 3)) continue;
    // Roots far out in v or w can need a few more steps before they fit; what still does not
    // fit the six equations is no solution of them.
    if (!refineRoot(r, step, fit, x)) continue;
    for (int i = 0; i < 6; ++i) roots[6 * count + i] = x[i];
    ++count;
  }
  return count;
}

template int solveVW<double>(const double*, const VWSolveOptions&, double (&)[20 * 6]);
