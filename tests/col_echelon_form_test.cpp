#include "pose/col_echelon_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <random>
#include <vector>

#include "support/correspondence_system.h"
#include "support/model_problem.h"
#include "support/pivot_list.h"

using namespace dorvak_internal;

namespace {

using Mat = Eigen::MatrixXd;

// The pivot rows through the fixed array.
template <typename M>
std::vector<int> reduce(M& m) {
  int pivots[16];
  const int n = colEchelonForm(m, pivots);
  return {pivots, pivots + std::max(n, 0)};
}

TEST(ColEchelonForm, WorkedExamples) {
  struct Case {
    Mat in, out;
    std::vector<int> pivots;
  };
  Mat a(3, 2), ra(3, 2), b(3, 2), rb(3, 2);
  a << 1, 2, 3, 4, 5, 6;
  ra << 1, 0, 0, 1, -1, 2;
  b << 0, 0, 1, 1, 2, 4;  // zero row, then a tie
  rb << 0, 0, 1, 0, 0, 1;
  const Case cases[] = {{a, ra, {0, 1}}, {b, rb, {1, 2}}};
  for (const Case& c : cases) {
    Mat m = c.in;
    EXPECT_EQ(reduce(m), c.pivots);
    EXPECT_TRUE(m.isApprox(c.out, 1e-15)) << m;

    Mat l = c.in;
    std::list<int> pivots{7, 7, 7};  // stale entries are discarded
    colEchelonForm(l, pivots);
    EXPECT_EQ(std::vector<int>(pivots.begin(), pivots.end()), c.pivots);
    EXPECT_EQ(l, m);
  }
}

TEST(ColEchelonForm, TooFewPivotSlotsLeaveTheMatrixAlone) {
  Mat m = Mat::Identity(3, 3);
  int pivots[2];
  EXPECT_EQ(colEchelonForm(m, pivots), -1);
  EXPECT_EQ(m, Mat::Identity(3, 3));
}

// The tolerance comes from the largest magnitude: taken from the largest signed entry, it is
// negative for this matrix and row 1, whose remainder is rounding (2^-52), gets a pivot.
TEST(ColEchelonForm, ToleranceOfAnAllNegativeMatrixComesFromItsMagnitudes) {
  Mat m(3, 2);
  m << -1, -1, -1, -1 - std::ldexp(1.0, -52), -3, -2;
  EXPECT_EQ(reduce(m), (std::vector<int>{0, 2}));
}

TEST(ColEchelonForm, CandidateExactlyAtToleranceIsAPivot) {
  // tol = 1 * 4.88488e-15; row 1 holds exactly tol in the remaining column.
  const double tol = 4.88488e-15;
  Mat m(3, 2);
  m << 1, 0, 0, tol, 0, 0.5;
  EXPECT_EQ(reduce(m), (std::vector<int>{0, 1}));

  Mat n(3, 2);
  n << 1, 0, 0, tol * 0.999, 0, 0.5;
  EXPECT_EQ(reduce(n), (std::vector<int>{0, 2}));
  EXPECT_EQ(n(1, 1), 0.0);  // the row below tolerance is zeroed from the pivot column on
}

TEST(ColEchelonForm, RankDeficientLeavesColumnsWithoutPivotZero) {
  Mat m(4, 3);
  m << 1, 2, 3, 2, 4, 6, 1, 1, 1, 3, 5, 7;  // rank 2
  EXPECT_EQ(reduce(m), (std::vector<int>{0, 2}));
  EXPECT_TRUE(m.col(2).isZero(0.0));
}

TEST(ColEchelonForm, WellConditionedLeadingBlockGivesIdentity) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> U(-1, 1);
  Mat m = Mat::NullaryExpr(9, 4, [&] { return U(rng); });
  m.topRows(4) += 4 * Mat::Identity(4, 4);
  const Mat original = m;
  EXPECT_EQ(reduce(m), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(m.topRows(4).isApprox(Mat::Identity(4, 4)));
  // Column operations: the reduced columns span the same space.
  const Mat T = original.topRows(4).inverse();
  EXPECT_TRUE((original * T).isApprox(m, 1e-12));
}

TEST(ColEchelonForm, ZeroAndTinyMatricesAreNeverDividedBy) {
  for (double scale : {0.0, 1e-310}) {
    Mat m = Mat::Constant(3, 2, scale);
    EXPECT_TRUE(reduce(m).empty());
    EXPECT_TRUE(m.allFinite());
  }
}

// The transposed correspondence system of model data.
std::vector<int> systemPivots(model::Scene scene, unsigned seed) {
  std::mt19937_64 rng(seed);
  const model::Problem pr = model::draw(rng, scene);
  Eigen::Matrix<double, 12, 22> A;
  model::buildCorrespondenceSystem(pr.X, pr.u, pr.r0, A);
  Eigen::Matrix<double, 22, 12> At = A.transpose();
  return reduce(At);
}

TEST(ColEchelonForm, PivotRowsOfTheCorrespondenceSystem) {
  for (unsigned seed = 0; seed < 20; ++seed) {
    EXPECT_EQ(systemPivots(model::Scene::General, seed),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(systemPivots(model::Scene::PlaneX3, seed),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 13}));
  }
}

}  // namespace
