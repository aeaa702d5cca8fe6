#include "minimal/pivot_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "minimal/general/solve_vw.h"
#include "minimal/general/uv_pivot_schedule.h"
#include "minimal/general/uv_tables.h"
#include "minimal/general/w_chart.h"
#include "pose/driver_solver_options.h"
#include "support/general_block.h"

using namespace dorvak_internal;

namespace {

// A schedule with its own copies of the step and column arrays, so that a test can alter it.
struct ScheduleCopy {
  std::vector<ScheduledStep> steps;
  std::vector<std::uint16_t> columns;
  PivotSchedule schedule;

  explicit ScheduleCopy(const PivotSchedule& s, int steps_)
      : steps(s.steps, s.steps + steps_ + 1),
        columns(s.columns, s.columns + s.steps[steps_].columns),
        schedule(s) {
    schedule.steps = steps.data();
    schedule.columns = columns.data();
  }

  // Step k no longer updates its rows over its first slot beyond k.
  void dropFirstColumn(int k) {
    columns.erase(columns.begin() + steps[k].columns);
    for (std::size_t j = k + 1; j < steps.size(); ++j) --steps[j].columns;
    schedule.columns = columns.data();
  }
};

constexpr int kSteps = uvCols - uvTemplate.basisCount - uvTemplate.readCount;
// The middle step: 14 of the 1,000 problems below lose their truth without its first slot.
constexpr int kDroppedStep = kSteps / 2;

// Relative distance from x to the nearest of the n roots (1 when there are none).
double nearest(const double* roots, int n, const double* x) {
  double best = 1, norm = 0;
  for (int k = 0; k < 6; ++k) norm += x[k] * x[k];
  for (int s = 0; s < n; ++s) {
    double d = 0;
    for (int k = 0; k < 6; ++k) d += (roots[6 * s + k] - x[k]) * (roots[6 * s + k] - x[k]);
    best = std::min(best, std::sqrt(d / norm));
  }
  return best;
}

// Of count camera-model problems (seed 11; the schedule was derived on seed 99), those whose
// ground truth no solution of solveVW comes within 1e-6 of.
int missedTruths(const VWSolveOptions& options, int count) {
  std::mt19937_64 rng(11);
  int missed = 0;
  for (int i = 0; i < count; ++i) {
    const model::Problem pr = model::draw(rng, model::Scene::General, i % 2 == 0);
    double c[60], roots[20 * 6];
    model::generalBlock(pr, c);
    const double truth[6] = {pr.truth.v(0), pr.truth.v(1), pr.truth.v(2),
                             pr.truth.w(0), pr.truth.w(1), pr.truth.w(2)};
    missed += !(nearest(roots, solveVW(c, options, roots), truth) <= 1e-6);
  }
  return missed;
}

// Every update of the schedule counts: with one slot dropped from one step the roots go
// wrong without a safeguard noticing, and the Newton steps cannot bring them back.
TEST(PivotSchedule, DroppedUpdateMissesTheTruth) {
  VWSolveOptions options;
  EXPECT_EQ(missedTruths(options, 1000), 0);
  ScheduleCopy altered(uvSchedule, kSteps);
  altered.dropFirstColumn(kDroppedStep);
  options.pivotSchedule = &altered.schedule;
  EXPECT_GE(missedTruths(options, 1000), 5);
}

// The fixed order gives up rather than divide by nothing or carry NaN, and on a pool too
// small for the schedule.
TEST(PivotSchedule, SafeguardsGiveUp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Eigen::Matrix<double, 20, 20> M;
  const double zero[60] = {};
  EXPECT_FALSE((scheduledActionMatrix<uvTemplate, uvSchedulePool>(zero, uvSchedule, M)));
  std::mt19937_64 rng(5);
  double c[60], cy[60];
  do model::generalBlock(model::draw(rng, model::Scene::General), c);
  while (!toWChart(c, cy));
  ASSERT_TRUE((scheduledActionMatrix<uvTemplate, uvSchedulePool>(cy, uvSchedule, M)));
  EXPECT_FALSE((scheduledActionMatrix<uvTemplate, uvSchedulePool - 1>(cy, uvSchedule, M)));
  for (double bad : {nan, inf})
    for (int k : {0, 13, 59}) {
      double b[60];
      std::copy(cy, cy + 60, b);
      b[k] = bad;
      EXPECT_FALSE((scheduledActionMatrix<uvTemplate, uvSchedulePool>(b, uvSchedule, M))) << k;
    }
}

// Problem 444 of the camera-model problems of seed 11 needs a multiplier past 1e10 in the fixed
// order (its action matrix entries stay within the bound): it goes to the search, which finds
// its truth.
TEST(PivotSchedule, LargeMultiplierGoesToTheSearch) {
  std::mt19937_64 rng(11);
  model::Problem pr;
  for (int i = 0; i <= 444; ++i) pr = model::draw(rng, model::Scene::General, i % 2 == 0);
  double c[60], cy[60], roots[20 * 6];
  model::generalBlock(pr, c);
  ASSERT_TRUE(toWChart(c, cy));
  Eigen::Matrix<double, 20, 20> M;
  EXPECT_FALSE((scheduledActionMatrix<uvTemplate, uvSchedulePool>(cy, uvSchedule, M)));
  const double truth[6] = {pr.truth.v(0), pr.truth.v(1), pr.truth.v(2),
                           pr.truth.w(0), pr.truth.w(1), pr.truth.w(2)};
  EXPECT_LE(nearest(roots, solveVW(c, VWSolveOptions{}, roots), truth), 1e-6);
}

// Two camera-model blocks (stability grid problem 97360, backward-error grid problem 5214 of
// bench/dorvak_eval) whose action matrix has entries near 1e9 against eigenvalues of order 1.
// The fixed order's rounding moved the true eigenvalue into a complex pair, and the truth was
// lost; the bound on the entries gives them to the search, which finds it.
struct IllConditionedBlock {
  double c[60];
  double truth[6];  // the root nearest the ground truth, (v, w) of the block
};

const IllConditionedBlock kIllConditioned[] = {
    {{
     0x1.1a6efe5f61083p-3, 0x1.60562cf570058p-3, -0x1.c2288367762e8p-1, 0x1.f90c9ae56c83p-2,
     -0x1.5d877143e5675p+2, -0x1.c238290223424p+0, 0x1.60562cf57009cp-3, -0x1.1a6efe5f6102ep-3,
     -0x1.72f377ae8a286p-51, -0x1.24767e84f882ep-2, 0x1.927e4db00622bp-3, -0x1.2801dcc8ab615p-2,
     0x1.ac753dcaaea11p-4, 0x1.2c2e91858f541p+0, -0x1.7a0bfb5c268a4p-1, 0x1.3374a802740c8p+1,
     -0x1.2801dcc8ab604p-2, -0x1.927e4db00622dp-3, -0x1p+0, 0x1.a0baf8259e1dp-5,
     0x1.4a62a9cfb224p-5, -0x1.c194823818a68p-5, -0x1.462afeafa790dp-4, -0x1.705d0a77d0be4p-2,
     -0x1.c800f6b056131p+0, 0x1.14ebff0ee558fp+0, -0x1.c194823818ac5p-5, 0x1.eb59d56304ddap-1,
     0x1.0f23b3c23a62p-53, 0x1.58d40b898d67p-8, -0x1.5e04722285f49p-3, 0x1.ed2e66d48f4c2p-2,
     0x1.2b3724d0c2d26p-3, -0x1.e4813db0e029fp+2, 0x1.311c7221f0931p+3, 0x1.119f5c0c28cecp+3,
     0x1.ed2e66d48f40cp-2, 0x1.5e04722285ec2p-3, 0x1.000000000000ap+0, 0x1.61cd337a5f11dp+0,
     -0x1.a3d7dede10646p-2, 0x1.33962fb9677d8p+0, -0x1.5640da2a86dccp-1, -0x1.927c4a77808dp+3,
     0x1.6bfb7d6536f63p+3, 0x1.6a909d13edcbcp+3, 0x1.33962fb967798p+0, 0x1.a3d7dede105fap-2,
     0x1.8cf85d473afccp-49, 0x1.e73966682c28cp+0, -0x1.3df9bf7863904p-4, 0x1.3747ff8173925p-2,
     -0x1.4fba339e0e836p-6, -0x1.6c2e402b7f5c1p+0, 0x1.d83dbd8dd053p+1, 0x1.ba2a35102a408p+1,
     -0x1.645c003f46393p-1, 0x1.3df9bf786389ep-4, 0x1.99441669a73ap-51, 0x1.baee97caa01cbp-2,
     },
     {0x1.02509101a8d25p-4, -0x1.97613128af67ap-6, -0x1.2fe13f42a3c3bp-4, -0x1.83c22dfc1b1cp-10,
      0x1.dcfbb2513c358p-5, -0x1.4e1330669130ep-5}},
    {{
     -0x1.dd52bfe3652dep-1, -0x1.dfe3643e23a94p-1, -0x1.58937f30e8ccp-1, -0x1.44c6bdfc1553p+1,
     -0x1.cdc9d5419032p+1, 0x1.9ca3aa83358ecp+3, -0x1.dfe3643e23abp-1, 0x1.dd52bfe3652cep-1,
     0x1.45514f504463dp-50, 0x1.cfe583c156c28p-2, 0x1.f432733693bdcp-4, -0x1.2467e3e621bb8p-4,
     0x1.d1f09f11163fp-5, -0x1.368ae6ac9f38p-3, -0x1.616e0b0960e68p-2, -0x1.1e86ec0674713p+2,
     -0x1.2467e3e621bap-4, -0x1.f432733693bacp-4, -0x1.0000000000001p+0, -0x1.ece00676b5ccp-4,
     0x1.5d7e269a504f4p-3, 0x1.4bdd58c3c723dp-3, 0x1.e334e92e36adcp-4, 0x1.93fc07fe6773p-2,
     0x1.ed833b8f1a5eap+1, -0x1.162627d91a6e7p+1, 0x1.4bdd58c3c725p-3, 0x1.a8a076596bec4p-1,
     -0x1.22fde99a95bedp-53, -0x1.77eeed19b320cp-2, 0x1.0029f5604580bp-3, -0x1.b6d2ae0611adfp-3,
     -0x1.7e64b036a43cfp-3, 0x1.e3abc5184d928p-1, 0x1.9b595d101d808p-4, -0x1.e6ffc912dd902p-1,
     -0x1.b6d2ae0611ae8p-3, -0x1.0029f56045806p-3, 0x1.fffffffffffffp-1, 0x1.a76c80bc5ac44p-4,
     -0x1.8d6c624ac784fp-1, -0x1.8383d2e21fbcdp-1, -0x1.6ef6a90aec86cp-1, -0x1.7d1192d78121p+0,
     -0x1.6353b3e221783p+0, 0x1.2ee13909b8f12p+3, -0x1.8383d2e21fbep-1, 0x1.8d6c624ac7844p-1,
     0x1.4b999762f7c83p-51, 0x1.04c5362aeb534p-2, -0x1.b22e8192d65dap-4, -0x1.801df25c8e066p-3,
     0x1.bbc7a7bcb95f5p-3, -0x1.01e2044553875p+2, -0x1.7a35db53f1f24p-4, 0x1.7e0a9de379402p+0,
     -0x1.3003be4b91c0fp+0, 0x1.b22e8192d65cep-4, -0x1.074166247bf79p-60, -0x1.1b2138a2c4e69p-2,
     },
     {-0x1.8bfc6e1f8d8d3p-4, 0x1.7d608441567d2p-4, -0x1.6e841407afc42p-6, 0x1.c679e340a86acp-5,
      -0x1.2718de3ca81f9p-6, -0x1.35b99005bca7ap-5}},
};

TEST(PivotSchedule, IllConditionedActionMatrixGoesToTheSearch) {
  for (const IllConditionedBlock& b : kIllConditioned) {
    double cy[60];
    ASSERT_TRUE(toWChart(b.c, cy));
    Eigen::Matrix<double, 20, 20> M;
    EXPECT_FALSE((scheduledActionMatrix<uvTemplate, uvSchedulePool>(cy, uvSchedule, M)));
    double roots[20 * 6];
    EXPECT_LE(nearest(roots, solveVW(b.c, kGeneralInDriver, roots), b.truth), 1e-8) << b.c[0];
  }
}

}  // namespace
