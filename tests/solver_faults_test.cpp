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

// The six reduced equations of a model problem (general position) with a poor second copy of
// a root that the Newton steps bring only to a fit of 1.9e-5: between the default fit
// tolerance (1e-6) and a loosened one (1e-3).
constexpr double kLooseRootBlock[60] = {
     -0x1.09e875b446cbp+2, 0x1.47115e51ff088p+3, -0x1.afb0a1f5e2f78p+1, 0x1.829c163aa3b1cp+1,
     -0x1.0a7f4d544b502p+5, -0x1.ed6550897f02ep+8, 0x1.47115e51ff086p+3, 0x1.09e875b446ca4p+2,
     -0x1.9e2b0ba86a2f7p-48, 0x1.c1a80d356dd23p+1,
     0x1.1d578bcbce8b6p-3, -0x1.2b7ad33e30c39p-1, 0x1.ffa3e4e6c3d01p-4, -0x1.28b56beb6ddeap+0,
     0x1.e0045e32b2968p-1, 0x1.99148704688a4p+3, -0x1.2b7ad33e30c38p-1, -0x1.1d578bcbce8a4p-3,
     -0x1p+0, -0x1.bc42712dbf9b8p-3,
     0x1.ef3008d1741cbp-1, -0x1.43594e37b665ep+1, 0x1.3658148fc80bp-1, -0x1.8b14a5288969p-1,
     0x1.9667c45ccfc74p+3, 0x1.e597a827481ecp+6, -0x1.43594e37b665cp+1, 0x1.0cff72e8be4cp-5,
     0x1.d0460bd52efb3p-50, -0x1.d14a6b772cb69p-1,
     0x1.6893a929d0023p+3, -0x1.1c528ab34e032p+5, 0x1.d245b6230cd3dp+2, -0x1.0f08ca604c8f2p+5,
     0x1.7380f6d451edbp+6, 0x1.6958d10aed6e9p+10, -0x1.1c528ab34e031p+5, -0x1.6893a929d0011p+3,
     0x1.0000000000042p+0, -0x1.6b38dad4b6a32p+3,
     -0x1.3ce908a6acd23p+2, 0x1.a083cd4d5053ap+3, -0x1.fe5934a33f4b7p+1, 0x1.965261e73727cp+2,
     -0x1.38fe8580b0607p+5, -0x1.372070f9d76dp+9, 0x1.a083cd4d50536p+3, 0x1.3ce908a6acd13p+2,
     -0x1.bc9a775cba468p-48, 0x1.2278f609ef32fp+2,
     -0x1.2243fe46acb84p+0, 0x1.0d4e4b95d412ep+2, -0x1.59988a55cc4d3p-1, 0x1.b9e1f655e6f22p+0,
     -0x1.206ce898fd14ap+3, -0x1.19b014ac6d565p+7, 0x1.9a9c972ba825cp+1, 0x1.2243fe46acb76p+0,
     -0x1.95150376937f2p-50, 0x1.099e94f5db32dp+0,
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
