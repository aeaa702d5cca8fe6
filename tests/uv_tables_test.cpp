/*
 * Checks the position tables that scatter the 60 coefficients of the general block, and the pivot
 * 1s, into the 196 x 216 elimination template. The first two tests read the tables directly; the
 * others fill a template through one helper and inspect the resulting matrix.
 */
#include "minimal/general/uv_tables.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <set>
#include <vector>

#include "minimal/elimination_template.h"

using namespace dorvak_internal;

namespace {

// One table for each of the 60 coefficients plus six for the pivot 1s.
constexpr int kTables = 66;

Eigen::MatrixXd filled(const double* c) {
  Eigen::MatrixXd T;
  fillTemplate(uvTables, kTables, c, uvRows, uvCols, T);
  return T;
}

TEST(UvTables, PositionsAreAscendingDisjointAndFitTheTemplate) {
  std::set<int> all;
  int count = 0, largest = 0;
  for (const TemplateTable& t : uvTables) {
    for (int k = 0; k < t.size; ++k) {
      if (k > 0) {
        EXPECT_LT(t.positions[k - 1], t.positions[k]);
      }
      all.insert(t.positions[k]);
      largest = std::max(largest, int(t.positions[k]));
    }
    count += t.size;
  }
  // 196 rows with 11 entries each: one pivot and ten coefficients.
  EXPECT_EQ(count, 2156);
  // The set drops repeats, so a position shared by two tables would make it smaller than count.
  EXPECT_EQ(all.size(), 2156u);
  EXPECT_EQ(largest, 42145);
}

// Every coefficient is used by exactly one table and the pivot tables write the 1s.
TEST(UvTables, ValuesCoverTheBlockOnce) {
  std::vector<int> uses(60, 0);
  std::vector<int> ones;
  for (int i = 0; i < kTables; ++i) {
    if (uvTables[i].value < 0)
      ones.push_back(i);
    else
      ++uses.at(uvTables[i].value);
  }
  EXPECT_EQ(ones, (std::vector<int>{0, 12, 24, 33, 45, 57}));
  EXPECT_EQ(uses, std::vector<int>(60, 1));
}

// With 196 non-zeros and a maximum of 1 in each of 196 rows, every row must hold exactly one
// pivot.
TEST(UvTables, ZeroBlockLeavesOnlyThePivotOnes) {
  const double c[60] = {};
  const Eigen::MatrixXd T = filled(c);
  EXPECT_EQ((T.array() != 0).count(), 196);
  EXPECT_EQ(T.sum(), 196.0);
  for (int r = 0; r < 196; ++r) EXPECT_EQ(T.row(r).maxCoeff(), 1.0) << "row " << r;
}

TEST(UvTables, UnmultipliedRowsHoldTheEquations) {
  double c[60];
  // Starting at 2 also keeps each coefficient distinguishable from a pivot 1.
  for (int k = 0; k < 60; ++k) c[k] = k + 2;  // distinct and non-zero
  const Eigen::MatrixXd T = filled(c);
  EXPECT_EQ((T.array() != 0).count(), 2156);
  EXPECT_TRUE(((T.array() != 0).rowwise().count() == 11).all());

  const int pivotColumn[6] = {194, 198, 203, 195, 199, 204};
  // Columns of v3w1, v3w2, v3w3, v1, v2, v3, w1, w2, w3, 1.
  const int termColumn[10] = {196, 200, 205, 209, 210, 211, 212, 213, 214, 215};
  // For e = 1, column 198 holds the pivot and column 215 holds c[19] = 21.
  for (int e = 0; e < 6; ++e) {
    Eigen::RowVectorXd expected = Eigen::RowVectorXd::Zero(216);
    expected(pivotColumn[e]) = 1;
    for (int j = 0; j < 10; ++j) expected(termColumn[j]) = c[10 * e + j];
    EXPECT_EQ(T.row(e), expected) << "row " << e;
  }
}

}  // namespace
