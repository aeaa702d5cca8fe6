#include "minimal/planar/solve_three_quadrics.h"

#include "minimal/action_matrix_solver.h"
#include "minimal/planar/pv_tables.h"
#include "minimal/row_elimination.h"

namespace dorvak_internal {

template <typename T>
int solveThreeQuadrics(const T* qz, T (&z)[8 * 3]) {
  Eigen::Matrix<T, 8, 8> M;
  // A pool of all 26 rows cannot overflow.
  if (!templateActionMatrix<pvTemplate, pvRows>(qz, M)) return -1;
  return realActionRoots(M, false, pvReadOut, 3, z);
}

template <typename T>
int solveThreeQuadrics(const T* qz, std::vector<T>& z1, std::vector<T>& z2, std::vector<T>& z3) {
  T z[8 * 3];
  const int n = solveThreeQuadrics(qz, z);
  if (n < 0) return 0;
  for (int s = 0; s < n; ++s) {
    z1.push_back(z[3 * s]);
    z2.push_back(z[3 * s + 1]);
    z3.push_back(z[3 * s + 2]);
  }
  return 1;
}

template int solveThreeQuadrics<double>(const double*, double (&)[8 * 3]);
template int solveThreeQuadrics<double>(const double*, std::vector<double>&,
                                        std::vector<double>&, std::vector<double>&);

}  // namespace dorvak_internal
