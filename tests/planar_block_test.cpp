// The planar block of six points on X3 = h, and the stages that solve it for v and w.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "minimal/planar/planar_quadrics.h"
#include "minimal/planar/solve_planar_w.h"
#include "support/planar_block.h"

using namespace dorvak_internal;

namespace {

double evalQuadric(const double* q, const Eigen::Vector3d& v, double* scale) {
  const double m[10] = {v(0) * v(0), v(0) * v(1), v(1) * v(1), v(0) * v(2), v(1) * v(2),
                        v(2) * v(2), v(0),        v(1),        v(2),        1.0};
  double sum = 0;
  *scale = 0;
  for (int k = 0; k < 10; ++k) {
    sum += q[k] * m[k];
    *scale += std::abs(q[k] * m[k]);
  }
  return sum;
}

TEST(PlanarBlock, ModelDataHasTheFixedPatternAndQuadricsVanishAtTheTruth) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 50; ++trial) {
    const model::Problem pr = model::draw(rng, model::Scene::PlaneX3, trial % 2 == 0);
    double c[48];
    model::planarBlock(pr, c);
    for (const model::FixedEntry& f : model::kPlanarFixed)
      EXPECT_NEAR(c[f.index], f.value, 1e-10) << "c[" << f.index << "], trial " << trial;

    double q[30];
    planarQuadrics(c, q);
    for (int e = 0; e < 3; ++e) {
      double scale = 0;
      const double value = evalQuadric(q + 10 * e, pr.truth.v, &scale);
      EXPECT_LT(std::abs(value), 1e-9 * scale) << "quadric " << e << ", trial " << trial;
    }

    double w[3];
    solvePlanarW(c, pr.truth.v.data(), w);
    EXPECT_LT((Eigen::Vector3d(w[0], w[1], w[2]) - pr.truth.w).norm(), 1e-8)
        << "trial " << trial;
  }
}

// Each quadric is a combination of the six equations free of w: it vanishes wherever v does
// solve the equations for some w, whatever that w is.
TEST(PlanarBlock, QuadricsVanishAtAnyRootOfTheEquations) {
  std::mt19937_64 rng(12);
  for (int trial = 0; trial < 20; ++trial) {
    double c[48], x[6];
    model::knownRootBlock(rng, c, x);

    double q[30];
    planarQuadrics(c, q);
    for (int e = 0; e < 3; ++e) {
      double scale = 0;
      const double value = evalQuadric(q + 10 * e, Eigen::Vector3d(x[0], x[1], x[2]), &scale);
      EXPECT_LT(std::abs(value), 1e-13 * scale);
    }
    double w[3];
    solvePlanarW(c, x, w);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], x[3 + i], 1e-12 * (1 + std::abs(x[3 + i])));
  }
}

// w from the linear system when a column of it lies almost along one axis (a pivot of either
// sign far above the rest of its column): the reflector must not cancel there. Blocks are
// built around a chosen root (v, w): every entry drawn, then the constant of each equation
// set so that the root solves it.
TEST(PlanarBlock, SolvesWWhereAColumnLiesAlongAnAxis) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> U(-1, 1);
  struct Shape {
    int column;   // 0, 1, 2: the w column made nearly e_row
    int row;      // its large entry's equation
    double big;   // that entry; the rest of the column is of order 1e-7
  };
  const Shape shapes[] = {{0, 0, 50}, {0, 0, -50}, {1, 1, 30}, {1, 1, -30}, {2, 2, 40}, {2, 2, -40}};
  for (const Shape& sh : shapes) {
    for (int trial = 0; trial < 10; ++trial) {
      const double v[3] = {1e-7 * U(rng), 1e-7 * U(rng), 1e-7 * U(rng)};
      const double w[3] = {U(rng), U(rng), U(rng)};
      double c[48];
      for (double& a : c) a = U(rng);
      for (int e = 0; e < 6; ++e) {
        double* r = c + 8 * e;
        r[4 + sh.column] = e == sh.row ? sh.big : 1e-7 * U(rng);
        if (sh.column == 2) r[0] = 1e-7 * U(rng);  // column 2 is r[6] + r[0] v3
      }
      constexpr int kPivotV[6] = {0, 0, 1, 1, 2, 2}, kPivotW[6] = {0, 1, 0, 1, 0, 1};
      for (int e = 0; e < 6; ++e) {
        double* r = c + 8 * e;
        double Aw = r[4] * w[0] + r[5] * w[1] + (r[6] + r[0] * v[2]) * w[2];
        Aw += v[kPivotV[e]] * w[kPivotW[e]];
        r[7] = -Aw - (r[1] * v[0] + r[2] * v[1] + r[3] * v[2]);
      }
      double got[3];
      solvePlanarW(c, v, got);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], w[i], 1e-12) << "column " << sh.column << " big " << sh.big << " trial "
                                         << trial;
    }
  }
}

}  // namespace
