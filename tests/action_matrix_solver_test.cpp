#include "minimal/action_matrix_solver.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <Eigen/LU>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "support/complete_eigen.h"

using namespace dorvak_internal;

namespace {

using cd = std::complex<double>;

TEST(SplitTemplate, BasisColumnsGoToBInListOrderTheRestToA) {
  Eigen::MatrixXd templ(2, 5);
  templ << 1, 2, 3, 4, 5,  //
      0, 0, 6, 0, 7;
  const int basis[2] = {1, 4};
  Eigen::SparseMatrix<double> A;
  Eigen::MatrixXd B;
  splitTemplate(templ, basis, 2, A, B);
  Eigen::MatrixXd a(2, 3), b(2, 2);
  a << 1, 3, 4, 0, 6, 0;
  b << 2, 5, 0, 7;
  EXPECT_EQ(Eigen::MatrixXd(A), a);
  EXPECT_EQ(A.nonZeros(), 4);  // exact zeros are left out
  EXPECT_EQ(B, b);
}

TEST(ReduceTemplate, SolvesOrReportsASingularMatrix) {
  Eigen::MatrixXd a(2, 2), b(2, 1), X;
  a << 2, 0, 1, 4;
  b << 2, 9;
  ASSERT_TRUE(reduceTemplate(Eigen::SparseMatrix<double>(a.sparseView()), b, X));
  EXPECT_TRUE(X.isApprox((Eigen::MatrixXd(2, 1) << 1, 2).finished()));

  Eigen::MatrixXd singular(2, 2);
  singular << 1, 0, 1, 0;  // an empty column
  X.setConstant(2, 1, 5);
  EXPECT_FALSE(reduceTemplate(Eigen::SparseMatrix<double>(singular.sparseView()), b, X));
  EXPECT_EQ(X(0, 0), 5);
  // Not a single entry, as from an all-zero planar block.
  EXPECT_FALSE(reduceTemplate(Eigen::SparseMatrix<double>(2, 2), b, X));
  EXPECT_EQ(X(0, 0), 5);
}

TEST(ActionMatrix, UnitRowsAndNegatedReversedRowsOfX) {
  Eigen::MatrixXd X = Eigen::MatrixXd::Zero(3, 8);
  for (int j = 0; j < 8; ++j) X(2, j) = j + 1;
  ActionRow rows[8] = {{true, 3}, {false, 2}};
  for (int k = 2; k < 8; ++k) rows[k] = {true, 0};
  Eigen::Matrix<double, 8, 8> M;
  M.setConstant(9);
  actionMatrix(X, rows, M);
  Eigen::Matrix<double, 1, 8> unit = Eigen::Matrix<double, 1, 8>::Zero();
  unit(3) = 1;
  EXPECT_EQ(M.row(0), unit);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(M(1, j), -(8 - j));
}

// Real eigenvalues must give eigenvectors whose imaginary parts are exactly 0: the real filter
// relies on it. M is similar to diag(1, 2, 3, 4, 5, 6) plus a rotation block (one complex
// pair).
TEST(ActionEigenvectors, EigenvectorsOfRealEigenvaluesAreExactlyReal) {
  Eigen::Matrix<double, 8, 8> D = Eigen::Matrix<double, 8, 8>::Zero();
  for (int i = 0; i < 6; ++i) D(i, i) = i + 1;
  D(6, 6) = D(7, 7) = 0.5;
  D(6, 7) = 2;
  D(7, 6) = -2;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  Eigen::Matrix<double, 8, 8> P;
  for (int i = 0; i < 64; ++i) P(i) = U(rng);
  const Eigen::Matrix<double, 8, 8> M = P * D * P.inverse();
  Eigen::Matrix<cd, 8, 8> V;
  ASSERT_TRUE(model::actionEigenvectors(M, V));
  int real = 0;
  for (int s = 0; s < 8; ++s) {
    if (V.col(s).imag().isZero(0.0)) {
      ++real;
      const Eigen::Matrix<double, 8, 1> x = V.col(s).real();
      const double lambda = x.dot(M * x) / x.squaredNorm();
      EXPECT_LT((M * x - lambda * x).norm(), 1e-10) << s;
    }
  }
  EXPECT_EQ(real, 6);

  Eigen::Matrix<double, 8, 8> broken = M;
  broken(2, 3) = std::numeric_limits<double>::quiet_NaN();
  const Eigen::Matrix<cd, 8, 8> before = V;
  EXPECT_FALSE(model::actionEigenvectors(broken, V));
  EXPECT_TRUE(V == before);
}

// Balancing is an exact similarity by powers of 2 that undoes a bad diagonal scaling; the
// eigenvectors it gives back belong to the matrix as given, and those of real eigenvalues are
// still exactly real.
TEST(BalanceMatrix, ExactPowerOfTwoSimilarityThatUndoesBadScaling) {
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  Eigen::Matrix<double, 8, 8> M0 = Eigen::Matrix<double, 8, 8>::Zero();
  for (int i = 0; i < 6; ++i) M0(i, i) = i + 1;
  M0(6, 6) = M0(7, 7) = 0.5;
  M0(6, 7) = 2;
  M0(7, 6) = -2;
  Eigen::Matrix<double, 8, 8> P;
  for (int i = 0; i < 64; ++i) P(i) = U(rng);
  M0 = P * M0 * P.inverse();
  Eigen::Matrix<double, 8, 8> M = M0;
  for (int i = 0; i < 8; ++i) {
    const double s = std::ldexp(1.0, 5 * (i - 4));  // 2^-20 .. 2^15
    M.row(i) *= s;
    M.col(i) /= s;
  }

  Eigen::Matrix<double, 8, 8> B = M;
  Eigen::Matrix<double, 8, 1> d;
  balanceMatrix(B, d);
  for (int i = 0; i < 8; ++i) {
    int e;
    EXPECT_EQ(std::frexp(d(i), &e), 0.5) << "d(" << i << ") is a power of 2";
    for (int j = 0; j < 8; ++j) EXPECT_EQ(B(i, j), M(i, j) * d(j) / d(i));
  }
  EXPECT_LT(B.norm(), 10 * M0.norm());
  EXPECT_GT(M.norm(), 1e4 * M0.norm());

  Eigen::Matrix<cd, 8, 8> V;
  ASSERT_TRUE(model::actionEigenvectors(M, V, true));
  int real = 0;
  for (int s = 0; s < 8; ++s) {
    const Eigen::Matrix<cd, 8, 1> x = V.col(s);
    const cd lambda = x.dot(M.cast<cd>() * x) / x.squaredNorm();
    EXPECT_LT((M.cast<cd>() * x - lambda * x).norm(), 1e-10 * M.norm() * x.norm()) << s;
    real += x.imag().isZero(0.0);
  }
  EXPECT_EQ(real, 6);

  // Rows and columns with an infinite entry are left alone, and the sweep still ends.
  B = M;
  B(2, 3) = std::numeric_limits<double>::infinity();
  balanceMatrix(B, d);
  EXPECT_EQ(d(2), 1);
  EXPECT_EQ(d(3), 1);
}

// Read-out of v1 from row 3 and w1 from row 1, divided by row 0; only the first value is
// tested for being real.
TEST(AppendRealSolutions, KeepsWhatTheFilterAllows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Eigen::Matrix<cd, 8, 8> V = Eigen::Matrix<cd, 8, 8>::Zero();
  V.col(0).head(4) << 2, 6, 0, 4;                       // real: v1 = 2, w1 = 3
  V.col(1).head(4) << cd(1, 1), 0, 0, cd(1, 1);         // v1 = 1 exactly real after division
  V.col(2).head(4) << 1, 0, 0, cd(1, 1e-9);             // complex v1: dropped
  V.col(3).head(4) << 0, 1, 0, 1;                        // component of 1 is 0: dropped
  V.col(4).head(4) << 1, cd(5, 2), 0, 7;                 // real v1, complex w1: kept, real part
  V.col(5).head(4) << 1, 0, 0, cd(8, nan);               // NaN imaginary part: dropped
  V.col(6).head(4) << 1, 0, 0, cd(-1, -0.0);             // -0.0 passes
  V.col(7).head(4) << 1, 0, 0, cd(1, 1);                  // dropped
  std::vector<double> v1{-1}, w1{-1};
  std::vector<double>* const lists[2] = {&v1, &w1};
  const int rows[2] = {3, 1};
  EXPECT_EQ(model::appendRealSolutions(V, rows, 2, lists), 4);
  EXPECT_EQ(v1, (std::vector<double>{-1, 2, 1, 7, -1}));
  EXPECT_EQ(w1, (std::vector<double>{-1, 3, 0, 5, 0}));
}

// M = P L P^-1 with real eigenvalues 1..5 whose eigenvectors (columns 0-4 of P) have 1 in row
// 0, a complex pair (columns 5, 6) and a real eigenvalue 7 whose eigenvector has 0 in row 0:
// the five come back, with or without balancing; the sixth real eigenvector has a row 0 of
// rounding size at best, so its read-out is either not finite (dropped) or far out. Scaling M
// by a power of 2 scales the eigenvalues only: the read-out stays.
TEST(RealActionRoots, ReadsOffTheRealEigenvectorsOnly) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  Eigen::Matrix<double, 8, 8> P, L = Eigen::Matrix<double, 8, 8>::Zero();
  for (int i = 0; i < 64; ++i) P(i) = U(rng);
  P.row(0).head(5).setOnes();
  P(0, 7) = 0;
  for (int s = 0; s < 5; ++s) L(s, s) = s + 1;
  L(5, 5) = L(6, 6) = 0.5;
  L(5, 6) = 2;
  L(6, 5) = -2;
  L(7, 7) = 7;
  const Eigen::Matrix<double, 8, 8> M0 = P * L * P.inverse();
  const int rows[2] = {3, 1};
  for (const int exponent : {-500, -300, 0, 300, 500}) {
    for (bool balance : {false, true}) {
      const Eigen::Matrix<double, 8, 8> M = std::ldexp(1.0, exponent) * M0;
      double out[16];
      const int n = realActionRoots(M, balance, rows, 2, out);
      ASSERT_TRUE(n == 5 || n == 6) << n << " at 2^" << exponent;
      int far = 0;
      for (int t = 0; t < n; ++t) far += std::abs(out[2 * t]) > 1e6;
      EXPECT_EQ(far, n - 5);
      for (int s = 0; s < 5; ++s) {
        bool matched = false;
        for (int t = 0; t < n; ++t)
          matched = matched || (std::abs(out[2 * t] - P(3, s)) < 1e-10 &&
                                std::abs(out[2 * t + 1] - P(1, s)) < 1e-10);
        EXPECT_TRUE(matched) << "eigenvector " << s << (balance ? ", balanced" : "")
                             << " at 2^" << exponent;
      }
    }
  }
}

// A matrix already in Hessenberg form but for entries 1e-12 .. 1e-6 of its size below the
// subdiagonal (Q^T M0 Q + E, M0 = P L P^-1 as above): each reflection of the reduction is then
// nearly the identity, and its sign decides whether it cancels. The real roots are those of
// the complete eigen-decomposition of the matrix, at any power-of-two scale of it.
TEST(RealActionRoots, ReadsOffAlmostHessenbergMatrices) {
  std::mt19937_64 rng(6);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  const int rows[2] = {3, 1};
  for (int trial = 0; trial < 30; ++trial) {
    const double size = std::pow(10.0, -12 + 3 * (trial % 3));
    Eigen::Matrix<double, 8, 8> P, L = Eigen::Matrix<double, 8, 8>::Zero();
    for (int i = 0; i < 64; ++i) P(i) = U(rng);
    for (int s = 0; s < 5; ++s) L(s, s) = s + 1;
    L(5, 5) = L(6, 6) = 0.5;
    L(5, 6) = 2;
    L(6, 5) = -2;
    L(7, 7) = -3;
    const Eigen::HessenbergDecomposition<Eigen::Matrix<double, 8, 8>> hd(P * L * P.inverse());
    Eigen::Matrix<double, 8, 8> H = hd.matrixH();
    for (int j = 0; j < 8; ++j)
      for (int i = j + 2; i < 8; ++i) H(i, j) = size * H.norm() * U(rng);
    Eigen::Matrix<cd, 8, 8> V;
    ASSERT_TRUE(model::actionEigenvectors(H, V, true));
    std::vector<double> a, b;
    std::vector<double>* const lists[2] = {&a, &b};
    const int expected = model::appendRealSolutions(V, rows, 2, lists);
    for (const int exponent : {-500, 0, 500}) {
      const Eigen::Matrix<double, 8, 8> M = std::ldexp(1.0, exponent) * H;
      for (bool balance : {false, true}) {
        double out[16];
        ASSERT_EQ(realActionRoots(M, balance, rows, 2, out), expected)
            << "trial " << trial << " at 2^" << exponent;
        for (int s = 0; s < expected; ++s) {
          double best = INFINITY;
          for (int t = 0; t < expected; ++t)
            best = std::min(best, std::hypot(out[2 * s] - a[t], out[2 * s + 1] - b[t]) /
                                      std::max(1.0, std::hypot(a[t], b[t])));
          EXPECT_LT(best, 1e-9) << "trial " << trial << ", root " << s
                                << (balance ? ", balanced" : "") << " at 2^" << exponent;
        }
      }
    }
  }
}

// On Gaussian 20x20 matrices the eigen step finds the same real eigenvectors as the complete
// eigen-decomposition: as many, with the same read-out.
TEST(RealActionRoots, SameRealRootsAsTheCompleteDecomposition) {
  std::mt19937_64 rng(8);
  std::normal_distribution<double> N;
  const int rows[2] = {1, 2};
  for (int trial = 0; trial < 100; ++trial) {
    Eigen::Matrix<double, 20, 20> M;
    for (int i = 0; i < 400; ++i) M(i) = N(rng);
    Eigen::Matrix<cd, 20, 20> V;
    ASSERT_TRUE(model::actionEigenvectors(M, V, true));
    std::vector<double> a, b;
    std::vector<double>* const lists[2] = {&a, &b};
    const int expected = model::appendRealSolutions(V, rows, 2, lists);
    double out[40];
    ASSERT_EQ(realActionRoots(M, true, rows, 2, out), expected) << "trial " << trial;
    for (int s = 0; s < expected; ++s) {
      double best = INFINITY;
      for (int t = 0; t < expected; ++t)
        best = std::min(best, std::hypot(out[2 * s] - a[t], out[2 * s + 1] - b[t]) /
                                  std::max(1.0, std::hypot(a[t], b[t])));
      EXPECT_LT(best, 1e-8) << "trial " << trial << ", root " << s;
    }
  }
}

// A matrix that is not finite, or whose reduction overflows, is a failure whether the
// iteration would stall on it or not.
TEST(RealActionRoots, NonFiniteMatrixFails) {
  const int rows[1] = {1};
  double out[8];
  for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    Eigen::Matrix<double, 8, 8> M = Eigen::Matrix<double, 8, 8>::Identity();
    M(2, 5) = bad;
    for (bool balance : {false, true}) EXPECT_EQ(realActionRoots(M, balance, rows, 1, out), -1);
  }
  // Finite, but the squares of the reduction overflow.
  std::mt19937 rng(5);
  std::normal_distribution<double> normal;
  Eigen::Matrix<double, 8, 8> M;
  for (int i = 0; i < 64; ++i) M.data()[i] = 1e200 * normal(rng);
  for (bool balance : {false, true}) EXPECT_EQ(realActionRoots(M, balance, rows, 1, out), -1);
}

}  // namespace
