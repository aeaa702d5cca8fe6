#include "minimal/pivot_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "minimal/general/solve_vw.h"
#include "minimal/general/uv_pivot_schedule.h"
#include "minimal/general/uv_tables.h"
#include "minimal/general/w_chart.h"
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
    const int n = solveVW(c, options, roots);
    double best = 1;
    for (int s = 0; s < n; ++s) {
      double d = 0, norm = 0;
      for (int k = 0; k < 6; ++k) {
        d += (roots[6 * s + k] - truth[k]) * (roots[6 * s + k] - truth[k]);
        norm += truth[k] * truth[k];
      }
      best = std::min(best, std::sqrt(d / norm));
    }
    missed += !(best <= 1e-6);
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

}  // namespace
