#include "robust/dorvak_ransac.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>

#include "pose/coplanarity.h"
#include "pose/solve_rays.h"
#include "robust/estimation_frame.h"
#include "robust/global_shutter_pose.h"
#include "robust/hypothesis_pose.h"
#include "robust/levenberg_marquardt.h"
#include "robust/motion.h"
#include "robust/msac.h"
#include "robust/observations.h"
#include "robust/observed_line_fit.h"
#include "robust/p3p.h"
#include "robust/ransac_stages.h"
#include "robust/samplers.h"

namespace dorvak_internal {
namespace {

// A pose needs twice the six-point sample's points: six always fit their own hypothesis, and
// among random points a few more fall within the threshold by chance, twelve practically never.
constexpr int kMinSupport = 12;
// Local optimisation starts earlier: at 30 deg/frame the linearised hypothesis of a clean
// sample may explain only a handful of points beyond its own six, and the exact model fitted
// to those finds the rest.
constexpr int kLocalSupport = 8;
// Local optimisation looks for inliers at a threshold of pixels; the last refinement settles
// the fit.
constexpr double kLocalTolerance = 1e-6;
// Local optimisation fits at most this many of the inliers (a random subset), so that its cost
// is one pass over the points however many there are.
constexpr int kLocalPoints = 256;
// The band sampler: the other two points within kBandSample ranks (in row order) of the first,
// support counted among kBandScorePoints points within twice that, at the threshold widened by
// omegaMax over each point's rows from the sample's and capped at kBandCap thresholds (at 40
// deg/frame and 100 points a band's inliers lie up to 0.1 frame from the sample); a band
// hypothesis with kBandInliers of them is grown over the image.
constexpr int kBandSample = 20;
constexpr int kBandScorePoints = 160;
constexpr double kBandCap = 15;
constexpr int kBandInliers = 6;
// A grown band hypothesis is optimised when it scores within this factor of the best screening
// score and has more support than the best pose.
constexpr double kApproximateSlack = 1.25;
// Growing a band hypothesis: windows of rows widened kGrowFactor times at a time, on at most
// kGrowPoints of their points, each fitted on at most kGrowFit of its inliers (the local
// optimisation that follows fits properly).
constexpr int kGrowFactor = 3;
constexpr int kGrowPoints = 512;
constexpr int kGrowFit = 64;
// A band hypothesis of whose inliers the best pose explains this share (at the threshold) is
// not grown: it would grow into the best pose again.
constexpr double kExplainedShare = 0.9;
// Nor is one that explains fewer than this share of the points of a window that the best pose
// explains (both at the growth's threshold): it would not overtake the best pose.
constexpr double kOvertakeShare = 0.5;
// Sequential scoring: from kSequentialFrom points on, with the inlier share of a bad
// hypothesis fixed (an adaptive estimate loses the six-point solver's approximate hypotheses)
// and a good one rejected with probability about 1 / kSequentialBound.
constexpr int kSequentialFrom = 300;
constexpr double kBadInlierShare = 0.01;
constexpr double kSequentialBound = 1000;
// The interrupt callback is asked at most this often (seconds).
constexpr double kPollSeconds = 0.005;
// Least squares on more points than this is run in chunks of iterations with the time and
// the interrupt asked in between.
constexpr int kChunkedFrom = 20000;

bool allFinite(const double* a, long long count) {
  for (long long i = 0; i < count; ++i)
    if (!std::isfinite(a[i])) return false;
  return true;
}

bool validModel(DorvakMotion m) {
  return m == DorvakMotion::Linearised || m == DorvakMotion::Exact ||
         m == DorvakMotion::CameraCentred;
}

bool validInput(const double* X, const double* u, int n, double r0) {
  return X && u && n >= 6 && n <= INT_MAX / 3 && std::isfinite(r0) && allFinite(X, 3LL * n) &&
         allFinite(u, 2LL * n);
}

bool validSampler(DorvakSampler s) {
  return s == DorvakSampler::Auto || s == DorvakSampler::Band || s == DorvakSampler::SixPoint;
}

// The smaller side of the box around the image points: a threshold of half of it or more makes
// every point an inlier of every pose.
// The RMS distance of the image points from their mean. A threshold as large accepts a point
// anywhere in most of the image as an inlier of any pose that projects it near the image
// (in a 1280 x 720 px image at f = 1000 px it is 0.42, and a uniform point lies within it of a
// given place with probability 0.6): the inlier share the sampling stops by is then about 1
// for every hypothesis, and it stopped after a sample or two on a wrong one.
double imageSpread(const Observations& obs) {
  const Eigen::Map<const Eigen::Matrix2Xd> P(obs.pixels, 2, obs.n);
  const Eigen::Vector2d mean = P.rowwise().mean();
  return std::sqrt((P.colwise() - mean).squaredNorm() / obs.n);
}

// The options that depend on the data: scores of every point finite, and a threshold (in the
// units of obs.pixels) below the spread of the image points.
const char* invalidForData(const DorvakRansacOptions& o, double threshold,
                           const Observations& obs, int n) {
  const double spread = imageSpread(obs);
  if (spread > 0 && !(threshold < spread)) return "threshold";
  if (o.matchScores && !allFinite(o.matchScores, n)) return "matchScores";
  return nullptr;
}

bool isRotation(const double* a) {
  if (!allFinite(a, 9)) return false;
  const Eigen::Map<const Eigen::Matrix3d> R(a);
  return (R.transpose() * R - Eigen::Matrix3d::Identity()).norm() < 1e-6 && R.determinant() > 0;
}

DorvakPose failed(DorvakMotion model, DorvakStatus status) {
  DorvakPose p;
  p.model = model;
  p.status = status;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  p.rms = nan;
  std::fill(std::begin(p.R), std::end(p.R), nan);
  std::fill(std::begin(p.C), std::end(p.C), nan);
  std::fill(std::begin(p.t), std::end(p.t), nan);
  std::fill(std::begin(p.w), std::end(p.w), nan);
  return p;
}

bool finiteMotion(const Motion& m) {
  return m.R.allFinite() && m.C.allFinite() && m.t.allFinite() && m.w.allFinite();
}

// Points on a line (or one point) determine no pose: a sample of six, or the whole set, when
// no sample of it can.
template <int N>
bool collinear(const Eigen::Matrix<double, 3, N>& X) {
  const Eigen::Matrix<double, 3, N> Xc = X.colwise() - X.rowwise().mean();
  if (!Xc.allFinite()) return true;
  const Eigen::JacobiSVD<Eigen::Matrix<double, 3, N>> svd(Xc);
  if (svd.info() != Eigen::Success) return true;
  const Eigen::Vector3d sv = svd.singularValues();
  return !(sv(1) > 1e-9 * sv(0));
}

// Of the final refinement. On a plane the rolling-shutter pose lies in a long, nearly flat
// valley of the error (forward speed through the rows trades against a turn and a sideways
// shift): noise-free planar scenes with outliers that 30 iterations left up to a few degrees
// from the truth end at it after 300 (120 scenes at 0-30 deg/frame: 4 against 13 more than
// 1e-6 deg off).
int refinementIterations(bool planar) { return planar ? 300 : 30; }

// Levenberg-Marquardt on the inliers, inliers re-selected, until they stay the same.
std::vector<int> refineRounds(Motion& m, const Observations& obs, double tau2, int iterations,
                              int rounds, double* sumSquares) {
  std::vector<int> inliers = selectInliers(m, obs, tau2, sumSquares);
  std::vector<double> errors;
  for (int k = 0; k < rounds && inliers.size() >= 6; ++k) {
    Motion next = m;
    if (!levenbergMarquardt(next, obs, inliers, iterations, 1e-10, Residual::Recorded,
                            &errors) ||
        !finiteMotion(next))
      break;
    m = next;
    std::vector<int> again = selectInliers(m, obs, tau2, sumSquares, inliers, errors);
    const bool same = again == inliers;
    inliers = std::move(again);
    if (same) break;
  }
  return inliers;
}

DorvakPose poseOf(const Motion& m, const ObservationSet& set, std::vector<int> inliers,
                  double sumSquares, int minSupport) {
  if (static_cast<int>(inliers.size()) < minSupport || !finiteMotion(m))
    return failed(m.model, DorvakStatus::TooFewInliers);
  DorvakPose p;
  p.ok = true;
  p.status = DorvakStatus::Ok;
  writePose(m, p, set.view().camera->focal());
  p.rms = std::sqrt(sumSquares / inliers.size());
  for (int& k : inliers) k = set.original(k);
  p.inliers = std::move(inliers);
  return p;
}

// Samples needed to draw one of inliers only with the given confidence.
double requiredSamples(double inlierShare, double confidence, int sampleSize) {
  const double allInliers = std::pow(inlierShare, sampleSize);
  if (allInliers >= 1) return 0;
  return std::ceil(std::log1p(-confidence) / std::log1p(-allInliers));
}

// A pose of the estimator's model with its MSAC score (in that model, over all points) and
// support.
struct Scored {
  Motion m;
  double score = std::numeric_limits<double>::infinity();
  int support = 0;
};

// A hypothesis of a sample: the motion it is screened by (Linearised, or a global-shutter
// camera of derotated rays) and the pose proper in the estimator's model.
struct Hypothesis {
  Motion screened, pose;
};

enum class Sampling { SixPoint, Band, DerotatedBand };

// Auto is the band sampler, of rays derotated by w where it is given: on the grid of outlier
// shares it fails least and costs least with and without a gyroscope (uniform three-point
// samples of derotated rays failed 12 of 480 scenes at 80 % outliers, 15 of 480 at structured
// 60 %, against none in bands).
Sampling samplingOf(const DorvakRansacOptions& o) {
  if (o.sampler == DorvakSampler::SixPoint) return Sampling::SixPoint;
  return o.angularVelocity ? Sampling::DerotatedBand : Sampling::Band;
}

// One call of the estimator: its stages (draw a sample, the sample's hypotheses, scoring,
// local optimisation, the stop rule) around one record of the best pose.
class Search {
 public:
  // threshold: in the units of the observations' pixels. With a camera angularVelocity and its
  // uncertainty are per line, as the pose's w; omegaMax stays per calibrated unit (per focal
  // length of lines), so that its default bounds the same turn with and without one.
  Search(const ObservationSet& set, double threshold, const DorvakRansacOptions& o,
         RansacStages stages)
      : set_(set), obs_(set.view()), n_(obs_.n), o_(o), stages_(stages),
        tau2_(threshold * threshold), focal_(obs_.camera->focal()),
        rayTau_(threshold / focal_), omegaMax_(o.omegaMax),
        uncertainty_(o.angularVelocityUncertainty * focal_),
        sampling_(samplingOf(o)), sampleSize_(sampling_ == Sampling::SixPoint ? 6 : 3),
        start_(std::chrono::steady_clock::now()), lastPoll_(start_),
        drawer_(obs_.n, sampleSize_, rowOrder(), qualityOrder(), o.seed),
        localRng_(o.seed ^ 0x9e3779b97f4a7c15ULL) {
    const Observations& obs = obs_;
    const int n = obs.n;
    const bool sequential = n >= kSequentialFrom;
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Random order for the sequential test; its own generator, so that the samples do not
    // depend on it.
    if (sequential) std::shuffle(order.begin(), order.end(), localRng_);
    points_ = std::make_unique<ScoringPoints>(obs, order);
    if (derotated()) {
      // Each ray turned back by the known w over its row offset: a global-shutter ray.
      w_ = Eigen::Map<const Eigen::Vector3d>(o.angularVelocity) * focal_;
      const Eigen::Vector3d& w = w_;
      derotated_.resize(3 * n);
      for (int k = 0; k < n; ++k) {
        const Eigen::Vector3d q = rotationExp(-obs.time(k) * w) * obs.ray(k).homogeneous();
        std::copy(q.data(), q.data() + 3, &derotated_[3 * k]);
      }
    }
    planar_ = coplanarPoints(obs.X, n);
    const int half = std::max(kBandSample, n / 50);
    bandSampleHalf_ = half;
    bandScoreHalf_ = 2 * half;
  }

  DorvakPose run();

 private:
  bool derotated() const { return sampling_ == Sampling::DerotatedBand; }
  bool band() const { return sampling_ != Sampling::SixPoint; }

  std::vector<int> rowOrder() const;
  std::vector<int> qualityOrder() const;

  // Stages.
  void drawSample(int iteration, int* idx);
  int hypotheses(const int* idx, Hypothesis* out);
  void consider(const Hypothesis& h, const int* idx);
  void localOptimisation(Motion& m, std::vector<int> inliers);
  Scored scoreModel(const Motion& m) const;
  bool grow(Motion& m, int centre, std::vector<int>& inliers);
  bool enough(int drawn) const;
  // Time and interrupt: false once the call must end (status_ set).
  bool mayContinue();

  void offer(const Scored& c) {
    if (c.score < best_.score && finiteMotion(c.m)) {
      best_ = c;
      bestCentred_ = convertMotion(c.m, DorvakMotion::CameraCentred);
      bestErrors_.assign(n_, kUnknown);
    }
  }
  // The best pose's squared error at point k's observed line (robust/observed_line_fit.h),
  // each computed once.
  double bestError(int k) {
    double& e2 = bestErrors_[k];
    if (e2 == kUnknown) e2 = observedLineError(bestCentred_, obs_, k);
    return e2;
  }
  // A random subset of at most size of the inliers, ascending.
  std::vector<int> boundedSubset(const std::vector<int>& inliers, int size = kLocalPoints);
  std::vector<int> refine(Motion& m, double* sumSquares);

  const ObservationSet& set_;
  const Observations& obs_;
  int n_;
  const DorvakRansacOptions& o_;
  RansacStages stages_;
  // tau2_ in pixels; rayTau_ the threshold on rays (calibrated), omegaMax_, uncertainty_ and w_
  // per unit of the observations' time.
  double tau2_, focal_, rayTau_, omegaMax_, uncertainty_;
  Eigen::Vector3d w_ = Eigen::Vector3d::Zero();
  Sampling sampling_;
  int sampleSize_;
  std::chrono::steady_clock::time_point start_, lastPoll_;
  SampleDrawer drawer_;
  std::mt19937_64 localRng_;
  std::unique_ptr<ScoringPoints> points_;
  std::vector<double> derotated_;
  int bandSampleHalf_ = kBandSample, bandScoreHalf_ = 2 * kBandSample;
  // Points on a plane: poses degrees apart explain them about as well (refinementIterations),
  // so every band is grown.
  bool planar_ = false;

  // The record of the best pose, and the lowest screening score of a hypothesis (the bound
  // that lets a worse one stop early) with its support.
  Scored best_;
  Motion bestCentred_;
  static constexpr double kUnknown = -2;
  std::vector<double> bestErrors_;
  double screenBound_ = std::numeric_limits<double>::infinity();
  int screenSupport_ = 0;
  DorvakStatus status_ = DorvakStatus::Ok;
  int iterations_ = 0, solverCalls_ = 0;
};

std::vector<int> Search::rowOrder() const {
  if (!band()) return {};
  std::vector<int> order(n_);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return obs_.time(a) < obs_.time(b); });
  return order;
}

std::vector<int> Search::qualityOrder() const {
  if (!o_.matchScores) return {};
  std::vector<int> order(n_);
  std::iota(order.begin(), order.end(), 0);
  const double* q = o_.matchScores;
  // By the input's index: a pixel left out shifts the observations after it.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return q[set_.original(a)] > q[set_.original(b)]; });
  return order;
}

bool Search::mayContinue() {
  if (status_ != DorvakStatus::Ok) return false;
  if (o_.maxSeconds <= 0 && !o_.interrupt) return true;
  const auto now = std::chrono::steady_clock::now();
  if (o_.maxSeconds > 0 && std::chrono::duration<double>(now - start_).count() >= o_.maxSeconds) {
    status_ = DorvakStatus::TimeLimit;
    return false;
  }
  if (o_.interrupt && std::chrono::duration<double>(now - lastPoll_).count() >= kPollSeconds) {
    lastPoll_ = now;
    if (o_.interrupt(o_.interruptContext)) {
      status_ = DorvakStatus::Interrupted;
      return false;
    }
  }
  return true;
}

void Search::drawSample(int iteration, int* idx) {
  if (band())
    drawer_.drawBand(iteration, bandSampleHalf_, idx);
  else
    drawer_.draw(iteration, idx);
}

// The hypotheses of a sample (at most 20): the six-point solver's on the sample pre-rotated by
// its own global-shutter pose (R = (I + [v]x) R_pre screened, exp([v]x) R_pre the pose), or the
// three-point poses of its rays (w = t = 0, or w the given one and the rays derotated by it).
int Search::hypotheses(const int* idx, Hypothesis* out) {
  if (sampling_ != Sampling::SixPoint) {
    Eigen::Matrix3d Xs, q;
    for (int k = 0; k < 3; ++k) {
      Xs.col(k) = obs_.point(idx[k]);
      q.col(k) = derotated() ? Eigen::Vector3d(Eigen::Map<const Eigen::Vector3d>(&derotated_[3 * idx[k]]))
                             : Eigen::Vector3d(obs_.ray(idx[k]).homogeneous());
    }
    ++solverCalls_;
    P3PPose poses[4];
    const int count = p3p(Xs, q, poses);
    for (int c = 0; c < count; ++c) {
      Motion h;
      h.model = DorvakMotion::CameraCentred;
      h.R = poses[c].R;
      h.C = poses[c].T;
      if (derotated()) h.w = w_;
      // Derotated rays see R X + C, a global-shutter camera.
      out[c].screened = h;
      out[c].screened.model = DorvakMotion::Linearised;
      out[c].screened.w.setZero();
      out[c].pose = h;
    }
    return count;
  }
  Eigen::Matrix<double, 3, 6> Xs;
  Eigen::Matrix<double, 2, 6> us;
  double ss[6];
  for (int k = 0; k < 6; ++k) {
    Xs.col(k) = obs_.point(idx[k]);
    us.col(k) = obs_.ray(idx[k]);
    ss[k] = obs_.time(idx[k]);
  }
  if (collinear<6>(Xs)) return 0;
  Eigen::Matrix3d Rpre;
  if (o_.preRotation) {
    Rpre = Eigen::Map<const Eigen::Matrix3d>(o_.preRotation);
  } else {
    Eigen::Vector3d T;
    if (!globalShutterPose(Xs, us, Rpre, T)) return 0;
  }
  const Eigen::Matrix<double, 3, 6> Ys = Rpre * Xs;
  double C[60], t[60], v[60], w[60];
  const int count = solveRays<double>(Ys.data(), us.data(), ss, C, t, v, w);
  ++solverCalls_;
  for (int c = 0; c < count; ++c) {
    Motion h;
    h.model = DorvakMotion::Linearised;
    const Eigen::Map<const Eigen::Vector3d> vc(v + 3 * c);
    Eigen::Matrix3d V;
    V << 1, -vc(2), vc(1), vc(2), 1, -vc(0), -vc(1), vc(0), 1;
    h.R = V * Rpre;
    h.C = Eigen::Map<const Eigen::Vector3d>(C + 3 * c);
    h.t = Eigen::Map<const Eigen::Vector3d>(t + 3 * c);
    h.w = Eigen::Map<const Eigen::Vector3d>(w + 3 * c);
    out[c].screened = h;
    // The pose proper: a rotation in place of (I + [v]x).
    out[c].pose = convertMotion(hypothesisPose(h, vc, Rpre, Ys.rowwise().mean()), o_.model);
  }
  return count;
}

std::vector<int> Search::boundedSubset(const std::vector<int>& inliers, int size) {
  if (static_cast<int>(inliers.size()) <= size) return inliers;
  std::vector<int> subset = inliers;
  for (int k = 0; k < size; ++k) {
    const int j = k + static_cast<int>(localRng_() % (subset.size() - k));
    std::swap(subset[k], subset[j]);
  }
  subset.resize(size);
  std::sort(subset.begin(), subset.end());
  return subset;
}

Scored Search::scoreModel(const Motion& m) const {
  Scored s;
  s.m = m;
  double squares = 0;
  const std::vector<int> inliers = selectInliers(m, obs_, tau2_, &squares);
  s.support = static_cast<int>(inliers.size());
  s.score = squares + static_cast<double>(n_ - s.support) * tau2_;
  return s;
}

// The chosen model fitted to (a bounded subset of) the inliers, inliers re-selected on all
// points between the two rounds; m as it was where it does not fit. The errors are those at each
// point's observed line: the recorded line of a motion near f' = 1 (a point moving along the
// lines as fast as the scan) is hypersensitive to its parameters, and a start with t = 0 would
// not move; the pose is then judged, and finally refined, by the recorded lines.
void Search::localOptimisation(Motion& m, std::vector<int> inliers) {
  for (int round = 0; round < 2 && inliers.size() >= 6 && mayContinue(); ++round) {
    if (round > 0) inliers = selectInliers(m, obs_, tau2_, nullptr, Residual::AtObservedTime);
    Motion next = m;
    if (!levenbergMarquardt(next, obs_, boundedSubset(inliers), 10, kLocalTolerance,
                            Residual::AtObservedTime) ||
        !finiteMotion(next))
      break;
    m = next;
  }
}

// A band hypothesis (w = 0 or the given w, t = 0, fitted to a few rows) grown over windows of
// rows that widen around its band, by least squares at the observed rows, w and t free.
bool Search::grow(Motion& m, int centre, std::vector<int>& inliers) {
  const double tau = rayTau_;
  const bool compared = !planar_ && best_.support >= kMinSupport;
  if (compared) {
    int explained = 0;
    for (int k : inliers) {
      const double e2 = bestError(k);
      explained += e2 >= 0 && e2 <= tau * tau;
    }
    if (explained >= kExplainedShare * inliers.size()) return false;
  }
  for (int half = bandScoreHalf_;; half *= kGrowFactor) {
    if (!observedLineFit(m, obs_, boundedSubset(inliers, kGrowFit), 4)) return false;
    if (2 * half + 1 >= n_) return true;
    int begin, end;
    drawer_.band(centre, kGrowFactor * half, begin, end);
    const int stride = std::max(1, (end - begin) / kGrowPoints);
    inliers.clear();
    int bests = 0;
    for (int r = begin; r < end; r += stride) {
      const int k = drawer_.rowOrder()[r];
      const double e2 = observedLineError(m, obs_, k);
      if (e2 >= 0 && e2 <= 4 * tau * tau) inliers.push_back(k);
      if (compared) {
        const double b2 = bestError(k);
        bests += b2 >= 0 && b2 <= 4 * tau * tau;
      }
    }
    if (inliers.size() < kBandInliers || inliers.size() < kOvertakeShare * bests) return false;
  }
}

void Search::consider(const Hypothesis& hyp, const int* idx) {
  if (!finiteMotion(hyp.pose) || !finiteMotion(hyp.screened)) return;
  Hypothesis hypothesis = hyp;
  if (band()) {
    // Support among the points of nearby rows, at a threshold widened by omegaMax over them
    // (by the uncertainty of w when the rays are derotated by the given one).
    const Motion& h = hyp.pose;
    int begin, end;
    drawer_.band(idx[0], bandScoreHalf_, begin, end);
    const std::vector<int>& rows = drawer_.rowOrder();
    const double tau = rayTau_;
    const double widening = derotated() ? uncertainty_ : omegaMax_;
    const int stride = std::max(1, (end - begin) / kBandScorePoints);
    // The sample's rows: its pose is about that at their mean, off by about half their spread.
    double first = obs_.time(idx[0]), last = first, mean = 0;
    for (int j = 0; j < 3; ++j) {
      first = std::min(first, obs_.time(idx[j]));
      last = std::max(last, obs_.time(idx[j]));
      mean += obs_.time(idx[j]) / 3;
    }
    std::vector<int> inliers;
    for (int r = begin; r < end; r += stride) {
      const int k = rows[r];
      const double offset = std::abs(obs_.time(k) - mean) + 0.5 * (last - first);
      const double tauBand = std::min(tau + widening * offset, kBandCap * tau);
      const Eigen::Vector3d x = h.R * obs_.point(k) + h.C;
      if (!(x(2) > 0)) continue;
      double g1 = obs_.ray(k)(0), g2 = obs_.ray(k)(1);
      if (derotated()) {
        const double* q = &derotated_[3 * k];
        g1 = q[0] / q[2];
        g2 = q[1] / q[2];
      }
      const double e1 = x(0) / x(2) - g1, e2 = x(1) / x(2) - g2;
      if (e1 * e1 + e2 * e2 <= tauBand * tauBand) inliers.push_back(k);
    }
    // A band that the best pose explains four times better is not grown: with the best's
    // inlier share a clean band would hold about that share of the points looked at.
    const double checked = (end - begin + stride - 1) / stride;
    const double expected = static_cast<double>(best_.support) / n_ * checked;
    if (static_cast<int>(inliers.size()) < std::max<double>(kBandInliers, 0.25 * expected)) return;
    Motion grown = h;
    if (!grow(grown, idx[0], inliers)) return;
    hypothesis.screened = grown;
    hypothesis.pose = convertMotion(grown, o_.model);
  }
  // Screened on all points, stopping at the bound of the best screening score so far: six-point
  // hypotheses by the linearised projection, those of derotated rays as a global-shutter camera.
  SequentialTest test;
  if (static_cast<int>(points_->index.size()) >= kSequentialFrom && screenSupport_ >= kMinSupport)
    test = SequentialTest(kBadInlierShare, static_cast<double>(screenSupport_) / n_,
                          kSequentialBound);
  std::vector<int> inliers;
  // A grown band hypothesis by its error at the observed rows (the linearised projection is
  // pixels off at 40 deg/frame), so that only one better than the best so far is optimised;
  // or one a little worse that has more support than the best pose: grown on a few points at
  // 40 deg/frame it can score below a wrong pose that fits a compact cluster exactly, and above
  // it once optimised.
  const double admit = band() ? kApproximateSlack * screenBound_ : screenBound_;
  const Screened sc =
      band() ? screenObservedLines(hypothesis.screened, *points_, tau2_, admit, test,
                                   &inliers)
             : screenLinearised(hypothesis.screened, *points_, tau2_, screenBound_, test,
                                &inliers);
  if (sc.rejected || !(sc.score < screenBound_ || (sc.score < admit && sc.support > best_.support)))
    return;
  if (sc.score < screenBound_) {
    screenBound_ = sc.score;
    screenSupport_ = sc.support;
  }
  std::sort(inliers.begin(), inliers.end());
  Motion pose = hypothesis.pose;
  if (sc.support >= kLocalSupport && stages_.localOptimisation)
    localOptimisation(pose, std::move(inliers));
  // Judged by the recorded pixel, as the pose is returned: the error at the observed row counts
  // the noise of the row twice where a point moves along the rows as fast as the scan, and a
  // noisy true pose would lose to an exact wrong one.
  offer(scoreModel(pose));
}

bool Search::enough(int drawn) const {
  if (best_.support < kMinSupport) return false;
  return drawn >= requiredSamples(static_cast<double>(best_.support) / n_, o_.confidence,
                                  sampleSize_);
}

std::vector<int> Search::refine(Motion& m, double* sumSquares) {
  const int iterations = refinementIterations(planar_);
  if (!stages_.refinement) m = convertMotion(m, DorvakMotion::Linearised);
  const int rounds = stages_.refinement ? 3 : 0;
  if (n_ < kChunkedFrom || (o_.maxSeconds <= 0 && !o_.interrupt))
    return refineRounds(m, obs_, tau2_, iterations, rounds, sumSquares);
  // In chunks of a few iterations, asking the time and the interrupt in between.
  std::vector<int> inliers = selectInliers(m, obs_, tau2_, sumSquares);
  for (int k = 0; k < rounds && inliers.size() >= 6; ++k) {
    for (int done = 0; done < iterations && mayContinue(); done += 3) {
      Motion next = m;
      if (!levenbergMarquardt(next, obs_, inliers, 3) || !finiteMotion(next)) break;
      m = next;
    }
    if (!mayContinue()) break;
    std::vector<int> again = selectInliers(m, obs_, tau2_, sumSquares);
    const bool same = again == inliers;
    inliers = std::move(again);
    if (same) break;
  }
  return inliers;
}

DorvakPose Search::run() {
  Hypothesis hyps[20];
  int idx[6];
  // Fewer points than the floor never make a pose.
  if (n_ >= kMinSupport) {
    for (int drawn = 0; drawn < o_.maxIterations && !enough(drawn) && mayContinue(); ++drawn) {
      ++iterations_;
      drawSample(iterations_, idx);
      const int count = hypotheses(idx, hyps);
      for (int c = 0; c < count && mayContinue(); ++c) consider(hyps[c], idx);
    }
  }
  DorvakPose result = failed(o_.model, DorvakStatus::TooFewInliers);
  if (status_ == DorvakStatus::Interrupted) {
    result = failed(o_.model, status_);
  } else if (status_ == DorvakStatus::TimeLimit) {
    // The best pose so far as it stands, with its inliers.
    result = failed(o_.model, status_);
    if (best_.support >= kMinSupport) {
      double squares = 0;
      std::vector<int> inliers = selectInliers(best_.m, obs_, tau2_, &squares);
      result = poseOf(best_.m, set_, std::move(inliers), squares, kMinSupport);
      result.ok = false;
      result.status = status_;
    }
  } else if (std::isfinite(best_.score)) {
    Motion m = best_.m;
    double sumSquares = 0;
    std::vector<int> inliers = refine(m, &sumSquares);
    result = poseOf(m, set_, std::move(inliers), sumSquares, kMinSupport);
    if (status_ != DorvakStatus::Ok) {
      // Time or an interrupt during the refinement.
      if (status_ == DorvakStatus::Interrupted || !result.ok) {
        result = failed(o_.model, status_);
      } else {
        result.ok = false;
        result.status = status_;
      }
    }
  }
  result.iterations = iterations_;
  result.solverCalls = solverCalls_;
  return result;
}

// The pose of a frame's estimate in world coordinates; also the best pose so far of a search
// out of time (not ok, its fields set). A pose whose world values overflow (points spread over
// most of the double range, e.g. 1e-300 to 1e250) is none: these points determine no pose
// that can be written down.
DorvakPose inWorld(DorvakPose p, const EstimationFrame& f) {
  if (!std::isfinite(p.R[0])) return p;
  const Motion world = fromFrame(motionOf(p), f);
  if (!finiteMotion(world)) {
    DorvakPose none = failed(p.model, DorvakStatus::DegeneratePoints);
    none.iterations = p.iterations;
    none.solverCalls = p.solverCalls;
    return none;
  }
  writePose(world, p);
  return p;
}

// What a pose of the call says of its camera and reference line.
void describe(DorvakPose& p, const ObservationSet& set, const DorvakCamera* camera) {
  p.r0 = set.view().camera->r0;
  p.leftOut = set.leftOut();
  if (camera) {
    p.hasCamera = true;
    p.camera = *camera;
    p.camera.r0 = p.r0;
  }
}

}  // namespace

DorvakPose ransacStages(const double* X, const double* u, int n, double r0,
                        const DorvakRansacOptions& options, RansacStages stages) {
  const DorvakMotion model = validModel(options.model) ? options.model : DorvakMotion::CameraCentred;
  if (!validInput(X, u, n, r0)) return failed(model, DorvakStatus::InvalidInput);
  if (dorvakInvalidOption(options)) return failed(model, DorvakStatus::InvalidOptions);
  // The estimate in the frame of robust/estimation_frame.h, mapped back. Points all in one
  // place are the reason before the threshold's check against their spread of no size.
  const EstimationFrame f = estimationFrame(X, n, options.model);
  if (collinear<Eigen::Dynamic>(Eigen::Map<const Eigen::Matrix3Xd>(f.X.data(), 3, n)))
    return failed(model, DorvakStatus::DegeneratePoints);
  const ObservationSet observations(f.X.data(), u, n, r0);
  if (invalidForData(options, options.threshold, observations.view(), n))
    return failed(model, DorvakStatus::InvalidOptions);
  DorvakPose p = inWorld(Search(observations, options.threshold, options, stages).run(), f);
  describe(p, observations, nullptr);
  return p;
}

}  // namespace dorvak_internal

using namespace dorvak_internal;

const char* dorvakInvalidOption(const DorvakRansacOptions& o) {
  if (!(o.threshold > 0) || !std::isfinite(o.threshold)) return "threshold";
  if (!(o.pixelThreshold > 0) || !std::isfinite(o.pixelThreshold)) return "pixelThreshold";
  if (!(o.confidence >= 0 && o.confidence <= 1)) return "confidence";
  if (o.maxIterations < 1) return "maxIterations";
  if (!validModel(o.model)) return "model";
  if (o.preRotation && !isRotation(o.preRotation)) return "preRotation";
  if (!validSampler(o.sampler)) return "sampler";
  if (o.angularVelocity &&
      (!allFinite(o.angularVelocity, 3) || o.sampler == DorvakSampler::SixPoint))
    return "angularVelocity";
  if (!(o.angularVelocityUncertainty >= 0) || !std::isfinite(o.angularVelocityUncertainty))
    return "angularVelocityUncertainty";
  if (!(o.omegaMax > 0) || !std::isfinite(o.omegaMax)) return "omegaMax";
  if (!(o.maxSeconds >= 0) || !std::isfinite(o.maxSeconds)) return "maxSeconds";
  return nullptr;
}

DorvakPose dorvakRansac(const double* X, const double* u, int n, double r0,
                        const DorvakRansacOptions& options) {
  return ransacStages(X, u, n, r0, options, RansacStages{});
}

DorvakPose dorvakRansac(const double* X, const double* pixels, int n, const DorvakCamera& camera,
                        const DorvakRansacOptions& options) {
  const DorvakMotion model = validModel(options.model) ? options.model : DorvakMotion::CameraCentred;
  if (dorvakCameraProblem(camera) || !validInput(X, pixels, n, 0))
    return failed(model, DorvakStatus::InvalidInput);
  if (dorvakInvalidOption(options)) return failed(model, DorvakStatus::InvalidOptions);
  const EstimationFrame f = estimationFrame(X, n, options.model);
  if (collinear<Eigen::Dynamic>(Eigen::Map<const Eigen::Matrix3Xd>(f.X.data(), 3, n)))
    return failed(model, DorvakStatus::DegeneratePoints);
  const ObservationSet observations(f.X.data(), pixels, n, cameraModel(camera));
  if (invalidForData(options, options.pixelThreshold, observations.view(), n))
    return failed(model, DorvakStatus::InvalidOptions);
  DorvakPose p =
      inWorld(Search(observations, options.pixelThreshold, options, RansacStages{}).run(), f);
  describe(p, observations, &camera);
  return p;
}

namespace {

bool projectWith(const DorvakPose& pose, const CameraModel& camera, const double* X,
                 double* image) {
  if (!X || !image || !validModel(pose.model) || !allFinite(X, 3)) return false;
  const Motion m = motionOf(pose, camera.focal());
  if (!finiteMotion(m)) return false;
  Eigen::Vector2d p;
  if (!projectPoint(m, camera, Eigen::Map<const Eigen::Vector3d>(X), p)) return false;
  image[0] = p(0);
  image[1] = p(1);
  return true;
}

// The pose converted where it is given (an Exact pose turns about the world's origin), then
// refined in the estimator's frame f, whose points set holds.
DorvakPose refineOn(const DorvakPose& pose, const EstimationFrame& f, const ObservationSet& set,
                    double threshold, const DorvakRansacOptions& options,
                    const DorvakCamera* camera) {
  Motion m = motionOf(pose, set.view().camera->focal());
  if (!finiteMotion(m)) return failed(options.model, DorvakStatus::InvalidInput);
  m = toFrame(convertMotion(m, options.model), f);
  if (!finiteMotion(m)) return failed(options.model, DorvakStatus::InvalidInput);
  double sumSquares = 0;
  const bool planar = coplanarPoints(set.view().X, set.view().n);
  std::vector<int> inliers = refineRounds(m, set.view(), threshold * threshold,
                                          refinementIterations(planar), 3, &sumSquares);
  DorvakPose p = inWorld(poseOf(m, set, std::move(inliers), sumSquares, 6), f);
  describe(p, set, camera);
  return p;
}

}  // namespace

bool dorvakProject(const DorvakPose& pose, double r0, const double* X, double* u) {
  if (pose.hasCamera || !std::isfinite(r0)) return false;
  return projectWith(pose, calibratedCamera(r0), X, u);
}

bool dorvakProject(const DorvakPose& pose, const double* X, double* image) {
  if (pose.hasCamera)
    return !dorvakCameraProblem(pose.camera) &&
           projectWith(pose, cameraModel(pose.camera), X, image);
  return std::isfinite(pose.r0) && projectWith(pose, calibratedCamera(pose.r0), X, image);
}

DorvakPose dorvakRefine(const DorvakPose& pose, const double* X, const double* u, int n,
                        double r0, const DorvakRansacOptions& options) {
  const DorvakMotion model = validModel(options.model) ? options.model : DorvakMotion::CameraCentred;
  if (!validInput(X, u, n, r0) || !validModel(pose.model) || pose.hasCamera)
    return failed(model, DorvakStatus::InvalidInput);
  if (!(options.threshold > 0) || !validModel(options.model))
    return failed(model, DorvakStatus::InvalidOptions);
  const EstimationFrame f = estimationFrame(X, n, options.model);
  const ObservationSet observations(f.X.data(), u, n, r0);
  return refineOn(pose, f, observations, options.threshold, options, nullptr);
}

DorvakPose dorvakRefine(const DorvakPose& pose, const double* X, const double* image, int n,
                        const DorvakRansacOptions& options) {
  if (!pose.hasCamera) return dorvakRefine(pose, X, image, n, pose.r0, options);
  const DorvakMotion model = validModel(options.model) ? options.model : DorvakMotion::CameraCentred;
  if (dorvakCameraProblem(pose.camera) || !validInput(X, image, n, 0) || !validModel(pose.model))
    return failed(model, DorvakStatus::InvalidInput);
  if (!(options.pixelThreshold > 0) || !validModel(options.model))
    return failed(model, DorvakStatus::InvalidOptions);
  const EstimationFrame f = estimationFrame(X, n, options.model);
  const ObservationSet observations(f.X.data(), image, n, cameraModel(pose.camera));
  return refineOn(pose, f, observations, options.pixelThreshold, options, &pose.camera);
}
