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
        localRng_(o.seed ^ 0x9e3779b97f4a7c15ULL), best_(obs_) {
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
  }

  DorvakPose run();

 private:
  std::vector<int> rowOrder() const;
  std::vector<int> qualityOrder() const;
  void markRecordable(double threshold);

  // The stages.
  void drawSample(int iteration, int* idx);
  int hypotheses(const int* idx, Hypothesis* out);
  void evaluate(const Hypothesis& h, const int* idx);
  void tryPriorPose();
  int screen(const Motion& screened, std::vector<int>& inliers);
  void localOptimisation(Motion& m, std::vector<int> inliers);
  Scored scoreByRecordedPixel(const Motion& m);
  bool sampledEnough(int drawn);
  std::vector<int> refine(Motion& m, double* sumSquares, std::vector<double>* squaredErrors,
                          FullNormal* atEnd);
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

  // The record of the best pose, and the lowest screening score of a hypothesis (the bound
  // that lets a worse one stop early) with its support.
  BestPose best_;
  double screenBound_ = std::numeric_limits<double>::infinity();
  int screenSupport_ = 0;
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

void Search::drawSample(int iteration, int* idx) {
  if (band_)
    drawer_.drawBand(iteration, bands_->sampleHalfWidth(), idx);
  else
    drawer_.draw(iteration, idx);
}

// The hypotheses of a sample (at most 20); none of one with a point no pose may record.
int Search::hypotheses(const int* idx, Hypothesis* out) {
  if (!recordable_.empty())
    for (int k = 0; k < sampleSize_; ++k)
      if (!recordable_[idx[k]]) return 0;
  if (band_) {
    ++solverCalls_;
    return bands_->solve(idx, out);
  }
  return sixPointHypotheses(obs_, idx, o_.preRotation, o_.model, out, solverCalls_);
}

// Screened on all points, stopping at the bound of the best screening score so far: six-point
// hypotheses by the linearised projection, those of derotated rays as a global-shutter camera.
// Its support, with the inliers ascending, for a hypothesis worth optimising; -1 for one that
// is not.
int Search::screen(const Motion& screened, std::vector<int>& inliers) {
  SequentialTest test;
  if (static_cast<int>(points_->index.size()) >= tuning_.sequentialFrom &&
      screenSupport_ >= tuning_.minSupport)
    test = SequentialTest(tuning_.badInlierShare, static_cast<double>(screenSupport_) / n_,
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
  const double admit = band_ ? tuning_.approximateSlack * screenBound_ : screenBound_;
  const Screened sc =
      band_ ? screenObservedLines(screened, *points_, tau2_, admit, test, &inliers, &stop_)
            : screenLinearised(screened, *points_, tau2_, screenBound_, test, &inliers, &stop_);
  bool overtakes = sc.score < admit && sc.support > best_.support();
  if (tuning_.localOptimisation) overtakes = overtakes && sc.support >= tuning_.localSupport;
  if (sc.rejected || stop_.fired() || !(sc.score < screenBound_ || overtakes)) return -1;
  if (sc.score < screenBound_) {
    screenBound_ = sc.score;
    screenSupport_ = sc.support;
  }
  std::sort(inliers.begin(), inliers.end());
  return sc.support;
}

// A hypothesis through the stages: grown over the image (band samples), screened, optimised
// locally, and offered to the record; none of it once the stop fires (a stage cut short means
// nothing).
void Search::evaluate(const Hypothesis& hyp, const int* idx) {
  if (!finiteMotion(hyp.pose) || !finiteMotion(hyp.screened)) return;
  Hypothesis hypothesis = hyp;
  if (band_) {
    if (!bands_->grow(hypothesis, idx, best_, localRng_, stop_)) return;
    count(&SearchWork::grown);
  }
  std::vector<int> inliers;
  count(&SearchWork::screened);
  const int support = screen(hypothesis.screened, inliers);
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

std::vector<int> Search::refine(Motion& m, double* sumSquares,
                                std::vector<double>* squaredErrors,
                                FullNormal* atEnd) {
  const int iterations = refinementIterations(planar_);
  if (!tuning_.refinement) m = convertMotion(m, DorvakMotion::Linearised);
  const int rounds = tuning_.refinement ? 3 : 0;
  // The best pose's inliers and errors were selected at m by the same error. Its fit ends once
  // settled where local optimisation has brought it near the minimum.
  const Scored& best = best_.get();
  const Selection start{&best.inliers, best.squares, &best.squaredErrors};
  const bool settles = !planar_ && tuning_.localOptimisation;
  // Hypotheses and local optimisation are Constant; the order is chosen here.
  const bool accelerating = o_.model != DorvakMotion::Linearised;
  return refineInOrder(m, o_.motionOrder, accelerating, planar_, obs_, tau2_, iterations, rounds,
                       sumSquares, &stop_, squaredErrors, tuning_.refinement ? &start : nullptr,
                       settles ? kSettled : 0, &priors_, atEnd);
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
    for (int drawn = 0; drawn < o_.maxIterations && !sampledEnough(drawn) && mayContinue();
         ++drawn) {
      ++iterations_;
      drawSample(iterations_, idx);
      const int count = hypotheses(idx, hyps);
      for (int c = 0; c < count && mayContinue(); ++c) evaluate(hyps[c], idx);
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
    Motion m = best.m;
    double sumSquares = 0;
    std::vector<double> squaredErrors;
    std::vector<int> inliers = refine(m, &sumSquares, &squaredErrors, &information);
    result = poseOf(m, set_, std::move(inliers), sumSquares, minInliers, &squaredErrors);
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
