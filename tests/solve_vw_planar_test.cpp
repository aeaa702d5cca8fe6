/*
 * Runs the planar solver on six parallel vectors, one per coordinate of (v, w), to which a solve
 * appends its solutions. The blocks of 48 coefficients come either from a generator that also
 * hands back a root or from camera-model problems with a known truth, and the solution nearest
 * that point is measured. Further cases check that entries already in the lists survive and that
 * zero or non-finite blocks add nothing.
 */
#include "minimal/planar/solve_vw_planar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/planar_block.h"
#include "support/solution_lists.h"

using namespace dorvak_internal;

namespace {

struct Lists {
  std::vector<double> v1, v2, v3, w1, w2, w3;
  int solve(const double* c) { return solveVWPlanar(c, v1, v2, v3, w1, w2, w3); }
  std::size_t size() const { return v1.size(); }
  bool equalLengths() const {
    const std::size_t n = v1.size();
    return v2.size() == n && v3.size() == n && w1.size() == n && w2.size() == n && w3.size() == n;
  }
  // Relative distance of the nearest solution from index `from` on to x.
  double nearest(const double* x, std::size_t from = 0) const {
    // The distance over all six coordinates is divided by the length of x, so a single coordinate
    // near zero does not inflate it. best stays infinite when there is no solution from that index
    // on, which fails the callers' upper bounds.
    double norm = 0, best = INFINITY;
    for (int i = 0; i < 6; ++i) norm += x[i] * x[i];
    for (std::size_t s = from; s < size(); ++s) {
      const double y[6] = {v1[s], v2[s], v3[s], w1[s], w2[s], w3[s]};
      double d = 0;
      for (int i = 0; i < 6; ++i) d += (y[i] - x[i]) * (y[i] - x[i]);
      best = std::min(best, std::sqrt(d / norm));
    }
    return best;
  }
};

TEST(SolveVWPlanar, KnownRootIsRecovered) {
  std::mt19937_64 rng(31);
  for (int trial = 0; trial < 200; ++trial) {
    double c[48], x[6];
    model::knownRootBlock(rng, c, x);
    Lists l;
    ASSERT_EQ(l.solve(c), 1);
    ASSERT_TRUE(l.equalLengths());
    ASSERT_LE(l.size(), 8u);
    EXPECT_LT(l.nearest(x), 1e-8) << "trial " << trial;
  }
}

// Model problems on X3 = h: the truth is a root of the block up to the rounding of the
// reduction (about 1e-10 relative), so it is recovered to that.
TEST(SolveVWPlanar, ModelProblemsOnAPlaneGiveTheTruth) {
  std::mt19937_64 rng(32);
  for (int trial = 0; trial < 100; ++trial) {
    const model::Problem pr = model::draw(rng, model::Scene::PlaneX3, trial % 2 == 0);
    double c[48];
    model::planarBlock(pr, c);
    Lists l;
    // The return value is not checked here: if nothing is appended, nearest() gives infinity and
    // the bound below fails.
    l.solve(c);
    ASSERT_TRUE(l.equalLengths());
    ASSERT_LE(l.size(), 8u);
    const double x[6] = {pr.truth.v(0), pr.truth.v(1), pr.truth.v(2),
                         pr.truth.w(0), pr.truth.w(1), pr.truth.w(2)};
    EXPECT_LT(l.nearest(x), 1e-6) << "trial " << trial;
  }
}

TEST(SolveVWPlanar, NewSolutionsFollowEarlierEntries) {
  std::mt19937_64 rng(33);
  double c[48], x[6];
  model::knownRootBlock(rng, c, x);
  Lists l;
  // Six different values, so an earlier entry that is overwritten or ends up in another list
  // shows.
  l.v1 = {10};
  l.v2 = {20};
  l.v3 = {30};
  l.w1 = {40};
  l.w2 = {50};
  l.w3 = {60};
  ASSERT_EQ(l.solve(c), 1);
  ASSERT_TRUE(l.equalLengths());
  ASSERT_GT(l.size(), 1u);
  EXPECT_EQ(l.v1[0], 10);
  EXPECT_EQ(l.v2[0], 20);
  EXPECT_EQ(l.v3[0], 30);
  EXPECT_EQ(l.w1[0], 40);
  EXPECT_EQ(l.w2[0], 50);
  EXPECT_EQ(l.w3[0], 60);
  EXPECT_LT(l.nearest(x, 1), 1e-8);
}

TEST(SolveVWPlanar, DegenerateBlocksAppendNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  double zero[48] = {}, nans[48], oneNan[48], oneInf[48], x[6];
  for (double& a : nans) a = nan;
  std::mt19937_64 rng(34);
  model::knownRootBlock(rng, oneNan, x);
  // Copied before the NaN is written, so oneInf differs from the generated block in entry 9 alone.
  std::copy(oneNan, oneNan + 48, oneInf);
  oneNan[9] = nan;  // a free entry: every quadric coefficient it feeds becomes NaN
  oneInf[9] = inf;
  for (const double* c : {zero, nans, oneNan, oneInf}) {
    Lists l;
    l.v1 = l.v2 = l.v3 = l.w1 = l.w2 = l.w3 = {1.5};
    l.solve(c);
    EXPECT_TRUE(l.equalLengths());
    EXPECT_EQ(l.size(), 1u);
    EXPECT_EQ(l.v1[0], 1.5);
  }
  Lists l;
  EXPECT_EQ(l.solve(zero), 0);
}

}  // namespace
