#include "minimal/general/solve_vw.h"

#include <complex>

#include "minimal/action_matrix_solver.h"
#include "minimal/elimination_template.h"
#include "minimal/general/uv_tables.h"
#include "minimal/general/vw_action_basis.h"

template <typename T>
int solveVW(const T* c, std::vector<T>& v1, std::vector<T>& v2, std::vector<T>& v3,
            std::vector<T>& w1, std::vector<T>& w2, std::vector<T>& w3) {
  DenseMatrix<T> templ;
  fillTemplate(uvTables, 66, c, uvRows, uvCols, templ);

  Eigen::SparseMatrix<T> A;
  DenseMatrix<T> B, X;
  splitTemplate(templ, vwBasisColumns, 20, A, B);
  templ.resize(0, 0);
  if (!reduceTemplate(A, B, X)) return 0;

  Eigen::Matrix<T, 20, 20> M;
  actionMatrix(X, vwTimesW1, M);
  Eigen::Matrix<std::complex<T>, 20, 20> V;
  if (!actionEigenvectors(M, V)) return 0;

  std::vector<T>* const lists[6] = {&v1, &v2, &v3, &w1, &w2, &w3};
  appendRealSolutions(V, vwReadOutRows, 6, lists);
  return 1;
}

template int solveVW<double>(const double*, std::vector<double>&, std::vector<double>&,
                             std::vector<double>&, std::vector<double>&, std::vector<double>&,
                             std::vector<double>&);
