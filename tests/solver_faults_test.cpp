// Faults of the minimal solvers that their Newton steps or the driver would hide: the read-out
// of the solutions checked without any refinement, and the fit tolerance on a stored block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "minimal/general/refine_general_root.h"
#include "minimal/general/solve_vw.h"
#include "minimal/planar/solve_vw_planar.h"
#include "support/general_block.h"
#include "support/planar_block.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr RefineOptions kNoRefinement = {0, 0, 1e-12, kInf};

// Largest relative error over the six coordinates of the root nearest the truth x*, each
// coordinate against max(|x*_i|, 1e-3 |x*|): a read-out from the wrong rows of the
// eigenvectors shows in the coordinates it swaps.
double worstCoordinate(const double* roots, int n, const double* truth) {
  double norm = 0;
  for (int i = 0; i < 6; ++i) norm += truth[i] * truth[i];
  norm = std::sqrt(norm);
  double best = kInf;
  int nearest = -1;
  for (int k = 0; k < n; ++k) {
    double d = 0;
    for (int i = 0; i < 6; ++i) d += std::pow(roots[6 * k + i] - truth[i], 2);
    if (d < best) best = d, nearest = k;
  }
  if (nearest < 0) return kInf;
  double worst = 0;
  for (int i = 0; i < 6; ++i)
    worst = std::max(worst, std::abs(roots[6 * nearest + i] - truth[i]) /
                                std::max(std::abs(truth[i]), 1e-3 * norm));
  return worst;
}

struct ReadOutCase {
  const char* name;
  model::Scene scene;
};

class ReadOut : public ::testing::TestWithParam<ReadOutCase> {};

// Eigenvectors alone give the truth to a few digits in most problems; every coordinate
// must be there.
TEST_P(ReadOut, EveryCoordinateOfTheUnrefinedRootMatchesTheTruth) {
  const ReadOutCase& rc = GetParam();
  std::mt19937_64 rng(808);
  const int trials = 100;
  int close = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const model::Problem pr = model::draw(rng, rc.scene, trial % 2 == 0);
    const double truth[6] = {pr.truth.v(0), pr.truth.v(1), pr.truth.v(2),
                             pr.truth.w(0), pr.truth.w(1), pr.truth.w(2)};
    double roots[20 * 6];
    int n;
    if (rc.scene == model::Scene::General) {
      double c[60];
      model::generalBlock(pr, c);
      VWSolveOptions o;
      o.refine = kNoRefinement;
      n = solveVW(c, o, roots);
    } else {
      double c[48], r[8 * 6];
      model::planarBlock(pr, c);
      n = solveVWPlanar(c, kNoRefinement, r);
      std::copy_n(r, 6 * std::max(n, 0), roots);
    }
    close += worstCoordinate(roots, n, truth) < 1e-4;
  }
  EXPECT_GE(close, trials * 9 / 10) << rc.name;
}

INSTANTIATE_TEST_SUITE_P(Solvers, ReadOut,
                         ::testing::Values(ReadOutCase{"General", model::Scene::General},
                                           ReadOutCase{"PlaneX3", model::Scene::PlaneX3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The six reduced equations of a model problem (general position) with a far-out root that the
// Newton steps bring only to a fit of 1.4e-4: between the default fit tolerance (1e-6) and a
// loosened one (1e-3).
constexpr double kLooseRootBlock[60] = {
     0x1.43eb6a4e7eefbp+2, 0x1.bda299c3fdb2cp+1, -0x1.c30b0f5e416f7p+0, 0x1.ce8c1e209f0e8p+3,
     0x1.3dd360baedb66p+8, 0x1.8ac9f4fd07f32p+8, 0x1.bda299c3fdb2ap+1, -0x1.43eb6a4e7eefep+2,
     -0x1.7f1094b102728p-50, -0x1.d7e5b560a8ae8p+1,
     -0x1.3c831e2bcd537p-4, 0x1.abb3ca39b8d82p-5, -0x1.86fe2713575dbp-6, -0x1.18305fc774c0cp-1,
     -0x1.b6f4f7bd6f25cp+2, 0x1.45eda101df34dp+5, 0x1.abb3ca39b8d8p-5, 0x1.3c831e2bcd536p-4,
     -0x1.0000000000001p+0, -0x1.06a82ceeaed5bp-1,
     0x1.da76c36322bb5p-2, 0x1.47e6d031c3ed3p-4, -0x1.6d5e4a2a8721bp-5, 0x1.b13cdab1358edp-1,
     -0x1.4cfab803ee804p+4, 0x1.89b75aec92f6fp+6, 0x1.47e6d031c3ed1p-4, 0x1.12c49e4e6ea26p-1,
     -0x1.753b59fd60744p-54, -0x1.1c11535d7db8fp+0,
     -0x1.748c94f98ad04p-1, -0x1.7cc8a606a0c5dp-2, 0x1.4314e66663244p-2, -0x1.b3327efd4b9d5p+2,
     -0x1.2f0649e66a82bp+5, -0x1.78b2953ca312dp+5, -0x1.7cc8a606a0c5bp-2, 0x1.748c94f98ad06p-1,
     0x1.000000000000ap+0, 0x1.aa7f0bb03752dp-2,
     0x1.5762f2b749f59p+2, 0x1.dfab6b1c2e234p+1, -0x1.e3b17ff98fc68p+0, 0x1.b68c46c7b794ep+5,
     0x1.7638d2f390ca8p+8, 0x1.d07e9b29891d8p+8, 0x1.dfab6b1c2e231p+1, -0x1.5762f2b749f5bp+2,
     -0x1.360bc0d71c468p-46, -0x1.eadf966ef1a2cp+1,
     0x1.3f57fa4dfe26p+0, 0x1.59a6e3c468f3ep-1, -0x1.25ef1700e0471p-2, 0x1.9a506084e624cp+6,
     0x1.2685e6396799p+7, 0x1.707898d697d9p+7, -0x1.4cb238772e1aep-2, -0x1.3f57fa4dfe25dp+0,
     -0x1.5fd49dd06676cp-45, -0x1.126c5fd0cf37p-1,
};

TEST(FitTolerance, DropsARootThatFitsWorseThanOneInAMillion) {
  double all[20 * 6], kept[20 * 6];
  VWSolveOptions keepAll;
  keepAll.refine.fitTolerance = kInf;
  const int n = solveVW(kLooseRootBlock, keepAll, all);
  std::vector<int> loose;
  for (int k = 0; k < n; ++k) {
    const double fit = generalFit(kLooseRootBlock, all + 6 * k);
    EXPECT_TRUE(fit < 1e-3) << k;
    if (fit > 1e-6) loose.push_back(k);
  }
  ASSERT_EQ(loose.size(), 1u) << "the stored block no longer has its loose root";
  const int m = solveVW(kLooseRootBlock, VWSolveOptions(), kept);
  EXPECT_EQ(m, n - 1);
  for (int k = 0; k < m; ++k) EXPECT_LE(generalFit(kLooseRootBlock, kept + 6 * k), 1e-6);
}

}  // namespace
