#include "robust/search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <random>

#include "pose/coplanarity.h"
#include "robust/band_hypotheses.h"
#include "robust/best_pose.h"
#include "robust/estimator_call.h"
#include "robust/hypothesis_pose.h"
#include "robust/levenberg_marquardt.h"
#include "robust/motion.h"
#include "robust/msac.h"
#include "robust/observed_line_fit.h"
#include "robust/pose_covariance.h"
#include "robust/refinement.h"
#include "robust/sampler_mix.h"
#include "robust/samplers.h"
#include "robust/six_point_hypotheses.h"
#include "robust/stop_check.h"

namespace dorvak_internal {
namespace {

// Samples needed to draw one of inliers only with the given confidence.
double requiredSamples(double inlierShare, double confidence, int sampleSize) {
  const double allInliers = std::pow(inlierShare, sampleSize);
  if (allInliers >= 1) return 0;
  return std::ceil(std::log1p(-confidence) / std::log1p(-allInliers));
}

// std::stable_sort's order of v (the one stable order) made in blocks, merged pairwise, with
// stop asked between them; unfinished once it fires.
template <class Less>
void stableSortInBlocks(std::vector<int>& v, Less less, StopCheck& stop) {
  const std::size_t n = v.size(), block = 8 * kStopBlock;
  const auto at = [&](std::size_t k) { return v.begin() + std::min(n, k); };
  for (std::size_t b = 0; b < n; b += block) {
    if (b > 0 && stop()) return;
    std::stable_sort(at(b), at(b + block), less);
  }
  for (std::size_t width = block; width < n; width *= 2)
    for (std::size_t b = 0; b + width < n; b += 2 * width) {
      if (stop()) return;
      std::inplace_merge(at(b), at(b + width), at(b + 2 * width), less);
    }
}

// Whether an Auto search mixes in six-point samples: not with a given angular velocity, which
// they would not use.
constexpr int kPlanarMixPoints = 50;  // from this many points on a plane, no mix (Search)

bool mixesSixPoint(const DorvakRansacOptions& o, const SearchTuning& tuning) {
  return tuning.sixPointMix && o.sampler == DorvakSampler::Auto && !o.angularVelocity;
}

// One call's search: its stages around one record of the best pose. The set-up steps ask the
// stop between them and within; once it has fired the set-up is unfinished and run() draws no
// sample.
class Search {
 public:
  Search(const ObservationSet& set, double threshold, const DorvakRansacOptions& o,
         const SearchTuning& tuning, StopCheck& stop, const PosePriors& priors)
      : set_(set), obs_(set.view()), n_(obs_.n), o_(o), tuning_(tuning), priors_(priors),
        growthPriors_(priors.as(DorvakMotion::CameraCentred,
                                threshold / set.view().camera->focal() / kThresholdSigmas)),
        tau2_(threshold * threshold), band_(o.sampler != DorvakSampler::SixPoint),
        sampleSize_(band_ ? 3 : 6), stop_(stop),
        drawer_(obs_.n, sampleSize_, rowOrder(), qualityOrder(), o.seed),
        localRng_(o.seed ^ 0x9e3779b97f4a7c15ULL), best_(obs_),
        mix_(mixesSixPoint(o, tuning), n_, o.minInliers, o.confidence, o.maxIterations) {
    const int n = n_;
    if (stop_()) return;
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Random order for the sequential test; its own generator, so that the samples do not
    // depend on it.
    if (n >= tuning.sequentialFrom) std::shuffle(order.begin(), order.end(), localRng_);
    points_ = std::make_unique<ScoringPoints>(obs_, order, &stop_);
    if (stop_()) return;
    planar_ = coplanarSet(obs_.X, n, [this] { return stop_(); });
    if (stop_()) return;
    markRecordable(threshold);
    if (stop_()) return;
    // Auto is the band sampler, of rays derotated by w where it is given: on the grid of
    // outlier shares it fails least and costs least with and without a gyroscope (uniform
    // three-point samples of derotated rays failed 12 of 480 scenes at 80 % outliers, 15 of
    // 480 at structured 60 %, against none in bands).
    if (band_) {
      const double focal = obs_.camera->focal();
      bands_.emplace(obs_, drawer_, threshold / focal, o.omegaMax, o.angularVelocity,
                     o.angularVelocityUncertainty * focal, planar_, o.model, tuning_, &stop_,
                     growthPriors_.any() ? &growthPriors_ : nullptr);
    }
    if (stop_()) return;
    // The six-point samples an Auto search mixes in: their own generator, so that the band
    // samples stay those of the band sampler. On a plane only with few points: there band
    // hypotheses grow poorly for every sample (the rolling-shutter pose lies in a flat
    // valley), so at 100 points the mix took six-point samples in most scenes and changed no
    // failure of make eval's planar grid at 1.4 times its time, while 20-point boards of a
    // fast camera need it to find the same pose for every seed.
    const bool mixes = mixesSixPoint(o, tuning) && !(planar_ && n_ >= kPlanarMixPoints);
    if (!mixes) mix_ = SamplerMix(false, n_, o.minInliers, o.confidence, o.maxIterations);
    if (mixes)
      sixDrawer_.emplace(obs_.n, 6, std::vector<int>{}, qualityOrder(),
                         o.seed ^ 0x5851f42d4c957f2dULL);
  }

  DorvakPose run();

 private:
  std::vector<int> rowOrder() const;
  std::vector<int> qualityOrder() const;
  void markRecordable(double threshold);

  // The lowest screening score of a sampler's hypotheses so far (the bound that lets a worse
  // one stop early) with its support: band and six-point hypotheses are screened by different
  // errors, so each has its own.
  struct ScreenRecord {
    double bound = std::numeric_limits<double>::infinity();
    int support = 0;
  };

  // The stages; primary: of the call's sampler (band or six-point), else of the six-point
  // samples an Auto search mixes in (robust/sampler_mix.h).
  bool sixPointNext();
  void drawSample(bool primary, int* idx);
  int hypotheses(bool primary, const int* idx, Hypothesis* out);
  void evaluate(bool primary, const Hypothesis& h, const int* idx);
  void tryPriorPose();
  int screen(bool primary, const Motion& screened, std::vector<int>& inliers);
  void localOptimisation(Motion& m, std::vector<int> inliers);
  Scored scoreByRecordedPixel(const Motion& m);
  bool sampledEnough(int drawn);
  // The stop rule of the search's own sampler, and the mix's where six-point samples are
  // mixed in.
  bool enough();
  std::vector<int> refine(const Scored& start, Motion& m, double* sumSquares,
                          std::vector<double>* squaredErrors, FullNormal* atEnd, int iterations,
                          int rounds = 3);
  // A pose refined by the final least squares, with its motion and its MSAC score.
  struct Refined {
    Motion m;
    DorvakPose pose;
    double score = std::numeric_limits<double>::infinity();
    std::vector<double> squaredErrors;  // of every point (-1: no projection)
    FullNormal normal;                  // of its last fit (robust/levenberg_marquardt.h)
  };
  Refined refined(const Scored& start, int iterations, int rounds = 3);
  static constexpr double kWidened = 1.5;
  bool missesInliers(const Refined& r) const;
  Refined widened(const Motion& from, double startTau2, int iterations, int rounds);
  Refined& finish(Refined& r, std::vector<int> inliers, double sumSquares,
                  std::vector<double>& squaredErrors) const;
  bool withinReach(const Scored& c, const Scored& best) const;
  Refined finalChoice();
  // The best pose with the inliers it was scored by, ok = false with the stop's status (none
  // when it has too few).
  DorvakPose asItStands(const Scored& best) const;
  // Time and interrupt: false once the call must end (stop_ says why).
  bool mayContinue() { return !stop_(); }
  void count(long long SearchWork::*what, long long amount = 1) {
    if (tuning_.work) tuning_.work->*what += amount;
  }

  const ObservationSet& set_;
  const Observations& obs_;
  int n_;
  const DorvakRansacOptions& o_;
  const SearchTuning& tuning_;
  const PosePriors& priors_;
  PosePriors growthPriors_;  // camera-centred, on rays
  double tau2_;  // in the observations' pixels
  bool band_;
  int sampleSize_;
  StopCheck& stop_;
  SampleDrawer drawer_;
  std::mt19937_64 localRng_;
  std::unique_ptr<ScoringPoints> points_;
  // The points some pose may record within the threshold: every point's pixel is recorded on
  // one of the frame's lines (with its margin), so one observed more than the threshold off
  // them is no inlier of any pose. Empty when every point may be one.
  std::vector<char> recordable_;
  int recordableCount_ = 0;
  // Points on a plane: poses degrees apart explain them about as well (refinementIterations).
  bool planar_ = false;
  std::optional<BandHypotheses> bands_;
  std::optional<SampleDrawer> sixDrawer_;

  // The record of the best poses, and each sampler's screening record.
  BestPose best_;
  ScreenRecord screened_, sixScreened_;
  SamplerMix mix_;
  int iterations_ = 0, solverCalls_ = 0;
  // The log of the chance that the samples so far missed a pose of minInliers, over the first
  // missedCounted_ of them.
  double logMissed_ = 0;
  int missedCounted_ = 0;
  // A hypothesis has had the support to be optimised locally.
  bool hinted_ = false;
};

std::vector<int> Search::rowOrder() const {
  if (!band_) return {};
  std::vector<int> order(n_);
  std::iota(order.begin(), order.end(), 0);
  stableSortInBlocks(
      order, [&](int a, int b) { return obs_.time(a) < obs_.time(b); }, stop_);
  return order;
}

void Search::markRecordable(double threshold) {
  recordableCount_ = n_;
  const CameraModel& camera = *obs_.camera;
  if (!std::isfinite(camera.lo) && !std::isfinite(camera.hi)) return;
  // Twice the threshold off, so that rounding never takes an inlier.
  const double slack = 2 * threshold / camera.focal();
  std::vector<char> recordable(n_);
  int count = 0;
  for (int k = 0; k < n_ && !stopsAt(&stop_, k); ++k) {
    const double s = obs_.time(k);
    recordable[k] = s >= camera.lo - slack && s <= camera.hi + slack;
    count += recordable[k];
  }
  if (count == n_) return;
  recordable_ = std::move(recordable);
  recordableCount_ = count;
}

std::vector<int> Search::qualityOrder() const {
  if (!o_.matchScores) return {};
  std::vector<int> order(n_);
  std::iota(order.begin(), order.end(), 0);
  const double* q = o_.matchScores;
  // By the input's index: a pixel left out shifts the observations after it.
  stableSortInBlocks(
      order, [&](int a, int b) { return q[set_.original(a)] > q[set_.original(b)]; }, stop_);
  return order;
}

bool Search::sixPointNext() {
  const Scored& best = best_.get();
  return mix_.sixPointNext(best.support, best.hits);
}

void Search::drawSample(bool primary, int* idx) {
  if (primary && band_)
    drawer_.drawBand(mix_.primaryDrawn(), bands_->sampleHalfWidth(), idx);
  else if (primary)
    drawer_.draw(mix_.primaryDrawn(), idx);
  else
    sixDrawer_->draw(mix_.sixPointDrawn(), idx);
}

// The hypotheses of a sample (at most 20); none of one with a point no pose may record.
int Search::hypotheses(bool primary, const int* idx, Hypothesis* out) {
  if (!recordable_.empty())
    for (int k = 0, size = primary ? sampleSize_ : 6; k < size; ++k)
      if (!recordable_[idx[k]]) return 0;
  if (primary && band_) {
    ++solverCalls_;
    return bands_->solve(idx, out);
  }
  return sixPointHypotheses(obs_, idx, primary ? o_.preRotation : nullptr, o_.model, out,
                            solverCalls_);
}

// Screened on all points, stopping at the bound of the best screening score so far: six-point
// hypotheses by the linearised projection, those of derotated rays as a global-shutter camera.
// Its support, with the inliers ascending, for a hypothesis worth optimising; -1 for one that
// is not.
int Search::screen(bool primary, const Motion& screened, std::vector<int>& inliers) {
  const bool band = primary && band_;
  ScreenRecord& record = primary ? screened_ : sixScreened_;
  SequentialTest test;
  if (static_cast<int>(points_->index.size()) >= tuning_.sequentialFrom &&
      record.support >= tuning_.minSupport)
    test = SequentialTest(tuning_.badInlierShare, static_cast<double>(record.support) / n_,
                          tuning_.sequentialBound);
  // A grown band hypothesis by its error at the observed rows (the linearised projection is
  // pixels off at 40 deg/frame), so that only one better than the best so far is optimised;
  // or one a little worse that has more support than the best pose: grown on a few points at
  // 40 deg/frame it can score below a wrong pose that fits a compact cluster exactly, and above
  // it once optimised. So with local optimisation the slack admits only a hypothesis with
  // the support to be optimised: on data no pose explains (the best pose with no support)
  // nearly every hypothesis was admitted and scored on all points. A bar raised by each
  // admitted one that makes no pose would bound that at 10^4 points too, but loses scenes
  // whose true pose comes only after many such admissions.
  const double admit = band ? tuning_.approximateSlack * record.bound : record.bound;
  const Screened sc =
      band ? screenObservedLines(screened, *points_, tau2_, admit, test, &inliers, &stop_)
            : screenLinearised(screened, *points_, tau2_, record.bound, test, &inliers, &stop_);
  bool overtakes = sc.score < admit && sc.support > best_.support();
  if (tuning_.localOptimisation) overtakes = overtakes && sc.support >= tuning_.localSupport;
  if (sc.rejected || stop_.fired() || !(sc.score < record.bound || overtakes)) return -1;
  if (sc.score < record.bound) {
    record.bound = sc.score;
    record.support = sc.support;
  }
  std::sort(inliers.begin(), inliers.end());
  return sc.support;
}

// A hypothesis through the stages: grown over the image (band samples), screened, optimised
// locally, and offered to the record; none of it once the stop fires (a stage cut short means
// nothing).
void Search::evaluate(bool primary, const Hypothesis& hyp, const int* idx) {
  if (!finiteMotion(hyp.pose) || !finiteMotion(hyp.screened)) return;
  Hypothesis hypothesis = hyp;
  if (primary && band_) {
    if (!bands_->grow(hypothesis, idx, best_, localRng_, stop_)) return;
    count(&SearchWork::grown);
  }
  std::vector<int> inliers;
  count(&SearchWork::screened);
  const int support = screen(primary, hypothesis.screened, inliers);
  if (support < 0) return;
  hinted_ = hinted_ || support >= tuning_.localSupport;
  Motion pose = hypothesis.pose;
  if (support >= tuning_.localSupport && tuning_.localOptimisation)
    localOptimisation(pose, std::move(inliers));
  if (stop_.fired()) return;
  // Judged by the recorded pixel, as the pose is returned: the error at the observed row counts
  // the noise of the row twice where a point moves along the rows as fast as the scan, and a
  // noisy true pose would lose to an exact wrong one.
  Scored scored = scoreByRecordedPixel(pose);
  if (endedEarly(&stop_, n_)) return;
  best_.offer(std::move(scored));
}

// The prior pose as a hypothesis of its own, before any sample: optimised locally on the
// points within the threshold widened by three times its uncertainty (as an angle, capped as
// a band's), those selected again at the threshold, and scored like any other, so that a
// better pose still replaces it.
void Search::tryPriorPose() {
  Motion m;
  if (!priors_.startMotion(m) || !finiteMotion(m)) return;
  count(&SearchWork::pointsScored, n_);
  const double tau = std::sqrt(tau2_),
               off = kThresholdSigmas * priors_.startUncertainty(m) * obs_.camera->focal(),
               wide = std::min(tau + off, tuning_.bandCap * tau);
  std::vector<int> inliers =
      selectInliers(m, obs_, wide * wide, nullptr, Residual::AtObservedTime, &stop_);
  if (stop_.fired()) return;
  if (static_cast<int>(inliers.size()) >= tuning_.localSupport && tuning_.localOptimisation)
    localOptimisation(m, std::move(inliers));
  if (stop_.fired()) return;
  Scored scored = scoreByRecordedPixel(m);
  if (endedEarly(&stop_, n_)) return;
  best_.offer(std::move(scored));
}

Scored Search::scoreByRecordedPixel(const Motion& m) {
  count(&SearchWork::pointsScored, n_);
  Scored s;
  s.m = m;
  s.inliers =
      selectInliers(m, obs_, tau2_, &s.squares, Residual::Recorded, &stop_, &s.squaredErrors);
  s.support = static_cast<int>(s.inliers.size());
  s.score = s.squares + static_cast<double>(n_ - s.support) * tau2_;
  return s;
}

// The chosen model fitted to (a bounded subset of) the inliers, inliers re-selected on all
// points between the two rounds; m as it was where it does not fit. The errors are those at each
// point's observed line: the recorded line of a motion near f' = 1 (a point moving along the
// lines as fast as the scan) is hypersensitive to its parameters, and a start with t = 0 would
// not move; the pose is then judged, and finally refined, by the recorded lines. The second
// round only where the first fit selects other inliers than those it started from.
void Search::localOptimisation(Motion& m, std::vector<int> inliers) {
  for (int round = 0; round < 2 && inliers.size() >= 6 && mayContinue(); ++round) {
    if (round == 0) count(&SearchWork::optimised);
    if (round > 0) {
      count(&SearchWork::pointsScored, n_);
      std::vector<int> again =
          selectInliers(m, obs_, tau2_, nullptr, Residual::AtObservedTime, &stop_);
      if (stop_.fired() || again == inliers) break;
      inliers = std::move(again);
    }
    if (stop_.fired()) break;
    Motion next = m;
    if (!levenbergMarquardt(next, obs_, randomSubset(inliers, tuning_.localPoints, localRng_),
                            10, tuning_.localTolerance, Residual::AtObservedTime, nullptr,
                            &stop_, 0, &priors_) ||
        !finiteMotion(next))
      break;
    m = next;
  }
}

// The stop rule: enough samples drawn to have drawn one of inliers only, at the best pose's
// inlier share, with the confidence asked. (Stopping there at the sample count of a pose with
// just minInliers of the points loses poses: a clean band sample of a moving camera makes a
// pose that reaches the floor far less often than that count assumes, and at 12 of 20-100
// points about half of such scenes were found only after more samples.) While no hypothesis
// has made a pose of minInliers, the data are given up once a pose with minInliers of the
// points would have been missed with a chance below 1 - confidence, each sample's chance of
// holding its inliers only as drawn (SampleDrawer::cleanChance), with the tuning's margin
// for the clean samples that make no pose; never once a hypothesis has had the support to be
// optimised (on 100 wrong matches none had more than 7 inliers, while about half of the
// scenes of 20 true matches of 100 at 40 deg/frame that the count lost had one).
bool Search::sampledEnough(int drawn) {
  for (; missedCounted_ < drawn; ++missedCounted_)
    logMissed_ += std::log1p(-drawer_.cleanChance(missedCounted_ + 1, o_.minInliers, band_));
  if (best_.support() < o_.minInliers)
    return !hinted_ && drawn >= tuning_.hopelessSamples &&
           logMissed_ < tuning_.hopelessMargin * std::log1p(-o_.confidence);
  return drawn >= requiredSamples(static_cast<double>(best_.support()) / n_, o_.confidence,
                                  sampleSize_);
}

// Data with no pose yet are given up by the band samples' count alone (sampledEnough), the
// mix's six-point samples drawn in turn with them until then.
bool Search::enough() {
  const Scored& best = best_.get();
  if (!sampledEnough(mix_.primaryDrawn())) return false;
  return best_.support() < o_.minInliers || mix_.satisfied(best.support, best.hits);
}

std::vector<int> Search::refine(const Scored& from, Motion& m, double* sumSquares,
                                std::vector<double>* squaredErrors, FullNormal* atEnd,
                                int iterations, int rounds) {
  if (!tuning_.refinement) m = convertMotion(m, DorvakMotion::Linearised);
  if (!tuning_.refinement) rounds = 0;
  // The pose's inliers and errors were selected at m by the same error. Its fit ends once
  // settled where local optimisation has brought it near the minimum.
  const Selection start{&from.inliers, from.squares, &from.squaredErrors};
  const bool settles = !planar_ && tuning_.localOptimisation;
  // Hypotheses and local optimisation are Constant; the order is chosen here.
  return refineInOrder(m, o_.motionOrder, planar_, obs_, tau2_, iterations, rounds,
                       sumSquares, &stop_, squaredErrors, tuning_.refinement ? &start : nullptr,
                       settles ? kSettled : 0, &priors_, atEnd);
}

// An optimum of the search refined by the final least squares, with its MSAC score over all
// points at the refined pose by the recorded pixel, as the pose is returned (infinite where it
// makes no pose).
Search::Refined Search::refined(const Scored& from, int iterations, int rounds) {
  Refined r;
  r.m = from.m;
  double sumSquares = 0;
  std::vector<double> squaredErrors;
  std::vector<int> inliers =
      refine(from, r.m, &sumSquares, &squaredErrors, &r.normal, iterations, rounds);
  return finish(r, std::move(inliers), sumSquares, squaredErrors);
}

Search::Refined& Search::finish(Refined& r, std::vector<int> inliers, double sumSquares,
                                std::vector<double>& squaredErrors) const {
  const double outside = static_cast<double>(n_ - static_cast<int>(inliers.size()));
  r.pose = poseOf(r.m, set_, std::move(inliers), sumSquares, o_.minInliers, &squaredErrors);
  r.score = r.pose.ok ? sumSquares + outside * tau2_ : std::numeric_limits<double>::infinity();
  r.squaredErrors = std::move(squaredErrors);
  return r;
}

// Whether more points lie just beyond the threshold of a refined pose (within kWidened of it)
// than its inliers' noise puts there: the noise's sigma from the inliers' mean squared error
// (a 2D Gaussian cut at the threshold), the expected count from the Gaussian's share of that
// ring, and three standard deviations of that count above it.
bool Search::missesInliers(const Refined& r) const {
  int inliers = 0, ring = 0;
  double squares = 0;
  for (double e2 : r.squaredErrors) {
    if (e2 < 0) continue;
    if (e2 <= tau2_) {
      ++inliers;
      squares += e2;
    } else if (e2 <= kWidened * kWidened * tau2_) {
      ++ring;
    }
  }
  if (ring == 0 || inliers == 0) return false;
  const double mean = squares / inliers;
  double sigma2 = mean / 2;
  for (int k = 0; k < 30; ++k) {
    // E[e^2 | e <= tau] = 2 sigma^2 (1 - x e^-x / (1 - e^-x)), x = tau^2 / (2 sigma^2).
    const double x = tau2_ / (2 * sigma2);
    const double cut = 1 - x * std::exp(-x) / -std::expm1(-x);
    sigma2 = mean / (2 * std::max(cut, 1e-3));
  }
  const double x = tau2_ / (2 * sigma2);
  const double share = (std::exp(-x) - std::exp(-kWidened * kWidened * x)) / -std::expm1(-x);
  const double expected = inliers * share;
  return ring > expected + 3 * std::sqrt(expected);
}

// A refined pose fitted again on the points within sqrt(startTau2) of it (none beyond the
// threshold: the fit continued), then refined as the final least squares does: where a fast turn left the search's pose a few true points
// just beyond the threshold, the fit at the threshold never reaches them (each round selects
// the points the last one fitted), and the wider fit brings them within it.
Search::Refined Search::widened(const Motion& from, double startTau2, int iterations,
                                int rounds) {
  Refined r;
  r.m = from;
  const double settled = !planar_ && tuning_.localOptimisation ? kSettled : 0;
  double sumSquares = 0;
  if (startTau2 > tau2_) {
    const std::vector<int> wide = refineRounds(r.m, obs_, startTau2, iterations, 1, &sumSquares,
                                               &stop_, nullptr, nullptr, settled, &priors_);
    if (stop_.fired() || static_cast<int>(wide.size()) < o_.minInliers) return r;
  }
  std::vector<double> squaredErrors;
  std::vector<int> inliers =
      refineInOrder(r.m, o_.motionOrder, planar_, obs_, tau2_, iterations, rounds,
                    &sumSquares, &stop_, &squaredErrors, nullptr, settled, &priors_, &r.normal);
  return finish(r, std::move(inliers), sumSquares, squaredErrors);
}

// Whether the final least squares of optimum c could bring it below the best's score: c has the
// inliers a pose needs, and its points outside the threshold alone score no more than the best
// does (its refinement may at most take away its inliers' errors; in practice it takes a part
// of them and adds a few points, so this admits every optimum that could win and few others).
bool Search::withinReach(const Scored& c, const Scored& best) const {
  return c.support >= o_.minInliers && c.score - c.squares <= best.score;
}

// The returned pose: the best optimum refined, or another distinct optimum that scores lower
// once refined, or the winner fitted again from the points near its threshold where that
// scores lower. The search's scores are those of poses it has not refined, fitted at the
// observed lines: at a fast turn the refinement moves one optimum more than another, so a
// screening score alone could hand the result to the worse one. Only optima within reach are
// refined; another pose wins only by more than kBeatenBy thresholds squared, above what the
// settled stop of the refinement leaves of either (a few thousandths of one), so that rounding
// does not decide between two poses of nearly the same score.
Search::Refined Search::finalChoice() {
  constexpr double kBeatenBy = 1e-3;
  constexpr int kQuick = 10;
  const std::vector<Scored>& optima = best_.optima();
  const int iterations = refinementIterations(planar_);
  Refined result = refined(optima.front(), iterations);
  if (!tuning_.refinement) return result;
  const auto beats = [&](const Refined& r) {
    return !stop_.fired() && r.score < result.score - kBeatenBy * tau2_;
  };
  // A challenger on a plane, and the widened refit, are first fitted by one round of kQuick
  // iterations, and fitted on only where that already beats the result (the full fit of every
  // challenger made the final step of a 1000-point board nearly twice as costly, and none of
  // them won there; the widened refit of an accelerating camera at 1000 points, whose model
  // leaves points beyond the threshold, cost a third of the call).
  const auto offer = [&](Refined r, bool quick) {
    if (quick && beats(r)) r = widened(r.m, tau2_, iterations, 3);
    if (beats(r)) result = std::move(r);
  };
  const std::size_t candidates =
      std::min(optima.size(), static_cast<std::size_t>(std::max(1, tuning_.finalOptima)));
  for (std::size_t k = 1; k < candidates && !stop_.fired(); ++k)
    if (withinReach(optima[k], optima.front()))
      offer(planar_ ? refined(optima[k], kQuick, 1) : refined(optima[k], iterations), planar_);
  if (tuning_.widenedRefit && result.pose.ok && !stop_.fired() && missesInliers(result))
    offer(widened(result.m, kWidened * kWidened * tau2_, kQuick, 1), true);
  return result;
}

DorvakPose Search::asItStands(const Scored& best) const {
  if (best.support < o_.minInliers) return failed(o_.model, stop_.status());
  DorvakPose p =
      poseOf(best.m, set_, best.inliers, best.squares, o_.minInliers, &best.squaredErrors);
  p.ok = false;
  p.status = stop_.status();
  return p;
}

DorvakPose Search::run() {
  Hypothesis hyps[20];
  int idx[6];
  const int minInliers = o_.minInliers;
  // Fewer points than a pose needs, or that a pose may record, never make one.
  if (n_ >= minInliers && recordableCount_ >= minInliers) {
    if (mayContinue()) tryPriorPose();
    for (int drawn = 0; drawn < o_.maxIterations && !enough() && mayContinue(); ++drawn) {
      ++iterations_;
      const bool primary = !sixPointNext();
      mix_.drawn(!primary);
      drawSample(primary, idx);
      const int count = hypotheses(primary, idx, hyps);
      for (int c = 0; c < count && mayContinue(); ++c) evaluate(primary, hyps[c], idx);
    }
  }
  const Scored& best = best_.get();
  DorvakPose result = failed(o_.model, DorvakStatus::TooFewInliers);
  FullNormal information;
  if (stop_.status() == DorvakStatus::Interrupted) {
    result = failed(o_.model, stop_.status());
  } else if (stop_.status() == DorvakStatus::TimeLimit) {
    result = asItStands(best);
  } else if (std::isfinite(best.score)) {
    Refined chosen = finalChoice();
    result = std::move(chosen.pose);
    information = chosen.normal;
    // Time or an interrupt during the refinement: the fit so far with its inliers, or the best
    // pose as it stands where none was selected in full.
    if (stop_.status() == DorvakStatus::Interrupted) {
      result = failed(o_.model, stop_.status());
    } else if (stop_.status() == DorvakStatus::TimeLimit) {
      if (result.ok) {
        result.ok = false;
        result.status = stop_.status();
      } else {
        result = asItStands(best);
      }
    }
  }
  addCovariance(result, obs_, priors_, &information);
  result.iterations = iterations_;
  result.solverCalls = solverCalls_;
  return result;
}

}  // namespace

DorvakPose searchPose(const ObservationSet& set, double threshold,
                      const DorvakRansacOptions& options, const SearchTuning& tuning,
                      StopCheck& stop, const PosePriors& priors) {
  return Search(set, threshold, options, tuning, stop, priors).run();
}

}  // namespace dorvak_internal
