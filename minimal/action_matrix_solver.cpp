#include "minimal/action_matrix_solver.h"

#include <Eigen/Eigenvalues>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseLU>

#include <cmath>
#include <limits>

#include "minimal/elimination_template.h"

template <typename T>
void splitTemplate(const DenseMatrix<T>& templ, const int* basis, int count,
                   Eigen::SparseMatrix<T>& A, DenseMatrix<T>& B) {
  const int rows = static_cast<int>(templ.rows()), cols = static_cast<int>(templ.cols());
  DenseMatrix<T> dense(rows, cols - count);
  B.resize(rows, count);
  int next = 0;
  for (int col = 0; col < cols; ++col) {
    if (next < count && col == basis[next]) {
      B.col(next) = templ.col(col);
      ++next;
    } else {
      dense.col(col - next) = templ.col(col);
    }
  }
  // Reference 0: only exact zeros are left out (NaN stays).
  A = dense.sparseView(T(0), T(1e-12));
  A.makeCompressed();
}

template <typename T>
bool reduceTemplate(const Eigen::SparseMatrix<T>& A, const DenseMatrix<T>& B, DenseMatrix<T>& X) {
  // SparseLU never returns on a matrix without a single entry (its storage estimate is 0 and
  // cannot grow); such a matrix is singular anyway.
  if (A.nonZeros() == 0) return false;
  Eigen::SparseLU<Eigen::SparseMatrix<T>, Eigen::COLAMDOrdering<int>> lu;
  lu.analyzePattern(A);
  lu.factorize(A);
  if (lu.info() != Eigen::Success) return false;
  X = lu.solve(B);
  return true;
}

template <typename T, int N>
void actionMatrix(const DenseMatrix<T>& X, const ActionRow* rows, Eigen::Matrix<T, N, N>& M) {
  M.setZero();
  for (int k = 0; k < N; ++k) {
    if (rows[k].unit) {
      M(k, rows[k].index) = T(1);
    } else {
      for (int j = 0; j < N; ++j) M(k, j) = -X(rows[k].index, N - 1 - j);
    }
  }
}

template <typename T, int N>
bool sparseActionMatrix(const TemplateDescriptor& d, const T* c, Eigen::Matrix<T, N, N>& M) {
  DenseMatrix<T> templ;
  fillTemplate(d.tables, d.tableCount, c, d.rows, d.cols, templ);
  Eigen::SparseMatrix<T> A;
  DenseMatrix<T> B, X;
  splitTemplate(templ, d.basisColumns, N, A, B);
  templ.resize(0, 0);
  if (!reduceTemplate(A, B, X)) return false;
  actionMatrix(X, d.actions, M);
  return true;
}

template <typename T, int N>
void balanceMatrix(Eigen::Matrix<T, N, N>& M, Eigen::Matrix<T, N, 1>& d) {
  d.setOnes();
  // The usual sweep of radix-2 scalings (each one exact), stopped when no scaling lowers a
  // row-plus-column norm by 5 % any more.
  for (int sweep = 0; sweep < 100; ++sweep) {
    bool done = true;
    for (int i = 0; i < N; ++i) {
      T c(0), r(0);
      for (int j = 0; j < N; ++j) {
        if (j == i) continue;
        c += std::abs(M(j, i));
        r += std::abs(M(i, j));
      }
      if (!(c > T(0) && r > T(0) && std::isfinite(c) && std::isfinite(r))) continue;
      const T s = c + r;
      T f(1), g = r / T(2);
      while (c < g) {
        f *= T(2);
        c *= T(4);
        g /= T(4);
      }
      g = r * T(2);
      while (c >= g) {
        f /= T(2);
        c /= T(4);
        g *= T(4);
      }
      if ((c + r) / f < T(0.95) * s) {
        done = false;
        d(i) *= f;
        M.row(i) /= f;
        M.col(i) *= f;
      }
    }
    if (done) break;
  }
}

template <typename T, int N>
bool actionEigenvectors(const Eigen::Matrix<T, N, N>& M,
                        Eigen::Matrix<std::complex<T>, N, N>& V, bool balance) {
  Eigen::Matrix<T, N, N> B = M;
  Eigen::Matrix<T, N, 1> d = Eigen::Matrix<T, N, 1>::Ones();
  if (balance) balanceMatrix(B, d);
  Eigen::EigenSolver<Eigen::Matrix<T, N, N>> es;
  es.compute(B, true);
  if (es.info() != Eigen::Success) return false;
  V = es.eigenvectors();
  for (int i = 0; i < N; ++i) V.row(i) *= d(i);  // real factors: zero imaginary parts stay 0
  return true;
}

namespace {

// Inverse iteration on the upper Hessenberg H for the eigenvalue lambda: LU with partial
// pivoting of H - lambda I (only adjacent rows can swap), one solve U y = 1, then one full
// solve with y normalised. z receives the eigenvector of H.
template <typename T, int N>
void hessenbergEigenvector(const Eigen::Matrix<T, N, N>& H, T lambda, T tiny,
                           Eigen::Matrix<T, N, 1>& z) {
  Eigen::Matrix<T, N, N> U = H;
  for (int i = 0; i < N; ++i) U(i, i) -= lambda;
  T l[N];
  bool swapped[N];
  for (int j = 0; j < N; ++j) {
    swapped[j] = false;
    l[j] = T(0);
    if (j + 1 < N) {
      if (std::abs(U(j + 1, j)) > std::abs(U(j, j))) {
        U.row(j).swap(U.row(j + 1));
        swapped[j] = true;
      }
    }
    if (U(j, j) == T(0)) U(j, j) = tiny;
    if (j + 1 < N) {
      l[j] = U(j + 1, j) / U(j, j);
      U(j + 1, j) = T(0);
      for (int k = j + 1; k < N; ++k) U(j + 1, k) -= l[j] * U(j, k);
    }
  }
  const auto upper = U.template triangularView<Eigen::Upper>();
  z.setOnes();
  upper.solveInPlace(z);
  z /= z.template lpNorm<Eigen::Infinity>();
  for (int j = 0; j + 1 < N; ++j) {
    if (swapped[j]) std::swap(z(j), z(j + 1));
    z(j + 1) -= l[j] * z(j);
  }
  upper.solveInPlace(z);
}

}  // namespace

template <typename T, int N>
int realActionRoots(const Eigen::Matrix<T, N, N>& M, bool balance, const int* rows, int count,
                    T* out) {
  using Mat = Eigen::Matrix<T, N, N>;
  Mat B = M;
  Eigen::Matrix<T, N, 1> d = Eigen::Matrix<T, N, 1>::Ones();
  if (balance) balanceMatrix(B, d);
  const Eigen::HessenbergDecomposition<Mat> hessenberg(B);
  const Mat H = hessenberg.matrixH();
  const Mat Q = hessenberg.matrixQ();
  Eigen::RealSchur<Mat> schur;
  schur.computeFromHessenberg(H, Q, false);
  if (schur.info() != Eigen::Success) return -1;
  const Mat& S = schur.matrixT();
  const T tiny = std::numeric_limits<T>::epsilon() * H.cwiseAbs().maxCoeff();

  int found = 0;
  for (int i = 0; i < N; ++i) {
    if (i + 1 < N && S(i + 1, i) != T(0)) {  // a pair of complex eigenvalues
      ++i;
      continue;
    }
    Eigen::Matrix<T, N, 1> z;
    hessenbergEigenvector(H, S(i, i), tiny, z);
    // Only the components read are mapped back, x = D Q z.
    const T one = d(0) * Q.row(0).dot(z);
    T* root = out + count * found;
    bool finite = true;
    for (int k = 0; k < count; ++k) {
      root[k] = d(rows[k]) * Q.row(rows[k]).dot(z) / one;
      finite = finite && std::isfinite(root[k]);
    }
    if (finite) ++found;
  }
  return found;
}

template <typename T, int N>
int appendRealSolutions(const Eigen::Matrix<std::complex<T>, N, N>& V, const int* rows, int count,
                        std::vector<T>* const* lists) {
  int appended = 0;
  for (int s = 0; s < N; ++s) {
    const std::complex<T> one = V(0, s);
    if (!(std::imag(V(rows[0], s) / one) == T(0))) continue;
    for (int i = 0; i < count; ++i) lists[i]->push_back(std::real(V(rows[i], s) / one));
    ++appended;
  }
  return appended;
}

template void splitTemplate<double>(const Eigen::MatrixXd&, const int*, int,
                                    Eigen::SparseMatrix<double>&, Eigen::MatrixXd&);
template bool reduceTemplate<double>(const Eigen::SparseMatrix<double>&, const Eigen::MatrixXd&,
                                     Eigen::MatrixXd&);

// The action-matrix sizes in use: 20 (general), 8 (planar).
#define DORVAK_ACTION_SIZE(N)                                                                 \
  template void actionMatrix<double, N>(const Eigen::MatrixXd&, const ActionRow*,               \
                                        Eigen::Matrix<double, N, N>&);                         \
  template bool sparseActionMatrix<double, N>(const TemplateDescriptor&, const double*,         \
                                              Eigen::Matrix<double, N, N>&);                   \
  template int realActionRoots<double, N>(const Eigen::Matrix<double, N, N>&, bool, const int*, \
                                          int, double*);                                       \
  template bool actionEigenvectors<double, N>(const Eigen::Matrix<double, N, N>&,              \
                                              Eigen::Matrix<std::complex<double>, N, N>&, bool); \
  template void balanceMatrix<double, N>(Eigen::Matrix<double, N, N>&,                         \
                                         Eigen::Matrix<double, N, 1>&);                        \
  template int appendRealSolutions<double, N>(const Eigen::Matrix<std::complex<double>, N, N>&, \
                                              const int*, int, std::vector<double>* const*);
DORVAK_ACTION_SIZE(20)
DORVAK_ACTION_SIZE(8)
#undef DORVAK_ACTION_SIZE
