// Degenerate and extreme scenes: dorvak must return (count 0..20, nothing written past the
// candidates, inputs unchanged) whatever it is given, and keep the answer where one is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "support/candidates.h"
#include "support/model_problem.h"

namespace {

using model::Problem;
using model::Scene;
using Eigen::Vector3d;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Image point of X under p consistent with its own offset: u1 = P1/P3 at s = u1 - r0, a
// contraction for the small w and t drawn here.
void project(const model::Pose& p, const double* X, double r0, double* u) {
  const Vector3d x(X[0], X[1], X[2]);
  double u1 = 0;
  for (int i = 0; i < 100; ++i) u1 = model::moved(p, x, u1 - r0)(0) / model::moved(p, x, u1 - r0)(2);
  const Vector3d P = model::moved(p, x, u1 - r0);
  u[0] = u1;
  u[1] = P(1) / P(2);
}

void reproject(Problem& pr) {
  for (int k = 0; k < 6; ++k) project(pr.truth, pr.X + 3 * k, pr.r0, pr.u + 2 * k);
}

// Points on one line through the scene.
void collinear(Problem& pr) {
  for (int k = 0; k < 6; ++k)
    for (int i = 0; i < 3; ++i) pr.X[3 * k + i] = pr.X[i] + 0.3 * k * (pr.X[3 + i] - pr.X[i]);
  reproject(pr);
}

// Rows of the homogeneous point matrix mutually orthogonal (coordinates centred on 0), so its
// singular values are the row norms: 2*sqrt(6), sqrt(6), 2 and gamma*sqrt(12). ratio sets
// gamma*sqrt(12) = ratio * 2*sqrt(6). The camera sits 6 units away.
void planarityRatio(Problem& pr, double ratio) {
  const double a[6] = {1, 1, 1, -1, -1, -1}, b[6] = {1, -1, 0, 1, -1, 0},
               c[6] = {1, 1, -2, -1, -1, 2};
  const double gamma = ratio * std::sqrt(2.0);
  for (int k = 0; k < 6; ++k) {
    pr.X[3 * k] = 2 * a[k];
    pr.X[3 * k + 1] = b[k];
    pr.X[3 * k + 2] = gamma * c[k];
  }
  pr.truth.C = Vector3d(0.1, -0.2, 6.0);
  reproject(pr);
}

// Point k moved along its own ray to the far side of the camera: P(X') = -P(X), same image
// point, so the truth still fits all six correspondences.
void behindCamera(Problem& pr, int k) {
  const model::Pose& g = pr.truth;
  const double s = pr.u[2 * k] - pr.r0;
  const Eigen::Matrix3d I = Eigen::Matrix3d::Identity();
  const Eigen::Matrix3d A = (I + s * model::cross(g.w)) * (I + model::cross(g.v));
  const Vector3d b = g.C + s * g.t;
  const Vector3d x(pr.X[3 * k], pr.X[3 * k + 1], pr.X[3 * k + 2]);
  const Vector3d behind = A.inverse() * (-(A * x + b) - b);
  for (int i = 0; i < 3; ++i) pr.X[3 * k + i] = behind(i);
}

struct Case {
  const char* name;
  Scene scene;
  std::function<void(Problem&)> edit;
  bool truthKnown;  // the drawn pose still fits exactly and must be among the candidates
};

const Case kCases[] = {
    {"RepeatedPoint", Scene::General,
     [](Problem& p) { std::memcpy(p.X + 3, p.X, 3 * sizeof(double)), std::memcpy(p.u + 2, p.u, 2 * sizeof(double)); },
     false},
    {"RepeatedPointsOnPlane", Scene::PlaneX3,
     [](Problem& p) { std::memcpy(p.X + 15, p.X, 3 * sizeof(double)), std::memcpy(p.u + 10, p.u, 2 * sizeof(double)); },
     false},
    {"Collinear", Scene::General, collinear, false},
    {"AllSixEqual",
     Scene::General,
     [](Problem& p) {
       for (int k = 1; k < 6; ++k) std::memcpy(p.X + 3 * k, p.X, 3 * sizeof(double)), std::memcpy(p.u + 2 * k, p.u, 2 * sizeof(double));
     },
     false},
    {"AllZero", Scene::General,
     [](Problem& p) { std::fill_n(p.X, 18, 0.0), std::fill_n(p.u, 12, 0.0), p.r0 = 0; }, false},
    {"AllX1Zero", Scene::General,
     [](Problem& p) {
       for (int k = 0; k < 6; ++k) p.X[3 * k] = 0;
       reproject(p);
     },
     true},
    {"OneX1Zero", Scene::General,
     [](Problem& p) { p.X[6] = 0, reproject(p); }, true},
    {"EveryU1AtR0", Scene::General,
     [](Problem& p) { for (int k = 0; k < 6; ++k) p.u[2 * k] = p.r0; }, false},
    {"EveryU1AtR0OnPlane", Scene::PlaneX3,
     [](Problem& p) { for (int k = 0; k < 6; ++k) p.u[2 * k] = p.r0; }, false},
    {"Coordinates1e150", Scene::General,
     [](Problem& p) { for (double& x : p.X) x *= 1e150; }, false},
    {"CoordinatesEm150", Scene::General,
     [](Problem& p) { for (double& x : p.X) x *= 1e-150; }, false},
    {"Coordinates1e150OnPlane", Scene::PlaneX3,
     [](Problem& p) { for (double& x : p.X) x *= 1e150; }, false},
    {"ImageCoordinates1e150", Scene::General,
     [](Problem& p) { for (double& x : p.u) x *= 1e150; }, false},
    {"Subnormal", Scene::TiltedPlane,
     [](Problem& p) { p.X[4] = 5e-324, p.u[3] = -5e-324; }, false},
    {"NaNInX", Scene::General, [](Problem& p) { p.X[4] = kNaN; }, false},
    {"NaNInXOnTiltedPlane", Scene::TiltedPlane, [](Problem& p) { p.X[4] = kNaN; }, false},
    {"InfInX", Scene::General, [](Problem& p) { p.X[17] = kInf; }, false},
    {"InfInXOnPlane", Scene::PlaneX3, [](Problem& p) { p.X[0] = -kInf; }, false},
    {"NaNInU", Scene::General, [](Problem& p) { p.u[5] = kNaN; }, false},
    {"InfInU", Scene::TiltedPlane, [](Problem& p) { p.u[0] = kInf; }, false},
    {"NaNR0", Scene::General, [](Problem& p) { p.r0 = kNaN; }, false},
    {"InfR0", Scene::PlaneX3, [](Problem& p) { p.r0 = -kInf; }, false},
    {"OneBehindCamera", Scene::General, [](Problem& p) { behindCamera(p, 2); }, true},
    {"AllBehindCamera", Scene::General,
     [](Problem& p) { for (int k = 0; k < 6; ++k) behindCamera(p, k); }, true},
    {"AtPlanarityThreshold", Scene::General, [](Problem& p) { planarityRatio(p, 1e-8); }, false},
    {"JustBelowPlanarityThreshold", Scene::General,
     [](Problem& p) { planarityRatio(p, 0.999e-8); }, false},
    {"JustAbovePlanarityThreshold", Scene::General,
     [](Problem& p) { planarityRatio(p, 1.001e-8); }, false},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DegenerateScenes : public ::testing::TestWithParam<Case> {};

TEST_P(DegenerateScenes, ReturnsWellFormed) {
  const Case& c = GetParam();
  std::mt19937_64 rng(31);
  Problem pr = model::draw(rng, c.scene);
  c.edit(pr);
  Problem before = pr;

  const model::Candidates out = model::solve(pr.X, pr.u, pr.r0);
  EXPECT_TRUE(out.wellFormed()) << out.n;
  EXPECT_EQ(std::memcmp(&before, &pr, sizeof pr), 0) << "inputs changed";
  if (c.truthKnown) {
    ASSERT_LT(model::modelResidual(pr.X, pr.u, pr.r0, pr.truth), 1e-12);
    EXPECT_LT(model::bestError(out, pr.truth), 1e-6) << out.n << " candidates";
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, DegenerateScenes, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
