#include "minimal/planar/solve_three_quadrics.h"

#include "minimal/action_matrix_solver.h"
#include "minimal/elimination_template.h"
#include "minimal/planar/pv_tables.h"

namespace {

// Template columns of the basis z3^3, z1z3, z2z3, z3^2, z1, z2, z3, 1.
constexpr int kBasis[8] = {23, 27, 28, 29, 30, 31, 32, 33};

// Action basis x_k = basis column 7 - k: 1, z3, z2, z1, z3^2, z2z3, z1z3, z3^3. Multiplying by
// z3 gives x_1, x_4, x_5, x_6, x_7, then z2z3^2, z1z3^2, z3^4 in columns 22, 21, 13 of A
// (template columns below the first basis column keep their index).
constexpr ActionRow kActionRows[8] = {{true, 1},   {true, 4},   {true, 5},   {true, 6},
                                      {true, 7},   {false, 22}, {false, 21}, {false, 13}};

// Eigenvector rows of z1, z2, z3.
constexpr int kReadOut[3] = {3, 2, 1};

}  // namespace

template <typename T>
int solveThreeQuadrics(const T* qz, std::vector<T>& z1, std::vector<T>& z2, std::vector<T>& z3) {
  DenseMatrix<T> templ;
  fillTemplate(pvTables, 30, qz, pvRows, pvCols, templ);

  Eigen::SparseMatrix<T> A;
  DenseMatrix<T> B, X;
  splitTemplate(templ, kBasis, 8, A, B);
  if (!reduceTemplate(A, B, X)) return 0;

  Eigen::Matrix<T, 8, 8> M;
  actionMatrix(X, kActionRows, M);
  Eigen::Matrix<std::complex<T>, 8, 8> V;
  if (!actionEigenvectors(M, V)) return 0;

  std::vector<T>* lists[3] = {&z1, &z2, &z3};
  appendRealSolutions(V, kReadOut, 3, lists);
  return 1;
}

template int solveThreeQuadrics<double>(const double*, std::vector<double>&,
                                        std::vector<double>&, std::vector<double>&);
