#include "dorvak/dorvak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>

#include "minimal/general/solve_vw.h"
#include "pose/driver_solver_options.h"
#include "pose/polish_pose.h"
#include "support/candidates.h"
#include "support/garbage.h"
#include "support/general_block.h"
#include "support/model_problem.h"

using namespace dorvak_internal;

namespace {

using model::Candidates;

double backwardErrorOf(const double* X, const double* u, double r0, const model::Pose& p) {
  double x[12];
  Eigen::Map<Eigen::Matrix<double, 12, 1>>(x) << p.v, p.w, p.C, p.t;
  return backwardError(X, u, r0, x);
}

// Every candidate is a root of the caller's data, and no two are the same root. Returns how
// many settled only to within the driver's fitTolerance, above 1e-12: the rare far-out root
// that converges slowly (of the order of 1 in 10^5 candidates).
int expectDistinctRoots(const Candidates& c, const double* X, const double* u, double r0,
                        const std::string& what, double bound = polishDefaults.fitTolerance) {
  int slow = 0;
  for (int k = 0; k < c.n; ++k) {
    const double e = backwardErrorOf(X, u, r0, c.pose(k));
    EXPECT_LE(e, bound) << what << " candidate " << k;
    slow += !(e <= 1e-12);
    for (int j = 0; j < k; ++j)
      EXPECT_GT(model::poseError(c.pose(k), c.pose(j)), 1e-9) << what << " candidates " << j
                                                              << ", " << k;
  }
  return slow;
}

// vScale bounds the components of the true v. Near 0 it is a camera hardly or not at all
// turned against the plane's frame: the rotation a coplanar scene has after any pre-rotation,
// and the plainest board setup there is. misses: measured, at most 5 of 200 with v exactly 0
// (all 200 before the planar chart was moved off v = 0), at most 1 otherwise.
struct SceneCase {
  model::Scene scene;
  const char* name;
  int maxCandidates;
  double vScale = 0.1;
  int misses = 1;
};

class DorvakScenes : public ::testing::TestWithParam<SceneCase> {};

// The truth is among the candidates to the accuracy the data allows, and every candidate is a
// root of the six correspondences.
TEST_P(DorvakScenes, RecoversGroundTruth) {
  const SceneCase& sc = GetParam();
  std::mt19937_64 rng(2024);
  const int trials = 200;
  int recovered = 0, slow = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const model::Problem pr = model::draw(rng, sc.scene, trial % 2 == 0, sc.vScale);
    const Candidates c = model::solve(pr.X, pr.u, pr.r0);
    ASSERT_TRUE(c.wellFormed()) << c.n;
    EXPECT_LE(c.n, sc.maxCandidates);
    recovered += model::bestError(c, pr.truth) < 1e-8;
    const std::string what = sc.name + (" trial " + std::to_string(trial));
    slow += expectDistinctRoots(c, pr.X, pr.u, pr.r0, what);
  }
  EXPECT_GE(recovered, trials - sc.misses) << sc.name;
  EXPECT_LE(slow, 1) << sc.name;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, DorvakScenes,
    ::testing::Values(SceneCase{model::Scene::General, "General", 20},
                      SceneCase{model::Scene::PlaneX3, "PlaneX3", 8},
                      SceneCase{model::Scene::TiltedPlane, "TiltedPlane", 8},
                      SceneCase{model::Scene::PlaneX3, "PlaneX3NotTurned", 8, 0, 8},
                      SceneCase{model::Scene::PlaneX3, "PlaneX3Turned1e6", 8, 1e-6},
                      SceneCase{model::Scene::TiltedPlane, "TiltedPlaneNotTurned", 8, 0, 8},
                      SceneCase{model::Scene::TiltedPlane, "TiltedPlaneTurned1e6", 8, 1e-6}),
    [](const auto& info) { return std::string(info.param.name); });

// Points off a plane by tau of their spread, across the planarity threshold and the band
// where both minimal solvers run: the truth is found as on other scenes, and every candidate
// is a root of the data to 1e-13. misses: measured over the 200 trials, plus one.
struct NearlyPlanarCase {
  double tau;
  int misses;
};

class DorvakNearlyPlanar : public ::testing::TestWithParam<NearlyPlanarCase> {};

TEST_P(DorvakNearlyPlanar, FindsTheTruthAndOnlyRoots) {
  const NearlyPlanarCase& k = GetParam();
  std::mt19937_64 rng(std::uint64_t(2027 - std::log10(k.tau)));
  const int trials = 200;
  int recovered = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const model::Problem pr = model::draw(rng, model::Scene::NearlyPlanar, trial % 2 == 0, 0.1, k.tau);
    const Candidates c = model::solve(pr.X, pr.u, pr.r0);
    ASSERT_TRUE(c.wellFormed()) << c.n;
    recovered += model::bestError(c, pr.truth) < 1e-8;
    expectDistinctRoots(c, pr.X, pr.u, pr.r0, "trial " + std::to_string(trial), 1e-13);
  }
  EXPECT_GE(recovered, trials - k.misses) << "tau " << k.tau;
}

INSTANTIATE_TEST_SUITE_P(Taus, DorvakNearlyPlanar,
                         ::testing::Values(NearlyPlanarCase{1e-10, 1}, NearlyPlanarCase{1e-9, 1},
                                           NearlyPlanarCase{1e-8, 1}, NearlyPlanarCase{1e-7, 2},
                                           NearlyPlanarCase{1e-6, 1}, NearlyPlanarCase{1e-5, 1},
                                           NearlyPlanarCase{1e-4, 1}, NearlyPlanarCase{1e-3, 1}),
                         [](const auto& info) {
                           return "TauEm" + std::to_string(int(std::lround(-std::log10(info.param.tau))));
                         });

// Units and origin: X -> kX + c maps the truth to kC - (I + [v]x) c, kt - [w]x (I + [v]x) c.
// Rounding the moved points to double costs digits of their own: 1e-7 is what the data keeps
// at 1e4 units from the origin, 1e-5 at 1e6. Scales run to the ends of the range: 1e307
// brings the points within a factor of 20 of the largest double. allRoots: every root of the
// scene at scale 1 is representable here too (roots far out have t up to 1e9 there).
struct Frame {
  double scale, offset, found;
  bool allRoots = true;
};

class DorvakFrames : public ::testing::TestWithParam<Frame> {};

TEST_P(DorvakFrames, FindsTheTruthInAnyUnitsAndOrigin) {
  const Frame f = GetParam();
  for (model::Scene scene : {model::Scene::General, model::Scene::PlaneX3, model::Scene::TiltedPlane}) {
    std::mt19937_64 rng(41);
    const int trials = 40;
    int recovered = 0, sameCount = 0;
    for (int trial = 0; trial < trials; ++trial) {
      model::Problem pr = model::draw(rng, scene, trial % 2 == 0);
      const int unmoved = model::solve(pr.X, pr.u, pr.r0).n;
      const Eigen::Vector3d c = f.offset * Eigen::Vector3d(1, -2, 2) / 3;
      for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 3; ++i) pr.X[3 * k + i] = f.scale * pr.X[3 * k + i] + c(i);
      model::Pose& g = pr.truth;
      const Eigen::Vector3d Yc = c + g.v.cross(c);
      g.C = f.scale * g.C - Yc;
      g.t = f.scale * g.t - g.w.cross(Yc);
      const Candidates out = model::solve(pr.X, pr.u, pr.r0);
      recovered += model::bestError(out, g) < f.found;
      sameCount += out.n == unmoved;
      EXPECT_EQ(expectDistinctRoots(out, pr.X, pr.u, pr.r0, "trial " + std::to_string(trial)), 0);
    }
    EXPECT_GE(recovered, trials - 1) << "scene " << int(scene);
    // The same roots, but for one that is far out or lies nearly on another.
    if (f.allRoots) {
      EXPECT_GE(sameCount, trials - 1) << "scene " << int(scene);
    }
  }
}

std::string frameName(const ::testing::TestParamInfo<Frame>& info) {
  const auto tag = [](double x) {
    const int e = int(std::lround(std::log10(x)));
    return x == 0 ? std::string("0") : (e < 0 ? "Em" + std::to_string(-e) : "E" + std::to_string(e));
  };
  return "Scale" + tag(info.param.scale) + "Offset" + tag(info.param.offset);
}

INSTANTIATE_TEST_SUITE_P(Frames, DorvakFrames,
                         ::testing::Values(Frame{1e-300, 0, 1e-8}, Frame{1e-200, 0, 1e-8},
                                           Frame{1e-150, 0, 1e-8}, Frame{1e-12, 0, 1e-8},
                                           Frame{1e-9, 0, 1e-8},
                                           Frame{1e-6, 0, 1e-8}, Frame{1e6, 0, 1e-8},
                                           Frame{1e9, 0, 1e-8}, Frame{1e12, 0, 1e-8},
                                           Frame{1e150, 0, 1e-8}, Frame{1e200, 0, 1e-8},
                                           Frame{1e300, 0, 1e-8, false},
                                           Frame{1e307, 0, 1e-8, false},
                                           Frame{1, 1e3, 1e-8}, Frame{1, 1e4, 1e-7},
                                           Frame{1, 1e6, 1e-5}, Frame{1e-6, 1e-3, 1e-8},
                                           Frame{1e6, 1e9, 1e-7}),
                         frameName);

struct Stored {
  double X[18], u[12], r0;
};

// Six points on X3 = 6, for which a root near infinity of the planar path (|v| = 13) used to
// be returned, fitting the correspondences only to a backward error of 4e-7.
const Stored kFarOutOnPlane = {
    {0x1.f3fabe34489cp-1, 0x1.ece101fb0a54p-1, 0x1.8p+2, -0x1.03851dba47ec4p+1,
      -0x1.343ad686530d4p+0, 0x1.8p+2, -0x1.fece99425ef88p-2, -0x1.35e4da47ae63ep+0, 0x1.8p+2,
      -0x1.e2ea4188df0aep+0, 0x1.de3db3544838p-5, 0x1.8p+2, -0x1.53d957ce7355p-3,
      0x1.036f8afbe1fe4p-1, 0x1.8p+2, -0x1.dbca6e91ce2e4p-2, -0x1.0c93575503fc7p+0, 0x1.8p+2},
    {0x1.9067867a63c69p-3, 0x1.9b52619b1bcdp-4, -0x1.db53dc2db1f44p-3, -0x1.2de11f12407d5p-2,
      -0x1.874b86793f7aap-7, -0x1.15cf19be825acp-2, -0x1.bc9a443927b99p-3, -0x1.89192fb6e01dp-4,
      0x1.d3227c23276c3p-6, 0x1.5f3d4f72cd97ap-8, -0x1.f9fedc2d67224p-8, -0x1.f6654d1433e7dp-3},
    0x0p+0};
// A tilted plane: once returned, a candidate with |v| = 7.6e3 and a backward error of 4e-6.
const Stored kFarOutOnTiltedPlane = {
    {-0x1.42de582c7d7bfp+1, 0x1.45577dc11e7dp-4, 0x1.e66ff239b0d67p+2, -0x1.142abf25afd03p-2,
      0x1.4060c5678c7ffp+1, 0x1.c78cc67be5aecp+2, -0x1.7bf6ab7436ef8p+0, 0x1.14f71acdeb011p+1,
      0x1.eb38e02ebd64dp+2, -0x1.94a1c60f774acp+0, 0x1.c320cff3999dp+0, 0x1.e6afd5e9c3824p+2,
      -0x1.5ec39b2dac3d2p+0, -0x1.da34b707f108dp-2, 0x1.b39a9026e2c7fp+2, -0x1.96f2f8af0c344p+0,
      0x1.2d7e8fecec1e2p-2, 0x1.ca259dc6daf41p+2},
    {-0x1.caab41f76c388p-3, -0x1.d16ed297fd1b8p-5, 0x1.df91a10665304p-4, 0x1.5029dc40edc46p-2,
      -0x1.0d439d2f1af7bp-4, 0x1.01da3c654f48ap-2, -0x1.5529a6fc8d68ep-4, 0x1.8bd67c966c09ep-3,
      -0x1.53e991138b4cfp-4, -0x1.45dd976b4b763p-3, -0x1.a81eb27ec03c4p-4,
      -0x1.e360e5007eae3p-6},
    -0x1.55f840c3e4498p-4};
// General position: once returned, a candidate with a backward error of 2e-9.
const Stored kLooseGeneral = {
    {-0x1.2b10c6881824ep+1, 0x1.07773ebfa8c6cp+1, 0x1.2a30d6cda8404p+2, 0x1.6ca9fa0e6ebcp-6,
      0x1.2fa581188b374p+0, 0x1.cd6dfe3486317p+2, -0x1.b83422bc4a6ep-1, 0x1.1d8b7709b2b22p+0,
      0x1.ae47f64413491p+2, -0x1.35b57eed733a6p+1, 0x1.71663d38818ccp-1, 0x1.64e2407ce3c89p+2,
      -0x1.b31b5ab1edfp-8, -0x1.06c3e9cbb13dcp-1, 0x1.c2103674c4cfap+2, -0x1.2839339350c22p+1,
      0x1.24fd9fb20e109p+1, 0x1.50c467ee210e2p+2},
    {-0x1.882145a63ede4p-2, 0x1.7673d8f05fc15p-2, 0x1.6454dc3900daap-4, 0x1.107fa944b6a83p-3,
      -0x1.2047214f2c6fp-5, 0x1.05f532376b9ep-3, -0x1.3e449e8aee0aep-2, 0x1.057d6368dd03ap-4,
      0x1.96c3c586803e7p-4, -0x1.bbb2797b2735bp-4, -0x1.5c4053938010cp-2, 0x1.7f13ffd24ab52p-2},
    0x1.bd433810dcafp-3};
// General position with 12 real solutions.
const Stored kTwelveRoots = {
    {-0x1.d24b26d4f4b4bp+0, 0x1.25c720c3c64ep-2, 0x1.61acef9569b7fp+2, 0x1.143c150c9d404p-2,
      0x1.d8ab6fadf02f4p+0, 0x1.436da55cdf50ap+2, 0x1.375fcd03cbae8p-3, -0x1.deb68c77f30d9p+0,
      0x1.a0d23916a101ep+2, -0x1.cbd66741f9fdep-1, -0x1.e3140ae4ec66p+0, 0x1.7a4d76c01d9c8p+2,
      -0x1.342a189c6b47p+1, -0x1.60ea44dd1b68ep+0, 0x1.6000efe489fc6p+2, 0x1.307e67e39dcacp-2,
      0x1.b30704a0bad3p+0, 0x1.5457e60e4744ap+2},
    {-0x1.97f4ea69e28ep-2, 0x1.2e2556e9cee86p-4, 0x1.58763423cf9cp-4, 0x1.04aecb73d6453p-1,
      0x1.d361ff0e63de8p-5, -0x1.1fce2a556d4e6p-2, -0x1.234aff0c59d44p-3, -0x1.6684e3ff5ddddp-2,
      -0x1.0a36e41cbd1adp-1, -0x1.4627f1915e5c1p-2, 0x1.4d6dc6140847p-4, 0x1.c8ddf4cfc218cp-2},
    0x1.afa3d828d61a6p-2};
// General position: the solver returns 8 roots of which two, polished, are the same one.
const Stored kRepeatedRoot = {
    {0x1.2ff8c4056575dp+0, 0x1.59f39b1bc7038p+1, 0x1.b9f0c0ba28f93p+2, -0x1.6b1fd4fad6538p-3,
      0x1.ca11e7ff8a52bp-1, 0x1.8d91eb91ebb43p+2, 0x1.7eaf7137a20d4p-2, -0x1.12d5060a58d8bp-1,
      0x1.c26f6a0706d0bp+2, -0x1.955c2ebdb9546p+0, -0x1.b6c56f724df8fp-1, 0x1.fa7908b38674cp+2,
      -0x1.e8724fdb6f6c5p+0, 0x1.a5bb3ae259efap+0, 0x1.dfb2fdc906a5ep+2, -0x1.973fd54c7ca38p+0,
      0x1.1b3879273a74p+1, 0x1.08bb0d561670cp+3},
    {0x1.bf5f96f5ff052p-2, 0x1.a5ac669228bcfp-2, 0x1.53db68d72bbeep-3, 0x1.d10600e294c79p-4,
      0x1.04e8140e143eap-2, -0x1.0d6931911e8abp-3, -0x1.1022a71df639cp-4, -0x1.1191339173441p-3,
      -0x1.2b27eddc438d4p-3, 0x1.da850d918782ep-3, -0x1.2f941e37ec19ep-4, 0x1.2db3dbe6a2d05p-2},
    -0x1.0ea9ddaf5ed6ep-2};

// Candidates that are no roots of the data are not returned, and the roots that are stay.
TEST(Dorvak, ReturnsOnlyRootsWhereFarOutCandidatesUsedToBeReturned) {
  const Stored* cases[] = {&kFarOutOnPlane, &kFarOutOnTiltedPlane, &kLooseGeneral};
  for (const Stored* s : cases) {
    const Candidates c = model::solve(s->X, s->u, s->r0);
    EXPECT_GE(c.n, 4);
    EXPECT_EQ(expectDistinctRoots(c, s->X, s->u, s->r0, "stored scene"), 0);
  }
}

// The general solver's roots of a stored scene against what the driver returns: a poor second
// copy of a root is moved onto it by the polish and dropped; more than 10 real solutions all
// come through.
TEST(Dorvak, ReturnsEveryRootOnce) {
  struct Case {
    const char* name;
    const Stored& scene;
    int solver, driver;
  };
  const Case cases[] = {{"repeated root", kRepeatedRoot, 8, 7}, {"twelve roots", kTwelveRoots, 12, 12}};
  for (const Case& k : cases) {
    const Stored& s = k.scene;
    model::Problem pr;
    std::memcpy(pr.X, s.X, sizeof s.X), std::memcpy(pr.u, s.u, sizeof s.u), pr.r0 = s.r0;
    double c[60], roots[20 * 6];
    model::generalBlock(pr, c);
    ASSERT_EQ(solveVW(c, kGeneralInDriver, roots), k.solver) << k.name;
    const Candidates out = model::solve(s.X, s.u, s.r0);
    EXPECT_EQ(out.n, k.driver) << k.name;
    EXPECT_EQ(expectDistinctRoots(out, s.X, s.u, s.r0, k.name), 0) << k.name;
  }
}

// A point imaged on an axis of the image (u1 = 0 or u2 = 0, exactly): the point is placed
// where the truth sees it there.
TEST(Dorvak, FindsTheTruthWithAnImagePointOnAnAxis) {
  const double onAxis[][2] = {{0.0, 0.1}, {0.125, 0.0}, {0.0, 0.0}};
  for (const auto& q : onAxis) {
    std::mt19937_64 rng(12);
    for (int trial = 0; trial < 10; ++trial) {
      model::Problem pr = model::draw(rng, trial % 2 ? model::Scene::General : model::Scene::PlaneX3);
      const model::Pose& g = pr.truth;
      const double s = q[0] - pr.r0, depth = 6;
      const Eigen::Matrix3d I = Eigen::Matrix3d::Identity();
      const Eigen::Matrix3d A = (I + s * model::cross(g.w)) * (I + model::cross(g.v));
      const Eigen::Vector3d X = A.inverse() * (depth * Eigen::Vector3d(q[0], q[1], 1) - g.C - s * g.t);
      for (int i = 0; i < 3; ++i) pr.X[3 * 2 + i] = X(i);
      pr.u[4] = q[0], pr.u[5] = q[1];
      const Candidates c = model::solve(pr.X, pr.u, pr.r0);
      EXPECT_LT(model::bestError(c, g), 1e-8) << q[0] << ", " << q[1] << " trial " << trial;
    }
  }
}

// With one correspondence repeated the echelon pivots are not where the blocks are read
// from: nothing is returned rather than candidates that fit no pose.
TEST(Dorvak, RepeatedCorrespondenceGivesNoCandidates) {
  std::mt19937_64 rng(3);
  for (int trial = 0; trial < 20; ++trial) {
    model::Problem pr = model::draw(rng, trial % 2 ? model::Scene::General : model::Scene::PlaneX3);
    const int a = trial % 6, b = (trial + 1 + trial / 6) % 6;
    std::memcpy(pr.X + 3 * b, pr.X + 3 * a, 3 * sizeof(double));
    std::memcpy(pr.u + 2 * b, pr.u + 2 * a, 2 * sizeof(double));
    const Candidates c = model::solve(pr.X, pr.u, pr.r0);
    EXPECT_TRUE(c.wellFormed());
    EXPECT_EQ(c.n, 0) << "trial " << trial;
  }
}

// The polish options: with an infinite tolerance nothing is dropped for its fit, so every
// candidate of the default polish is among those returned, unchanged.
TEST(Dorvak, PolishOptionsOnlyLoosenWhatIsReturned) {
  const Stored& s = kFarOutOnPlane;
  Candidates strict = model::solve(s.X, s.u, s.r0), all;
  RefineOptions keep = polishDefaults;
  keep.fitTolerance = std::numeric_limits<double>::infinity();
  all.n = solvePose(s.X, s.u, s.r0, keep, all.C, all.t, all.v, all.w);
  EXPECT_GE(all.n, strict.n);
  for (int k = 0; k < strict.n; ++k) {
    double best = 1;
    for (int j = 0; j < all.n; ++j) best = std::min(best, model::poseError(all.pose(j), strict.pose(k)));
    EXPECT_EQ(best, 0.0) << k;
  }
}

TEST(Dorvak, DegenerateInputsWriteNothingPastTheCandidates) {
  std::mt19937_64 rng(5);
  const model::Problem base = model::draw(rng, model::Scene::General);
  double same[18];
  for (int k = 0; k < 6; ++k) std::copy_n(base.X, 3, same + 3 * k);
  double zeros[18] = {};
  for (const double* X : {same, zeros}) {
    const Candidates c = model::solve(X, base.u, base.r0);
    EXPECT_TRUE(c.wellFormed());
    EXPECT_EQ(c.n, 0);
  }
}

// Which scalar types the entry takes: double, and nothing that would compile and then fail to
// link.
template <typename T, typename = void>
struct TakesScalar : std::false_type {};
template <typename T>
using Out = T (&)[60];
template <typename T>
struct TakesScalar<T, std::void_t<decltype(dorvak(
                          std::declval<const T*>(), std::declval<const T*>(), std::declval<T>(),
                          std::declval<Out<T>>(), std::declval<Out<T>>(), std::declval<Out<T>>(),
                          std::declval<Out<T>>()))>> : std::true_type {};
static_assert(TakesScalar<double>::value, "double is the scalar");
static_assert(!TakesScalar<float>::value, "float is no scalar of the entry");
static_assert(!TakesScalar<long double>::value, "long double is no scalar of the entry");

// Written as a user writes it: non-const arrays and an integer r0.
TEST(Dorvak, TakesAnIntegerR0) {
  std::mt19937_64 rng(13);
  model::Problem pr = model::draw(rng, model::Scene::General, /*r0Zero=*/true);
  double X[18], u[12], C[60], t[60], v[60], w[60];
  std::copy_n(pr.X, 18, X);
  std::copy_n(pr.u, 12, u);
  const int n = dorvak(X, u, 0, C, t, v, w);
  const Candidates c = model::solve(pr.X, pr.u, 0.0);
  ASSERT_EQ(n, c.n);
  EXPECT_GT(n, 0);
  EXPECT_EQ(std::memcmp(C, c.C, sizeof(double) * 3 * n), 0);
}

// dorvakSolve is the array entry with named fields: the same candidates bit for bit, ok when
// there are any, and a reason that fits the input when there are none.
TEST(DorvakSolve, IsTheArrayEntryWithAReason) {
  std::mt19937_64 rng(17);
  int seen[8] = {};
  for (int trial = 0; trial < 400; ++trial) {
    const model::Problem pr = model::drawMixed(rng);
    const Candidates c = model::solve(pr.X, pr.u, pr.r0);
    const DorvakCandidates d = dorvakSolve(pr.X, pr.u, pr.r0);
    ASSERT_EQ(static_cast<int>(d.candidates.size()), c.n) << trial;
    for (int k = 0; k < c.n; ++k) {
      const DorvakCandidate& e = d.candidates[static_cast<std::size_t>(k)];
      EXPECT_EQ(std::memcmp(e.v, c.v + 3 * k, sizeof e.v), 0) << trial;
      EXPECT_EQ(std::memcmp(e.w, c.w + 3 * k, sizeof e.w), 0) << trial;
      EXPECT_EQ(std::memcmp(e.C, c.C + 3 * k, sizeof e.C), 0) << trial;
      EXPECT_EQ(std::memcmp(e.t, c.t + 3 * k, sizeof e.t), 0) << trial;
    }
    EXPECT_EQ(d.ok, c.n > 0) << trial;
    EXPECT_EQ(d.ok, d.status == DorvakStatus::Ok) << trial;
    bool finite = std::isfinite(pr.r0);
    for (double x : pr.X) finite = finite && std::isfinite(x);
    for (double x : pr.u) finite = finite && std::isfinite(x);
    EXPECT_EQ(d.status == DorvakStatus::InvalidInput, !finite) << trial;
    ++seen[static_cast<int>(d.status)];
  }
  // The mix holds every reason a six-point call can have.
  for (DorvakStatus s : {DorvakStatus::Ok, DorvakStatus::InvalidInput,
                         DorvakStatus::DegeneratePoints, DorvakStatus::NoRealRoot})
    EXPECT_GT(seen[static_cast<int>(s)], 0) << dorvakStatusText(s);
}

TEST(DorvakSolve, NamesTheReason) {
  std::mt19937_64 rng(19);
  const model::Problem base = model::draw(rng, model::Scene::General);
  const auto statusOf = [&](const std::function<void(model::Problem&)>& edit) {
    model::Problem p = base;
    edit(p);
    return dorvakSolve(p.X, p.u, p.r0).status;
  };
  EXPECT_EQ(statusOf([](model::Problem&) {}), DorvakStatus::Ok);
  EXPECT_EQ(statusOf([](model::Problem& p) { p.u[3] = std::numeric_limits<double>::infinity(); }),
            DorvakStatus::InvalidInput);
  EXPECT_EQ(statusOf([](model::Problem& p) { p.r0 = std::numeric_limits<double>::quiet_NaN(); }),
            DorvakStatus::InvalidInput);
  EXPECT_EQ(statusOf([](model::Problem& p) {
              for (int k = 1; k < 6; ++k) std::copy_n(p.X, 3, p.X + 3 * k);
            }),
            DorvakStatus::DegeneratePoints);
  EXPECT_EQ(statusOf([](model::Problem& p) {  // collinear
              for (int k = 0; k < 6; ++k)
                for (int i = 0; i < 3; ++i) p.X[3 * k + i] = p.X[i] + 0.5 * k * (i + 1);
            }),
            DorvakStatus::DegeneratePoints);
  EXPECT_EQ(statusOf([](model::Problem& p) {  // a repeated correspondence
              std::copy_n(p.X, 3, p.X + 6);
              std::copy_n(p.u, 2, p.u + 4);
            }),
            DorvakStatus::DegeneratePoints);
  EXPECT_EQ(dorvakSolve(nullptr, base.u, base.r0).status, DorvakStatus::InvalidInput);
  EXPECT_EQ(dorvakSolve(base.X, nullptr, base.r0).status, DorvakStatus::InvalidInput);
}

TEST(Dorvak, IsDeterministic) {
  std::mt19937_64 rng(11);
  const model::Problem pr = model::draw(rng, model::Scene::TiltedPlane);
  EXPECT_TRUE(model::solve(pr.X, pr.u, pr.r0) == model::solve(pr.X, pr.u, pr.r0));
}

}  // namespace
