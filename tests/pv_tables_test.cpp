/*
 * Checks the position tables of the elimination template on their own, then fills a template
 * through them from random quadrics and counts where the nonzeros land.
 */
#include "minimal/planar/pv_tables.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <random>
#include <set>
#include <vector>

#include "minimal/elimination_template.h"

using namespace dorvak_internal;

namespace {

constexpr int kTables = 30;

TEST(PvTables, PositionsAreAscendingAndDisjoint) {
  std::set<int> all;
  int count = 0;
  for (const TemplateTable& t : pvTables) {
    for (int k = 1; k < t.size; ++k) EXPECT_LT(t.positions[k - 1], t.positions[k]);
    all.insert(t.positions, t.positions + t.size);
    count += t.size;
  }
  EXPECT_EQ(count, 260);
  // A position held by two tables counts twice in the sum but once in the set, so equal totals
  // prove the tables disjoint.
  EXPECT_EQ(all.size(), 260u);
  EXPECT_EQ(*all.begin(), 16);
  EXPECT_EQ(*all.rbegin(), 860);
}

// Dense quadrics fill 10 entries per row; 200 of them fall outside the 8 basis columns.
TEST(PvTables, DenseQuadricsFillEveryRow) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> N;
  double qz[30];
  for (double& x : qz) x = N(rng);
  Eigen::MatrixXd T;
  fillTemplate(pvTables, kTables, qz, pvRows, pvCols, T);
  EXPECT_TRUE(((T.array() != 0).rowwise().count() == 10).all());
  const int basis[8] = {23, 27, 28, 29, 30, 31, 32, 33};
  int inBasis = 0;
  for (int col : basis) inBasis += int((T.col(col).array() != 0).count());
  EXPECT_EQ(inBasis, 60);
  // 60 + 200 gives back the 260 table positions, ten in each of 26 rows.
  EXPECT_EQ((T.array() != 0).count() - inBasis, 200);
}

}  // namespace
