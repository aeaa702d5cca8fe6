#include "minimal/action_matrix_solver.h"

#include <Eigen/Eigenvalues>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <limits>

#include "minimal/elimination_template.h"

namespace dorvak_internal {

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

namespace {

// H <- Q^T H Q in upper Hessenberg form by Householder reflections, with Q accumulated. Fixed
// sizes and plain loops: at these sizes a general decomposition's blocking and dynamic
// segments cost more than its arithmetic.
template <typename T, int N>
void hessenbergForm(Eigen::Matrix<T, N, N>& H, Eigen::Matrix<T, N, N>& Q) {
  Q.setIdentity();
  for (int k = 0; k + 2 < N; ++k) {
    const int m = N - k - 1;  // the reflection acts on rows and columns k + 1 .. N - 1
    T v[N], tail(0);
    for (int i = 1; i < m; ++i) tail += H(k + 1 + i, k) * H(k + 1 + i, k);
    // The reflector is the same for any multiple of its vector: where the squares underflow,
    // the column is first divided by a power of two near its largest entry. Reduced already
    // where its entries are zero, or negligible against the subdiagonal one.
    T unit(1);
    if (tail <= std::numeric_limits<T>::min()) {
      T largest = std::abs(H(k + 1, k));
      for (int i = 1; i < m; ++i) largest = std::max(largest, std::abs(H(k + 1 + i, k)));
      if (largest > T(0)) {
        unit = std::ldexp(T(1), -std::ilogb(largest));
        tail = T(0);
        for (int i = 1; i < m; ++i) tail += (H(k + 1 + i, k) * unit) * (H(k + 1 + i, k) * unit);
      }
      if (tail <= std::numeric_limits<T>::min()) {
        for (int i = 1; i < m; ++i) H(k + 1 + i, k) = T(0);
        continue;
      }
    }
    const T x0 = H(k + 1, k) * unit;
    const T norm = std::sqrt(x0 * x0 + tail);
    const T alpha = x0 >= T(0) ? -norm : norm;
    v[0] = x0 - alpha;
    for (int i = 1; i < m; ++i) v[i] = H(k + 1 + i, k) * unit;
    const T beta = T(2) / (v[0] * v[0] + tail);
    // From the left, columns k + 1 .. N - 1 (column k becomes (alpha, 0, ...)).
    for (int j = k + 1; j < N; ++j) {
      T d(0);
      for (int i = 0; i < m; ++i) d += v[i] * H(k + 1 + i, j);
      d *= beta;
      for (int i = 0; i < m; ++i) H(k + 1 + i, j) -= d * v[i];
    }
    H(k + 1, k) = alpha / unit;
    for (int i = 1; i < m; ++i) H(k + 1 + i, k) = T(0);
    // From the right, on H and Q: w = A v by columns, then A -= beta w v^T.
    for (auto* A : {&H, &Q}) {
      T w[N];
      for (int i = 0; i < N; ++i) w[i] = T(0);
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < N; ++i) w[i] += (*A)(i, k + 1 + j) * v[j];
      for (int j = 0; j < m; ++j) {
        const T f = beta * v[j];
        for (int i = 0; i < N; ++i) (*A)(i, k + 1 + j) -= w[i] * f;
      }
    }
  }
}

// z <- U^-1 z for the upper triangle of U, by columns; inverse holds 1 / U(j, j), so that
// no division waits on the one before it.
template <typename T, int N>
void upperSolve(const Eigen::Matrix<T, N, N>& U, const T (&inverse)[N], Eigen::Matrix<T, N, 1>& z) {
  for (int j = N - 1; j >= 0; --j) {
    const T x = z(j) * inverse[j];
    z(j) = x;
    for (int i = 0; i < j; ++i) z(i) -= U(i, j) * x;
  }
}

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
    if (j + 1 < N && std::abs(U(j + 1, j)) > std::abs(U(j, j))) {
      for (int k = j; k < N; ++k) std::swap(U(j, k), U(j + 1, k));
      swapped[j] = true;
    }
    if (U(j, j) == T(0)) U(j, j) = tiny;
    if (j + 1 < N) {
      l[j] = U(j + 1, j) / U(j, j);
      U(j + 1, j) = T(0);
      for (int k = j + 1; k < N; ++k) U(j + 1, k) -= l[j] * U(j, k);
    }
  }
  T inverse[N];
  for (int j = 0; j < N; ++j) inverse[j] = T(1) / U(j, j);
  z.setOnes();
  upperSolve(U, inverse, z);
  z /= z.template lpNorm<Eigen::Infinity>();
  for (int j = 0; j + 1 < N; ++j) {
    if (swapped[j]) std::swap(z(j), z(j + 1));
    z(j + 1) -= l[j] * z(j);
  }
  upperSolve(U, inverse, z);
}

// The eigenvalues of the upper Hessenberg H by the Francis double-shift QR iteration, with the
// updates kept to the active window: the Schur form itself is never needed. wr, wi: real and
// imaginary parts; a real eigenvalue has wi == 0 exactly. Returns false when an eigenvalue takes
// more than 30 iterations.
template <typename T, int N>
bool hessenbergEigenvalues(Eigen::Matrix<T, N, N> a, T (&wr)[N], T (&wi)[N]) {
  using std::abs;
  using std::sqrt;
  const auto sign = [](T x, T y) { return y >= T(0) ? abs(x) : -abs(x); };
  const T norm = a.cwiseAbs().sum();  // 0 below the subdiagonal
  T t(0), p(0), q(0), r(0), x, y, z, w, s;
  int nn = N - 1;
  while (nn >= 0) {
    int its = 0, l;
    do {
      for (l = nn; l >= 1; --l) {  // a negligible subdiagonal entry splits the matrix
        s = abs(a(l - 1, l - 1)) + abs(a(l, l));
        if (s == T(0)) s = norm;
        if (abs(a(l, l - 1)) + s == s) {
          a(l, l - 1) = T(0);
          break;
        }
      }
      x = a(nn, nn);
      if (l == nn) {  // one root
        wr[nn] = x + t;
        wi[nn--] = T(0);
      } else {
        y = a(nn - 1, nn - 1);
        w = a(nn, nn - 1) * a(nn - 1, nn);
        if (l == nn - 1) {  // two roots
          p = T(0.5) * (y - x);
          q = p * p + w;
          z = sqrt(abs(q));
          x += t;
          if (q >= T(0)) {
            z = p + sign(z, p);
            wr[nn - 1] = wr[nn] = x + z;
            if (z != T(0)) wr[nn] = x - w / z;
            wi[nn - 1] = wi[nn] = T(0);
          } else {
            wr[nn - 1] = wr[nn] = x + p;
            wi[nn - 1] = -z;
            wi[nn] = z;
          }
          nn -= 2;
        } else {
          if (its == 30 || !std::isfinite(x) || !std::isfinite(w)) return false;
          if (its == 10 || its == 20) {  // exceptional shift
            t += x;
            for (int i = 0; i <= nn; ++i) a(i, i) -= x;
            s = abs(a(nn, nn - 1)) + abs(a(nn - 1, nn - 2));
            y = x = T(0.75) * s;
            w = T(-0.4375) * s * s;
          }
          ++its;
          int m;
          for (m = nn - 2; m >= l; --m) {  // two consecutive small subdiagonal entries
            z = a(m, m);
            r = x - z;
            s = y - z;
            p = (r * s - w) / a(m + 1, m) + a(m, m + 1);
            q = a(m + 1, m + 1) - z - r - s;
            r = a(m + 2, m + 1);
            s = abs(p) + abs(q) + abs(r);
            p /= s;
            q /= s;
            r /= s;
            if (m == l) break;
            const T u = abs(a(m, m - 1)) * (abs(q) + abs(r));
            const T v = abs(p) * (abs(a(m - 1, m - 1)) + abs(z) + abs(a(m + 1, m + 1)));
            if (u + v == v) break;
          }
          for (int i = m + 2; i <= nn; ++i) {
            a(i, i - 2) = T(0);
            if (i != m + 2) a(i, i - 3) = T(0);
          }
          for (int k = m; k <= nn - 1; ++k) {  // the double QR step on rows l..nn, columns m..nn
            if (k != m) {
              p = a(k, k - 1);
              q = a(k + 1, k - 1);
              r = k != nn - 1 ? a(k + 2, k - 1) : T(0);
              x = abs(p) + abs(q) + abs(r);
              // Scaled only where the squares below could overflow or underflow: the
              // divisions would otherwise wait on each reflection before the next.
              if (x != T(0) && !(x > T(0x1p-500) && x < T(0x1p500))) {
                p /= x;
                q /= x;
                r /= x;
              } else {
                x = T(1);
              }
            }
            s = sign(sqrt(p * p + q * q + r * r), p);
            if (s == T(0)) continue;
            if (k == m) {
              if (l != m) a(k, k - 1) = -a(k, k - 1);
            } else {
              a(k, k - 1) = -s * x;
            }
            p += s;
            const T overS = T(1) / s, overP = T(1) / p;
            x = p * overS;
            y = q * overS;
            z = r * overS;
            q *= overP;
            r *= overP;
            for (int j = k; j <= nn; ++j) {
              p = a(k, j) + q * a(k + 1, j);
              if (k != nn - 1) {
                p += r * a(k + 2, j);
                a(k + 2, j) -= p * z;
              }
              a(k + 1, j) -= p * y;
              a(k, j) -= p * x;
            }
            const int last = nn < k + 3 ? nn : k + 3;
            for (int i = l; i <= last; ++i) {
              p = x * a(i, k) + y * a(i, k + 1);
              if (k != nn - 1) {
                p += z * a(i, k + 2);
                a(i, k + 2) -= p * r;
              }
              a(i, k + 1) -= p * q;
              a(i, k) -= p;
            }
          }
        }
      }
    } while (l < nn - 1);
  }
  return true;
}

}  // namespace

template <typename T, int N>
int realActionRoots(const Eigen::Matrix<T, N, N>& M, bool balance, const int* rows, int count,
                    T* out) {
  using Mat = Eigen::Matrix<T, N, N>;
  // No root can be read off a matrix that is not finite, and the Schur iteration below would
  // run to its limit on one (about 800 QR steps).
  if (!M.allFinite()) return -1;
  Mat H = M, Q;
  Eigen::Matrix<T, N, 1> d = Eigen::Matrix<T, N, 1>::Ones();
  if (balance) balanceMatrix(H, d);
  hessenbergForm(H, Q);
  T wr[N], wi[N];
  if (!hessenbergEigenvalues(H, wr, wi)) {
    // The rare matrix on which the plain iteration stalls gets the iteration of the full Schur
    // form, which has more iterations and shift strategies to go on; not on a form that
    // overflowed in the reduction, on which it would only reach its limit.
    if (!H.allFinite()) return -1;
    Eigen::RealSchur<Mat> schur;
    schur.computeFromHessenberg(H, Q, false);
    if (schur.info() != Eigen::Success) return -1;
    const Mat& S = schur.matrixT();
    for (int i = 0; i < N; ++i) {
      wr[i] = S(i, i);
      wi[i] = T(0);
      if (i + 1 < N && S(i + 1, i) != T(0)) {  // a pair of complex eigenvalues
        wi[i] = wi[i + 1] = T(1);
        wr[i + 1] = S(i + 1, i + 1);
        ++i;
      }
    }
  }
  const T tiny = std::numeric_limits<T>::epsilon() * H.cwiseAbs().maxCoeff();

  int found = 0;
  for (int i = 0; i < N; ++i) {
    if (wi[i] != T(0)) continue;
    Eigen::Matrix<T, N, 1> z;
    hessenbergEigenvector(H, wr[i], tiny, z);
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
  template void balanceMatrix<double, N>(Eigen::Matrix<double, N, N>&,                         \
                                         Eigen::Matrix<double, N, 1>&);
DORVAK_ACTION_SIZE(20)
DORVAK_ACTION_SIZE(8)
#undef DORVAK_ACTION_SIZE

}  // namespace dorvak_internal
