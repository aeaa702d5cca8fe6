// Faults of the minimal solvers that their Newton steps or the driver would hide: the read-out
// of the solutions checked without any refinement, and the fit tolerance on a stored block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "minimal/general/solve_vw.h"
#include "minimal/general/uv_tables.h"
#include "minimal/newton.h"
#include "minimal/planar/solve_vw_planar.h"
#include "support/general_block.h"
#include "support/planar_block.h"

using namespace dorvak_internal;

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
// a root that the Newton steps bring only to a fit of 9.7e-6: between the default fit
// tolerance (1e-6) and a loosened one (1e-3). Its roots carry the rounding of the searching
// elimination, which it was found with; the test solves it that way.
constexpr double kLooseRootBlock[60] = {
     -0x1.e97ea3aca7e69p-2, -0x1.f7531c3fe4836p-1, -0x1.016013cbcb7bdp+0, -0x1.38b77f8ea4cp-6,
     0x1.40c2a13f464c6p+7, -0x1.236436c8e276ep+7, -0x1.f7531c3fe484p-1, 0x1.e97ea3aca7e72p-2,
     0x1.ea86619490d3cp-51, -0x1.a9fc77e152f43p+3,
     -0x1.0187bafaebae9p-3, -0x1.543ae55dd58d8p-3, 0x1.dba59d14da1e3p-5, -0x1.9661cc43a6175p-1,
     -0x1.fc57de06419fp+2, 0x1.eb641d6bcade2p+2, -0x1.543ae55dd58dbp-3, 0x1.0187bafaebaecp-3,
     -0x1p+0, 0x1.4b97d7082844ep-1,
     0x1.2e525a964815ep-3, 0x1.11d3ed9349a33p-2, 0x1.aee574a382585p-4, 0x1.7eb964afeb04p-2,
     -0x1.401066f9e21ffp+5, 0x1.3124c9469361p+5, 0x1.11d3ed9349a36p-2, 0x1.b46b695a6dfa7p-1,
     -0x1.8723f18236227p-53, 0x1.aff44b9c889f1p+1,
     -0x1.2eb53c3b2048ap-5, -0x1.331e7e71619cp-8, -0x1.1d9fccb79443ap-5, 0x1.1075d8a9aa992p+4,
     -0x1.2675957852842p+5, 0x1.06bbf0dc63178p+5, -0x1.331e7e71619p-8, 0x1.2eb53c3b2047cp-5,
     0x1.ffffffffffffep-1, 0x1.08044b462de9cp+1,
     -0x1.b18790d6ab796p-2, -0x1.935d5bbdda1fap-1, -0x1.d1aad41643c82p-1, -0x1.b22f35faf5112p+2,
     0x1.65c28db36d712p+7, -0x1.33a32fcc6f131p+7, -0x1.935d5bbdda2p-1, 0x1.b18790d6ab79cp-2,
     0x1.390c95939a27fp-50, -0x1.c7db9857ae5f4p+3,
     -0x1.1d65a144f82fap-5, -0x1.cd4106116994ap-5, -0x1.39dae25057663p-4, -0x1.4026e92501159p+1,
     0x1.681f53996a28fp+5, -0x1.31e2786a609f1p+5, -0x1.0e6a08308b4cbp+0, 0x1.1d65a144f8306p-5,
     0x1.1c88fb40481a9p-52, -0x1.c871227be24b2p+1,
};

TEST(FitTolerance, DropsARootThatFitsWorseThanOneInAMillion) {
  double all[20 * 6], kept[20 * 6];
  VWSolveOptions searched;
  searched.pivotSchedule = nullptr;
  VWSolveOptions keepAll = searched;
  keepAll.refine.fitTolerance = kInf;
  const int n = solveVW(kLooseRootBlock, keepAll, all);
  std::vector<int> loose;
  for (int k = 0; k < n; ++k) {
    const double fit = blockFit<double, 10>(kLooseRootBlock, uvBlockTerms, all + 6 * k);
    EXPECT_TRUE(fit < 1e-3) << k;
    if (fit > 1e-6) loose.push_back(k);
  }
  ASSERT_EQ(loose.size(), 1u) << "the stored block no longer has its loose root";
  const int m = solveVW(kLooseRootBlock, searched, kept);
  EXPECT_EQ(m, n - 1);
  for (int k = 0; k < m; ++k)
    EXPECT_LE((blockFit<double, 10>(kLooseRootBlock, uvBlockTerms, kept + 6 * k)), 1e-6);
}

}  // namespace
