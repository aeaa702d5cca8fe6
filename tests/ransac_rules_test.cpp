// The estimator's rules, each pinned on a scene where breaking it changes the result: the
// inlier floor, the samples the stop rule draws, MSAC deciding between local optima, the
// least-squares optimum returned, the seed, motion models converted both ways, the time
// budget, the interrupt and the threshold's range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ransac_scene.h"
#include "dorvak/dorvak_ransac.h"
#include "robust/motion.h"
#include "robust/samplers.h"
#include "robust/search_tuning.h"
#include "robust/stop_check.h"

using namespace ransac_scene;
using namespace dorvak_internal;

namespace {

struct SamplerCase {
  const char* name;
  DorvakSampler sampler;
  int sampleSize;
};
const SamplerCase kSamplers[] = {{"Band", DorvakSampler::Band, 3},
                                 {"SixPoint", DorvakSampler::SixPoint, 6}};
class Samplers : public ::testing::TestWithParam<SamplerCase> {};
std::string samplerName(const ::testing::TestParamInfo<SamplerCase>& i) { return i.param.name; }

Setting turning(int points, double outliers, double noisePx = 0) {
  Setting st;
  st.points = points;
  st.outlierShare = outliers;
  st.noisePx = noisePx;
  st.degreesPerFrame = 20;
  return st;
}

DorvakPose estimate(const Scene& sc, DorvakRansacOptions o) {
  return dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o);
}

DorvakRansacOptions withSampler(DorvakSampler s) {
  DorvakRansacOptions o;
  o.sampler = s;
  return o;
}

// An all-outlier scene: nothing explains twelve points.
Scene allOutliers(int n) {
  Scene sc = makeScene(turning(n, 1.0), 5);
  return sc;
}

}  // namespace

// Eleven exact points are no pose (six fit any sample and a few more fall in by chance);
// twelve are. Fewer than twelve points are not searched at all.
TEST_P(Samplers, TwelveInliersMakeAPoseElevenDoNot) {
  for (int n : {11, 12}) {
    SCOPED_TRACE(n);
    const Scene sc = makeScene(turning(n, 0), 31);
    const DorvakPose p = estimate(sc, withSampler(GetParam().sampler));
    EXPECT_EQ(p.ok, n == 12);
    EXPECT_EQ(p.status, n == 12 ? DorvakStatus::Ok : DorvakStatus::TooFewInliers);
    if (n == 11) {
      EXPECT_EQ(p.iterations, 0);
    }
  }
}

// Noise-free, half the points wrong: once the true inliers are the best support the stop rule
// draws ceil(log(1 - 0.99) / log(1 - 0.5^k)) samples for k-point samples: 35 for three
// points, 293 for six.
TEST_P(Samplers, StopRuleDrawsTheTextbookSamples) {
  const int expected = GetParam().sampleSize == 3 ? 35 : 293;
  for (std::uint64_t seed : {41, 42}) {
    const Scene sc = makeScene(turning(100, 0.5), seed);
    const DorvakPose p = estimate(sc, withSampler(GetParam().sampler));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.inliers.size(), 50u);
    EXPECT_EQ(p.iterations, expected) << seed;
  }
}

// Data no pose explains are given up once a pose with minInliers of the points would have
// given a sample of its inliers only, with the confidence asked: the textbook count for
// C(minInliers, k) / C(n, k), k = 3 (band) or 6, which the band sampler draws exactly where its
// band spans every point (wrong matches only; no margin, no least count of samples).
TEST_P(Samplers, NoPoseStopsAtTheCountOfAPoseAtTheFloor) {
  const bool band = GetParam().sampleSize == 3;
  const struct {
    int points, floor;
    int band, sixPoint;
  } cases[] = {{20, 12, 22, 191}, {20, 13, 16, 102}, {100, 12, 3383, 10000}};
  SearchTuning tuning;
  tuning.hopelessMargin = 1;
  tuning.hopelessSamples = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.points << " points, floor " << c.floor);
    const Scene sc = allOutliers(c.points);
    DorvakRansacOptions o = withSampler(GetParam().sampler);
    o.minInliers = c.floor;
    const DorvakPose p = tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, tuning);
    EXPECT_EQ(p.status, DorvakStatus::TooFewInliers);
    EXPECT_EQ(p.iterations, band ? c.band : c.sixPoint);
  }
  // By default with a margin for the clean samples that make no pose, and at least 3,000;
  // at confidence 1 never.
  const Scene none = allOutliers(100), few = allOutliers(20);
  EXPECT_EQ(estimate(few, withSampler(GetParam().sampler)).iterations, 3000);
  if (band) EXPECT_EQ(estimate(none, withSampler(GetParam().sampler)).iterations, 8457);
  DorvakRansacOptions sure = withSampler(GetParam().sampler);
  sure.confidence = 1;
  EXPECT_EQ(estimate(few, sure).iterations, sure.maxIterations);
}

// Nor once a hypothesis has had the support to be optimised: 11 exact inliers of 20 are no
// pose, and the search draws every sample allowed; as do 12 with the floor at 13.
TEST_P(Samplers, HintOfAPoseDrawsEverySample) {
  for (int floor : {12, 13}) {
    const Scene sc = makeScene(turning(20, floor == 12 ? 0.45 : 0.4), 33);
    DorvakRansacOptions o = withSampler(GetParam().sampler);
    o.maxIterations = 300;
    o.minInliers = floor;
    SearchTuning tuning;
    tuning.hopelessSamples = 0;
    const DorvakPose p = tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, tuning);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.status, DorvakStatus::TooFewInliers);
    EXPECT_EQ(p.iterations, 300);
  }
}

// Match scores never make the search give up sooner: it counts the samples of a short
// best-scored prefix as if the scores ranked the inliers last.
TEST(DorvakRansacRules, MatchScoresNeverGiveUpSooner) {
  const Scene sc = allOutliers(20);
  SearchTuning tuning;
  tuning.hopelessMargin = 1;
  tuning.hopelessSamples = 0;
  std::vector<double> scores(sc.n());
  for (int k = 0; k < sc.n(); ++k) scores[k] = k;
  DorvakRansacOptions o;
  const DorvakPose plain = tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, tuning);
  o.matchScores = scores.data();
  const DorvakPose scored = tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, tuning);
  EXPECT_EQ(plain.iterations, 22);
  EXPECT_EQ(scored.status, DorvakStatus::TooFewInliers);
  EXPECT_GT(scored.iterations, 10 * plain.iterations);
}

// A pose of exactly minInliers true matches among many wrong ones is still found by the band
// sampler, for most seeds: 20 of 100 at 20 deg/frame with the floor at 20, and 12 of 100 of a
// still camera at the default floor.
TEST(DorvakRansacRules, PoseAtTheFloorIsFoundMostOfTheTime) {
  struct {
    double outliers, degreesPerFrame;
    int minInliers;
  } cases[] = {{0.8, 20, 20}, {0.88, 0, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minInliers);
    int found = 0;
    for (int seed = 0; seed < 10; ++seed) {
      Setting st = turning(100, c.outliers);
      st.degreesPerFrame = c.degreesPerFrame;
      const Scene sc = makeScene(st, 100 + seed);
      DorvakRansacOptions o;
      o.minInliers = c.minInliers;
      o.seed = seed;
      const DorvakPose p = estimate(sc, o);
      found += p.ok && p.inliers.size() == static_cast<std::size_t>(c.minInliers) &&
               rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc) < 1e-6;
    }
    EXPECT_GE(found, 7);
  }
}

// Quality-ordered draws grow their prefix: the 30 best-scored points are all wrong, so only a
// prefix grown past them holds a clean sample, and within 300 samples it has (by then it holds
// about a quarter of the points for three-point samples, half for six).
TEST_P(Samplers, QualityOrderedPrefixGrowsPastWrongTopScores) {
  for (std::uint64_t seed : {91, 92, 93}) {
    SCOPED_TRACE(seed);
    const Scene sc = makeScene(turning(200, 0.3), seed);
    std::vector<double> scores(sc.n());
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uni(0, 1);
    int top = 0;
    for (int k = 0; k < sc.n(); ++k) scores[k] = !sc.inlier[k] && top++ < 30 ? 2 + uni(rng) : uni(rng);
    DorvakRansacOptions o = withSampler(GetParam().sampler);
    o.matchScores = scores.data();
    o.maxIterations = 300;
    const DorvakPose p = estimate(sc, o);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.inliers.size(), 140u);
    EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Robust, Samplers, ::testing::ValuesIn(kSamplers), samplerName);

// A band sample's other points lie within halfWidth ranks, in row order, of its first; a band
// at either end of the order keeps its width of 2 halfWidth + 1 ranks.
TEST(SampleDrawer, BandSamplesLieInTheRankWindowOfTheirFirstPoint) {
  const int n = 60, half = 5;
  std::vector<int> rowOrder(n);
  for (int k = 0; k < n; ++k) rowOrder[k] = k;
  std::mt19937_64 shuffler(3);
  std::shuffle(rowOrder.begin(), rowOrder.end(), shuffler);
  std::vector<int> rank(n);
  for (int r = 0; r < n; ++r) rank[rowOrder[r]] = r;
  SampleDrawer drawer(n, 3, rowOrder, {}, 7);
  int farthestFromFirst = 0, farthestFromLast = 0;
  for (int it = 1; it <= 20000; ++it) {
    int idx[3];
    drawer.drawBand(it, half, idx);
    const int r = rank[idx[0]];
    const int begin = std::min(std::max(0, r - half), n - 2 * half - 1);
    for (int k = 1; k < 3; ++k) {
      ASSERT_GE(rank[idx[k]], begin) << r;
      ASSERT_LT(rank[idx[k]], begin + 2 * half + 1) << r;
      ASSERT_NE(idx[k], idx[0]);
      if (r == 0) farthestFromFirst = std::max(farthestFromFirst, rank[idx[k]]);
      if (r == n - 1) farthestFromLast = std::max(farthestFromLast, n - 1 - rank[idx[k]]);
    }
    ASSERT_NE(idx[1], idx[2]);
  }
  EXPECT_EQ(farthestFromFirst, 2 * half);
  EXPECT_EQ(farthestFromLast, 2 * half);
}

// A random subset is drawn from all the indices, ascending and distinct.
TEST(SampleDrawer, RandomSubsetsComeFromAllTheIndices) {
  std::vector<int> all(1000);
  for (int k = 0; k < 1000; ++k) all[k] = 3 * k;
  std::mt19937_64 rng(5);
  int largest = 0;
  for (int draw = 0; draw < 20; ++draw) {
    const std::vector<int> s = randomSubset(all, 10, rng);
    ASSERT_EQ(s.size(), 10u);
    EXPECT_TRUE(std::adjacent_find(s.begin(), s.end(), std::greater_equal<int>()) == s.end());
    largest = std::max(largest, s.back());
  }
  EXPECT_GT(largest, 2700);
  EXPECT_EQ(randomSubset({4, 1}, 10, rng), (std::vector<int>{4, 1}));
}

// Two local optima: the truth explains 30 points exactly, a second camera 36 points each
// 0.6 thresholds off. MSAC prefers the truth (36 x 0.36 + 64 > 70 squared thresholds); a
// count of inliers would take the other one.
TEST(DorvakRansacRules, MsacNotTheInlierCountDecides) {
  Setting st = turning(100, 0.7);
  st.degreesPerFrame = 0;
  st.speedPerFrame = 0;
  Scene sc = makeScene(st, 51);
  const double tau = DorvakRansacOptions{}.threshold;
  const Eigen::Matrix3d R2 = rotation(Eigen::Vector3d(0.3, -0.2, 0.25)) * sc.R;
  const Eigen::Vector3d C2 = sc.C + Eigen::Vector3d(0.4, -0.3, 0.2);
  std::mt19937_64 rng(52);
  std::uniform_real_distribution<double> uni(-1, 1);
  int placed = 0;
  for (int k = 0; k < sc.n() && placed < 36; ++k) {
    if (sc.inlier[k]) continue;
    const Eigen::Vector3d ray(kHalfRows * uni(rng), kHalfCols * uni(rng), 1);
    const double angle = kPi * uni(rng);
    Eigen::Map<Eigen::Vector3d>(&sc.X[3 * k]) = R2.transpose() * ((6 + 2 * uni(rng)) * ray - C2);
    Eigen::Map<Eigen::Vector2d>(&sc.u[2 * k]) =
        ray.head<2>() + 0.6 * tau * Eigen::Vector2d(std::cos(angle), std::sin(angle));
    ++placed;
  }
  ASSERT_EQ(placed, 36);
  for (DorvakSampler s : {DorvakSampler::Band, DorvakSampler::SixPoint}) {
    const DorvakPose p = estimate(sc, withSampler(s));
    ASSERT_TRUE(p.ok);
    EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 1e-6);
    EXPECT_EQ(p.inliers.size(), 30u);
  }
}

// On noisy data the pose returned is a minimum of the squared reprojection error of its
// inliers: along each of the 12 parameters the Newton step from it is a small part of the
// parameter's standard error (sigma / sqrt(curvature / 2), sigma^2 the cost per degree of
// freedom), which no error figure tells from the minimum; and its inliers are the points it
// projects within the threshold. Where the inliers change in the refinement (2 px of noise on
// 300 points), it fits them again; on a plane the minimum lies along a long flat valley that
// takes it more iterations.
TEST(DorvakRansacRules, ReturnsALeastSquaresOptimum) {
 const struct {
  int points;
  double noisePx, degreesPerFrame;
  bool planar;
  std::uint64_t scene, seed;
 } cases[] = {{200, 1, 20, false, 61, 0}, {300, 2, 0, false, 2000, 0}, {100, 1, 0, true, 2000, 0}};
 for (const auto& c : cases) {
  SCOPED_TRACE(c.scene);
  Setting st = turning(c.points, 0.3, c.noisePx);
  st.degreesPerFrame = c.degreesPerFrame;
  st.planar = c.planar;
  const Scene sc = makeScene(st, c.scene);
  DorvakRansacOptions o;
  o.seed = c.seed;
  const DorvakPose p = estimate(sc, o);
  ASSERT_TRUE(p.ok);
  const double tau = DorvakRansacOptions{}.threshold;
  std::vector<int> within;
  for (int k = 0; k < sc.n(); ++k) {
    double u[2];
    if (dorvakProject(p, &sc.X[3 * k], u) &&
        std::hypot(u[0] - sc.u[2 * k], u[1] - sc.u[2 * k + 1]) <= tau)
      within.push_back(k);
  }
  EXPECT_EQ(p.inliers, within);
  const auto cost = [&](const DorvakPose& q) {
    double sum = 0;
    for (int k : p.inliers) {
      double u[2];
      if (!dorvakProject(q, &sc.X[3 * k], u)) return std::numeric_limits<double>::infinity();
      sum += std::pow(u[0] - sc.u[2 * k], 2) + std::pow(u[1] - sc.u[2 * k + 1], 2);
    }
    return sum;
  };
  const double c0 = cost(p), h = 1e-5;
  EXPECT_NEAR(p.rms, std::sqrt(c0 / p.inliers.size()), 1e-9 * p.rms);
  const double sigma = std::sqrt(c0 / (2.0 * static_cast<double>(p.inliers.size()) - 12));
  for (int j = 0; j < 12; ++j) {
    DorvakPose plus = p, minus = p;
    Motion a = motionOf(p), b = a;
    Eigen::Matrix<double, 12, 1> d = Eigen::Matrix<double, 12, 1>::Zero();
    d(j) = h;
    a.R = rotationExp(d.segment<3>(0)) * a.R;
    b.R = rotationExp(-d.segment<3>(0)) * b.R;
    a.w += d.segment<3>(3), b.w -= d.segment<3>(3);
    a.C += d.segment<3>(6), b.C -= d.segment<3>(6);
    a.t += d.segment<3>(9), b.t -= d.segment<3>(9);
    writePose(a, plus);
    writePose(b, minus);
    const double cp = cost(plus), cm = cost(minus);
    const double gradient = (cp - cm) / (2 * h), curvature = (cp + cm - 2 * c0) / (h * h);
    ASSERT_GT(curvature, 0) << j;
    EXPECT_LT(std::abs(gradient / curvature), 0.05 * sigma / std::sqrt(curvature / 2))
        << "parameter " << j;
  }
 }
}

// A board's rolling-shutter pose lies along a long, nearly flat valley of the error: on this
// noise-free board (10 deg/frame, 30 % wrong) the refinement reaches the truth only with the
// planar rounds' longer run (30 iterations a round end 3.8 deg off).
TEST(DorvakRansacRules, PlanarRefinementFollowsTheValleyToTheTruth) {
  Setting st = turning(100, 0.3);
  st.degreesPerFrame = 10;
  st.planar = true;
  const Scene sc = makeScene(st, 5009);
  const DorvakPose p = estimate(sc, {});
  ASSERT_TRUE(p.ok);
  EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 1e-6);
}

// Different seeds draw different samples (seen in the sample counts and the poses' last bits).
TEST(DorvakRansacRules, TheSeedChangesTheSamples) {
  const Scene sc = makeScene(turning(100, 0.5, 1.0), 71);
  std::set<std::pair<int, double>> outcomes;
  for (std::uint64_t seed = 0; seed < 5; ++seed) {
    DorvakRansacOptions o;
    o.seed = seed;
    const DorvakPose p = estimate(sc, o);
    ASSERT_TRUE(p.ok);
    outcomes.insert({p.iterations, p.R[0]});
  }
  EXPECT_GT(outcomes.size(), 1u);
}

// Every model converted to every other and back is the same motion.
TEST(DorvakRansacRules, ModelConversionsRoundTrip) {
  Motion m;
  m.R = rotation(Eigen::Vector3d(0.3, -1.1, 0.4));
  m.C << 1, -2, 7;
  m.t << 0.05, 0.02, -0.03;
  m.w << 0.4, -0.2, 0.6;
  for (DorvakMotion from : {DorvakMotion::Linearised, DorvakMotion::Exact,
                            DorvakMotion::CameraCentred})
    for (DorvakMotion to : {DorvakMotion::Linearised, DorvakMotion::Exact,
                            DorvakMotion::CameraCentred}) {
      m.model = from;
      const Motion back = convertMotion(convertMotion(m, to), from);
      EXPECT_EQ(back.model, from);
      EXPECT_LT((back.t - m.t).norm(), 1e-15);
      EXPECT_EQ(back.R, m.R);
      EXPECT_EQ(back.C, m.C);
      EXPECT_EQ(back.w, m.w);
    }
}

// Noisy fast scenes that each need one rule of the band search to give the truth (a rotation
// within 0.2 deg, no wrong inlier, at least 90 % of the true ones): a grown band hypothesis a
// little worse than the best screening score but with more support is still optimised
// (approximate slack; otherwise a compact cluster of wrong matches wins); hypotheses are judged
// by the recorded pixel, as the pose is returned; local optimisation re-selects its inliers for
// a second round, and starts at a support of 8, below the 12 a pose needs; and a band
// hypothesis is grown unless the best pose explains 90 % of its inliers.
TEST(DorvakRansacRules, NoisyFastScenesThatNeedEachRuleOfTheSearch) {
  const struct {
    const char* rule;
    double degreesPerFrame, outliers;
    bool structured;
    int seed;
    double noisePx;
    int points;
  } cases[] = {{"approximate slack", 30, 0.5, true, 16, 1, 50},
               {"approximate slack", 40, 0.5, true, 16, 1, 50},
               {"recorded pixel", 30, 0.7, false, 10, 1, 50},
               {"recorded pixel", 40, 0.7, false, 21, 0.5, 50},
               {"second round", 30, 0.5, false, 17, 1, 50},
               {"second round", 30, 0.7, false, 18, 1, 50},
               {"local support", 30, 0.7, false, 16, 1, 50},
               {"growth past a best pose", 30, 0.5, true, 17, 1, 50},
               {"growth past a best pose", 30, 0.7, false, 16, 1, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rule << ", " << c.degreesPerFrame << " deg/frame");
    Setting st = turning(c.points, c.outliers, c.noisePx);
    st.degreesPerFrame = c.degreesPerFrame;
    st.structured = c.structured;
    const Scene sc = makeScene(st, 1000 + c.seed);
    DorvakRansacOptions o;
    o.seed = c.seed;
    const DorvakPose p = estimate(sc, o);
    ASSERT_TRUE(p.ok);
    EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 0.2);
    int trueInliers = 0, found = 0;
    for (int k = 0; k < sc.n(); ++k) trueInliers += sc.inlier[k];
    for (int k : p.inliers) {
      EXPECT_TRUE(sc.inlier[k]) << k;
      found += sc.inlier[k];
    }
    EXPECT_GE(found, 0.9 * trueInliers);
  }
}

// The least squares from the true pose (camera turning, as the scenes are drawn), and a pose's
// MSAC score over all points (the sum of min(e^2, threshold^2)): a search has failed when the
// truth's least squares scores better than what it returns.
DorvakPose truthLeastSquares(const Scene& sc) {
  Motion m;
  m.model = DorvakMotion::CameraCentred;
  m.R = sc.R;
  m.C = sc.C;
  m.t = sc.t;
  m.w = sc.w;
  DorvakPose truth;
  truth.ok = true;
  truth.status = DorvakStatus::Ok;
  truth.model = DorvakMotion::CameraCentred;
  truth.r0 = sc.r0;
  writePose(m, truth);
  return dorvakRefine(truth, sc.X.data(), sc.u.data(), sc.n());
}

double msacScore(const DorvakPose& p, const Scene& sc) {
  const double tau2 = std::pow(DorvakRansacOptions{}.threshold, 2);
  if (!p.ok) return std::numeric_limits<double>::infinity();
  double sum = 0;
  for (int k = 0; k < sc.n(); ++k) {
    double u[2];
    sum += dorvakProject(p, &sc.X[3 * k], u)
               ? std::min(tau2, std::pow(u[0] - sc.u[2 * k], 2) + std::pow(u[1] - sc.u[2 * k + 1], 2))
               : tau2;
  }
  return sum;
}

// Scenes where the search returned a worse pose than the truth's least squares without one of
// its last rules, each left out by its tuning switch: six-point samples mixed in where band
// samples of 20 points at 30-40 deg/frame keep missing the pose (at 30 deg/frame with 6 wrong
// matches, 10,000 band samples find none); the final choice among distinct
// optima, where the best one before refinement ends 18 deg off (50 points, half of them wrong,
// a cluster of them agreeing); and the winner fitted again from the points just beyond its
// threshold, where the fit at the threshold keeps out a true point or two. With each rule the
// result lies within 0.2 deg of the truth and scores within a thousandth of a threshold
// squared of the truth's least squares (a quarter of one on the cluster scene, whose result
// lies 0.06 deg from the truth); without it, at least half a threshold squared worse.
TEST(DorvakRansacRules, ScenesThatNeedTheMixAndTheFinalChoice) {
  const struct {
    const char* rule;
    int points;
    double degreesPerFrame, outliers;
    bool structured;
    int seed;
    double slack;  // thresholds squared
  } cases[] = {{"six-point mix", 20, 30, 0.3, false, 11, 1e-3},
               {"six-point mix", 20, 40, 0, false, 29, 1e-3},
               {"distinct optima", 50, 40, 0.5, true, 72, 0.25},
               {"widened refit", 20, 40, 0, false, 55, 1e-3},
               {"widened refit", 50, 30, 0.5, true, 15, 1e-3}};
  const double tau2 = std::pow(DorvakRansacOptions{}.threshold, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rule << ", scene " << c.seed);
    Setting st = turning(c.points, c.outliers, 1);
    st.degreesPerFrame = c.degreesPerFrame;
    st.structured = c.structured;
    const Scene sc = makeScene(st, c.seed);
    const double truth = msacScore(truthLeastSquares(sc), sc);
    DorvakRansacOptions o;
    o.seed = c.seed;
    SearchTuning without;
    without.sixPointMix = std::strcmp(c.rule, "six-point mix") != 0;
    without.finalOptima = std::strcmp(c.rule, "distinct optima") != 0 ? 4 : 1;
    without.widenedRefit = std::strcmp(c.rule, "widened refit") != 0;
    const DorvakPose with = estimate(sc, o);
    const DorvakPose lacking = tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, without);
    ASSERT_TRUE(with.ok);
    EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(with.R), sc), 0.2);
    EXPECT_LT(msacScore(with, sc), truth + c.slack * tau2);
    EXPECT_GT(msacScore(lacking, sc), truth + 0.5 * tau2);
  }
}

// Band and SixPoint stay pure samplers: where Auto mixes six-point samples in (more samples,
// more solves), Band draws exactly the samples and returns exactly the pose of Auto without
// the mix.
TEST(DorvakRansacRules, OnlyAutoMixesInSixPointSamples) {
  Setting st = turning(20, 0, 1);
  st.degreesPerFrame = 40;
  const Scene sc = makeScene(st, 29);
  DorvakRansacOptions o;
  o.seed = 29;
  SearchTuning unmixed;
  unmixed.sixPointMix = false;
  const DorvakPose mixed = estimate(sc, o);
  const DorvakPose plain = tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, unmixed);
  o.sampler = DorvakSampler::Band;
  const DorvakPose band = estimate(sc, o);
  EXPECT_GT(mixed.solverCalls, plain.solverCalls);
  EXPECT_EQ(band.iterations, plain.iterations);
  EXPECT_EQ(band.solverCalls, plain.solverCalls);
  EXPECT_EQ(std::memcmp(band.R, plain.R, sizeof band.R), 0);
  EXPECT_EQ(band.inliers, plain.inliers);
}

// The same pose whatever the seed where the data determine it: on boards of 20 points at
// 30 deg/frame, of 20 seeds at most one ends more than 1 deg from the best-scoring result
// (without the mix and the final choice's rules, 3 and 10 of them did, up to 78 deg off).
TEST(DorvakRansacRules, SeedsAgreeWhereTheDataDetermineThePose) {
  for (int scene : {3, 5}) {
    SCOPED_TRACE(scene);
    Setting st = turning(20, 0, 1);
    st.degreesPerFrame = 30;
    st.planar = true;
    const Scene sc = makeScene(st, scene);
    ASSERT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(truthLeastSquares(sc).R), sc), 1);
    std::vector<DorvakPose> poses;
    int best = 0;
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
      DorvakRansacOptions o;
      o.seed = 1000 + seed;
      poses.push_back(estimate(sc, o));
      ASSERT_TRUE(poses.back().ok);
      if (msacScore(poses.back(), sc) < msacScore(poses[best], sc)) best = poses.size() - 1;
    }
    const Eigen::Matrix3d Rbest = Eigen::Map<const Eigen::Matrix3d>(poses[best].R);
    int apart = 0;
    for (const DorvakPose& p : poses)
      apart += Eigen::AngleAxisd(Eigen::Map<const Eigen::Matrix3d>(p.R) * Rbest.transpose())
                   .angle() > kPi / 180;
    EXPECT_LE(apart, 1);
  }
}

// A budget ends a search that would take hours: no pose found is TimeLimit and no pose; a pose
// found before is returned as it stands, with the same status.
TEST(DorvakRansacRules, TimeBudgetEndsTheSearch) {
  DorvakRansacOptions o;
  o.maxIterations = 10000000;
  o.maxSeconds = 0.1;
  o.confidence = 1;  // every sample, pose or not
  const Scene none = allOutliers(200);
  const DorvakPose a = estimate(none, o);
  EXPECT_EQ(a.status, DorvakStatus::TimeLimit);
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.inliers.empty());
  EXPECT_LT(a.iterations, o.maxIterations);
  // The search runs on after finding the truth, too.
  const Scene sc = makeScene(turning(100, 0.5), 81);
  const DorvakPose b = estimate(sc, o);
  EXPECT_EQ(b.status, DorvakStatus::TimeLimit);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.inliers.size(), 50u);
  EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(b.R), sc), 1e-6);
}

// The budget is the call's, not a multiple of it: 0.02 s of a hopeless search of 100,000 samples
// (half a second) ends it long before its last sample.
TEST(DorvakRansacRules, TimeBudgetIsKept) {
  DorvakRansacOptions o;
  o.maxIterations = 100000;
  o.maxSeconds = 0.02;
  o.confidence = 1;
  const DorvakPose p = estimate(allOutliers(200), o);
  EXPECT_EQ(p.status, DorvakStatus::TimeLimit);
  EXPECT_LT(p.iterations, o.maxIterations / 2);
}

// An interrupt ends a hopeless search, Interrupted with no pose, at the ask it fires on; and
// it is seen within milliseconds: a search of 20,000 samples (a tenth of a second) with a
// callback that fires at once ends at its first ask, long before its last sample.
TEST(DorvakRansacRules, InterruptEndsTheSearchWithoutAPose) {
  const struct {
    int fireAt, maxIterations;
  } cases[] = {{3, 10000000}, {1, 20000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxIterations);
    struct Asks {
      int fireAt, asked = 0;
    } asks{c.fireAt};
    DorvakRansacOptions o;
    o.maxIterations = c.maxIterations;
    o.confidence = 1;
    o.interrupt = [](void* a) {
      Asks& k = *static_cast<Asks*>(a);
      return ++k.asked >= k.fireAt;
    };
    o.interruptContext = &asks;
    const DorvakPose p = estimate(allOutliers(200), o);
    EXPECT_EQ(p.status, DorvakStatus::Interrupted);
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(p.inliers.empty());
    EXPECT_EQ(asks.asked, c.fireAt);
    EXPECT_LT(p.iterations, c.maxIterations / 2);
  }
}

// The stop is asked from the call's start and throughout, in blocks of points: at 120,000
// points with every check asking the callback (no poll interval), the set-up asks it at least
// once a block in each of three passes over the points, and an interrupt on any ask (the first,
// in the set-up, in the one sample's hypotheses, the refinement's last) ends the call there,
// Interrupted with no pose. A budget of 1e-9 s ends it in the set-up.
TEST(DorvakRansacRules, StopIsAskedThroughoutTheCall) {
  const int n = 120000;
  const Scene sc = makeScene(turning(n, 0.1, 1), 84);
  struct Asks {
    long fireAt, asked = 0;
  };
  DorvakRansacOptions o;
  o.threshold = 3e-3;
  o.maxIterations = 1;
  o.interrupt = [](void* c) {
    Asks& a = *static_cast<Asks*>(c);
    return ++a.asked == a.fireAt;
  };
  SearchTuning tuning;
  tuning.pollSeconds = 0;
  const auto run = [&](long fireAt, long& asked) {
    Asks a{fireAt};
    o.interruptContext = &a;
    const DorvakPose p = tunedRansac(sc.X.data(), sc.u.data(), n, sc.r0, o, tuning);
    asked = a.asked;
    return p;
  };
  long total = 0;
  ASSERT_TRUE(run(-1, total).ok);  // refined: its least squares asked last
  const long setUp = 3 * n / kStopBlock;
  for (long k : {1L, setUp, total / 2, total}) {
    SCOPED_TRACE(k);
    long asked = 0;
    const DorvakPose p = run(k, asked);
    EXPECT_EQ(p.status, DorvakStatus::Interrupted);
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(p.inliers.empty());
    EXPECT_TRUE(std::isnan(p.R[0]));
    EXPECT_EQ(asked, k);
    EXPECT_EQ(p.iterations, k <= setUp ? 0 : 1);
  }
  DorvakRansacOptions budget;
  budget.threshold = 3e-3;
  budget.maxSeconds = 1e-9;
  const DorvakPose p = estimate(sc, budget);
  EXPECT_EQ(p.status, DorvakStatus::TimeLimit);
  EXPECT_TRUE(p.inliers.empty());
  EXPECT_EQ(p.iterations, 0);
}

// The sequential test ends the scoring of wrong hypotheses early: on 20,000 points, half of
// them wrong, 30 six-point samples score a third fewer points with it than without (the
// callback, asked once per 4096 points scored, counts them), and find the same pose.
TEST(DorvakRansacRules, SequentialTestCutsTheScoringOfWrongHypotheses) {
  const Scene sc = makeScene(turning(20000, 0.5, 0.5), 86);
  DorvakRansacOptions o = withSampler(DorvakSampler::SixPoint);
  o.maxIterations = 30;
  o.confidence = 1;
  o.interrupt = [](void* c) {
    ++*static_cast<long*>(c);
    return false;
  };
  const auto asks = [&](int sequentialFrom) {
    SearchTuning tuning;
    tuning.pollSeconds = 0;
    tuning.sequentialFrom = sequentialFrom;
    long asked = 0;
    o.interruptContext = &asked;
    const DorvakPose p = tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, tuning);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.inliers.size(), 10000u);
    return asked;
  };
  const long tested = asks(SearchTuning{}.sequentialFrom), untested = asks(sc.n() + 1);
  EXPECT_LT(tested, 0.8 * untested);
}

// The sequential test sees the points in random order, whatever the input's: with the 150 true
// matches of 300 first and a compact cluster of 75 wrong ones at the end, the true pose is found
// (taken in the reverse of the input's order, the test rejects it on the cluster's points and
// keeps the cluster's pose).
TEST(DorvakRansacRules, SequentialTestIgnoresTheInputOrder) {
  Setting st = turning(300, 0.5, 1.0);
  st.structured = true;
  const Scene scene = makeScene(st, 3000);
  std::vector<int> order(scene.n());
  for (int k = 0; k < scene.n(); ++k) order[k] = k;
  std::stable_partition(order.begin(), order.end(), [&](int k) { return scene.inlier[k]; });
  Scene sc = scene;
  for (int k = 0; k < sc.n(); ++k) {
    std::copy_n(&scene.X[3 * order[k]], 3, &sc.X[3 * k]);
    std::copy_n(&scene.u[2 * order[k]], 2, &sc.u[2 * k]);
    sc.inlier[k] = scene.inlier[order[k]];
  }
  const DorvakPose p = estimate(sc, {});
  ASSERT_TRUE(p.ok);
  EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 0.1);
  ASSERT_EQ(p.inliers.size(), 150u);
  EXPECT_EQ(p.inliers.back(), 149);
}

// A callback that never fires and a budget that never runs out change nothing, bit for bit, on
// 20,000 points, general and planar (the planar refinement runs up to 300 iterations a round):
// they are asked between the iterations of the one refinement loop.
TEST(DorvakRansacRules, NeverFiringStopChangesNothing) {
  for (bool planar : {false, true}) {
    SCOPED_TRACE(planar);
    Setting st = turning(20000, 0.3, 1);
    st.planar = planar;
    const Scene sc = makeScene(st, 77);
    DorvakRansacOptions o;
    o.threshold = 2e-3;
    const DorvakPose plain = estimate(sc, o);
    ASSERT_TRUE(plain.ok);
    DorvakRansacOptions never = o, budget = o;
    never.interrupt = [](void*) { return false; };
    budget.maxSeconds = 1e6;
    for (const DorvakRansacOptions& with : {never, budget}) {
      const DorvakPose p = estimate(sc, with);
      EXPECT_EQ(p.status, DorvakStatus::Ok);
      EXPECT_EQ(std::memcmp(p.R, plain.R, sizeof p.R), 0);
      EXPECT_EQ(std::memcmp(p.C, plain.C, sizeof p.C), 0);
      EXPECT_EQ(std::memcmp(p.t, plain.t, sizeof p.t), 0);
      EXPECT_EQ(std::memcmp(p.w, plain.w, sizeof p.w), 0);
      EXPECT_EQ(p.inliers, plain.inliers);
      EXPECT_EQ(p.rms, plain.rms);
      EXPECT_EQ(p.iterations, plain.iterations);
    }
  }
}

// A threshold below the noise finds too few inliers, larger ones work, and one not below the
// RMS distance of the image points from their mean (every point an inlier of almost any pose)
// is refused.
TEST(DorvakRansacRules, EveryThresholdWorksOrIsRefused) {
  const Scene sc = makeScene(turning(100, 0.3, 1.0), 91);
  const struct {
    double threshold;
    DorvakStatus status;
  } cases[] = {{1e-6, DorvakStatus::TooFewInliers}, {4e-3, DorvakStatus::Ok},
               {0.1, DorvakStatus::Ok},              {0.3, DorvakStatus::Ok},
               {0.5, DorvakStatus::InvalidOptions},  {1, DorvakStatus::InvalidOptions},
               {1e300, DorvakStatus::InvalidOptions}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threshold);
    DorvakRansacOptions o;
    o.threshold = c.threshold;
    EXPECT_EQ(estimate(sc, o).status, c.status);
  }
}

// Options out of range are refused, never replaced by a default.
TEST(DorvakRansacRules, BadOptionsAreRefused) {
  const Scene sc = makeScene(turning(30, 0), 95);
  const double nanW[3] = {0.1, NAN, 0}, w[3] = {0.1, 0.2, 0};
  std::vector<double> scores(sc.n(), 1.0);
  scores[4] = INFINITY;
  std::vector<std::pair<const char*, DorvakRansacOptions>> cases;
  DorvakRansacOptions o;
  o.omegaMax = 0;
  cases.push_back({"omegaMax 0", o});
  o = {};
  o.maxSeconds = -1;
  cases.push_back({"maxSeconds -1", o});
  o = {};
  o.maxSeconds = NAN;
  cases.push_back({"maxSeconds NaN", o});
  o = {};
  o.angularVelocity = nanW;
  cases.push_back({"angularVelocity NaN", o});
  o = {};
  o.angularVelocity = w;
  o.angularVelocityUncertainty = -1;
  cases.push_back({"uncertainty -1", o});
  o = {};
  o.angularVelocity = w;
  o.sampler = DorvakSampler::SixPoint;
  cases.push_back({"angularVelocity with SixPoint", o});
  o = {};
  o.matchScores = scores.data();
  cases.push_back({"matchScores Inf", o});
  o = {};
  std::vector<double> lastNaN(sc.n(), 1.0);
  lastNaN.back() = NAN;
  o.matchScores = lastNaN.data();
  cases.push_back({"last matchScore NaN", o});
  o = {};
  o.sampler = static_cast<DorvakSampler>(7);
  cases.push_back({"unknown sampler", o});
  for (const auto& [name, options] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(estimate(sc, options).status, DorvakStatus::InvalidOptions);
  }
  // The bad one named by its field; the ends of the ranges that are in them accepted.
  o = {};
  o.pixelThreshold = 0;
  EXPECT_STREQ(dorvakInvalidOption(o), "pixelThreshold");
  o = {};
  o.threshold = -1;
  EXPECT_STREQ(dorvakInvalidOption(o), "threshold");
  for (double confidence : {0.0, 1.0}) {
    o = {};
    o.confidence = confidence;
    o.maxIterations = 50;
    EXPECT_EQ(dorvakInvalidOption(o), nullptr) << confidence;
    EXPECT_TRUE(estimate(sc, o).ok) << confidence;
  }
}

// Band growth remembers the motions that lost to the best pose and grows no band they explain,
// until the best pose changes: only motions that explained fewer points than the best did. On
// this still scene (100 points, 60 % wrong, half of them a second camera's cluster) a true
// band grown while the cluster's pose was the best is one that did not: remembered, it would
// keep every later true band from growing, and the cluster's pose, 24 deg off, was returned.
TEST(DorvakRansacRules, BandsThatLostToAWrongBestStillGrow) {
  Setting st;
  st.points = 100;
  st.noisePx = 0.5;
  st.outlierShare = 0.6;
  st.structured = true;
  const Scene sc = makeScene(st, 112000070);
  DorvakRansacOptions o;
  o.threshold = 4e-3;
  const DorvakPose p = estimate(sc, o);
  ASSERT_TRUE(p.ok);
  const Eigen::Map<const Eigen::Matrix3d> R(p.R);
  EXPECT_LT(rotationErrorDeg(R, sc), 0.1);
  EXPECT_LT(centreError(R, Eigen::Map<const Eigen::Vector3d>(p.C), sc), 0.01);
}
