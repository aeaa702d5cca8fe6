#include "minimal/planar/pv_tables.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "minimal/elimination_template.h"

using namespace dorvak_internal;

namespace {

constexpr int kTables = 30;

bool holds(const TemplateTable& t, int position) {
  return std::binary_search(t.positions, t.positions + t.size, position);
}

TEST(PvTables, SizesAndAnchors) {
  ASSERT_EQ(pvRows, 26);
  ASSERT_EQ(pvCols, 34);
  const int first[kTables] = {16,  42,  68,  146, 172, 250, 406, 432, 510, 666,
                              21,  47,  73,  151, 177, 255, 411, 437, 515, 671,
                              51,  77,  103, 181, 207, 285, 441, 467, 545, 701};
  for (int e = 0; e < 3; ++e) {
    for (int k = 0; k < 10; ++k) {
      const TemplateTable& t = pvTables[10 * e + k];
      EXPECT_EQ(t.size, e < 2 ? 9 : 8) << "table " << 10 * e + k;
      EXPECT_EQ(t.value, 10 * e + k);
      EXPECT_EQ(t.positions[0], first[10 * e + k]) << "table " << 10 * e + k;
      // Rows 0..2 are the quadrics themselves, term k in column 24 + k.
      EXPECT_EQ(t.positions[t.size - 1], 624 + 26 * k + e) << "table " << 10 * e + k;
    }
  }
  // Columns the action rows rely on, reached from row 3 (quadric 0 times z3) and row 12
  // (quadric 0 times z3^2): z1z3^2 in 21, z2z3^2 in 22, z3^3 in 23, z3^4 in 13.
  EXPECT_TRUE(holds(pvTables[3], 3 + 26 * 21));
  EXPECT_TRUE(holds(pvTables[4], 3 + 26 * 22));
  EXPECT_TRUE(holds(pvTables[5], 3 + 26 * 23));
  EXPECT_TRUE(holds(pvTables[5], 12 + 26 * 13));
}

TEST(PvTables, PositionsAreAscendingAndDisjoint) {
  std::set<int> all;
  int count = 0;
  for (const TemplateTable& t : pvTables) {
    for (int k = 1; k < t.size; ++k) EXPECT_LT(t.positions[k - 1], t.positions[k]);
    all.insert(t.positions, t.positions + t.size);
    count += t.size;
  }
  EXPECT_EQ(count, 260);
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
  EXPECT_EQ((T.array() != 0).count() - inBasis, 200);
}

}  // namespace
