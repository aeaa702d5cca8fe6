#include "minimal/planar/solve_vw_planar.h"

#include "minimal/planar/planar_quadrics.h"
#include "minimal/planar/projective_chart.h"
#include "minimal/planar/refine_planar_root.h"
#include "minimal/planar/solve_planar_w.h"
#include "minimal/planar/solve_three_quadrics.h"

template <typename T>
int solveVWPlanar(const T* c, std::vector<T>& v1, std::vector<T>& v2, std::vector<T>& v3,
                  std::vector<T>& w1, std::vector<T>& w2, std::vector<T>& w3) {
  // w is linear once v is known, so v is solved first, from three quadrics, in a chart where
  // none of their roots lies near infinity.
  T q[30], qz[30];
  planarQuadrics(c, q);
  toChart(q, qz);
  std::vector<T> z1, z2, z3;
  if (!solveThreeQuadrics(qz, z1, z2, z3)) return 0;

  for (std::size_t s = 0; s < z1.size(); ++s) {
    const T z[3] = {z1[s], z2[s], z3[s]};
    T x[6];
    if (!fromChart(z, x)) continue;
    solvePlanarW(c, x, x + 3);
    refinePlanarRoot(c, x);
    // For points exactly on a plane some roots of the quadrics lie at infinity; in floating
    // point they come out near |v| = 1e9 and fit none of the six equations.
    if (!(planarFit(c, x) <= T(1e-6))) continue;
    v1.push_back(x[0]);
    v2.push_back(x[1]);
    v3.push_back(x[2]);
    w1.push_back(x[3]);
    w2.push_back(x[4]);
    w3.push_back(x[5]);
  }
  return 1;
}

template int solveVWPlanar<double>(const double*, std::vector<double>&, std::vector<double>&,
                                   std::vector<double>&, std::vector<double>&,
                                   std::vector<double>&, std::vector<double>&);
