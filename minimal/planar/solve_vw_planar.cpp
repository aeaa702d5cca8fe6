#include "minimal/planar/solve_vw_planar.h"

#include "minimal/planar/planar_quadrics.h"
#include "minimal/planar/projective_chart.h"
#include "minimal/planar/solve_planar_w.h"
#include "minimal/planar/solve_three_quadrics.h"
#include "minimal/newton.h"
#include "minimal/refine_root.h"

using namespace dorvak_internal;

template <typename T>
int solveVWPlanar(const T* c, const RefineOptions& r, T (&roots)[8 * 6]) {
  // w is linear once v is known, so v is solved first, from three quadrics, in a chart where
  // none of their roots lies near infinity.
  T q[30], qz[30];
  planarQuadrics(c, q);
  toChart(q, qz);
  T z[8 * 3];
  const int n = solveThreeQuadrics(qz, z);
  if (n < 0) return -1;

  const BlockEquations<T, 8> equations(c, planarBlockTerms);
  const auto step = [&equations](T* y) { return equations.step(y); };
  const auto fit = [&equations](const T* y) { return equations.fit(y); };
  int count = 0;
  for (int s = 0; s < n && count < 8; ++s) {
    T x[6];
    if (!fromChart(z + 3 * s, x)) continue;
    solvePlanarW(c, x, x + 3);
    // For points exactly on a plane some roots of the quadrics lie at infinity; in floating
    // point they come out near |v| = 1e9 and fit none of the six equations.
    if (!refineRoot(r, step, fit, x)) continue;
    for (int i = 0; i < 6; ++i) roots[6 * count + i] = x[i];
    ++count;
  }
  return count;
}

template int solveVWPlanar<double>(const double*, const RefineOptions&, double (&)[8 * 6]);
