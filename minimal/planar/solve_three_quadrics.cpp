/*
 * Reduces the template filled from the quadrics to an 8x8 action matrix and reads the real roots
 * from it without balancing; either stage can fail with a negative result.
 */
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

template int solveThreeQuadrics<double>(const double*, double (&)[8 * 3]);

}  // namespace dorvak_internal
