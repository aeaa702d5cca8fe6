#include "minimal/planar/solve_three_quadrics.h"

#include "minimal/action_matrix_solver.h"
#include "minimal/elimination_template.h"
#include "minimal/planar/pv_action_basis.h"
#include "minimal/planar/pv_tables.h"

template <typename T>
int solveThreeQuadrics(const T* qz, std::vector<T>& z1, std::vector<T>& z2, std::vector<T>& z3) {
  DenseMatrix<T> templ;
  fillTemplate(pvTables, 30, qz, pvRows, pvCols, templ);

  Eigen::SparseMatrix<T> A;
  DenseMatrix<T> B, X;
  splitTemplate(templ, pvBasisColumns, 8, A, B);
  if (!reduceTemplate(A, B, X)) return 0;

  Eigen::Matrix<T, 8, 8> M;
  actionMatrix(X, pvTimesZ3, M);
  Eigen::Matrix<std::complex<T>, 8, 8> V;
  if (!actionEigenvectors(M, V)) return 0;

  std::vector<T>* lists[3] = {&z1, &z2, &z3};
  appendRealSolutions(V, pvReadOutRows, 3, lists);
  return 1;
}

template int solveThreeQuadrics<double>(const double*, std::vector<double>&,
                                        std::vector<double>&, std::vector<double>&);
