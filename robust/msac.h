#pragma once
// Scoring a motion on all observations (robust/observations.h) by its truncated squared
// reprojection error, and the inliers it selects; tau2 the squared threshold, in the camera's
// pixels (obs.pixels). A point the motion cannot project scores tau2 and is no inlier.
//
// The estimator's error measures, each a squared distance compared with a squared threshold:
//   measure                 computed by                   used for
//   recorded pixel          projectPoint                  the score of each optimised
//                           (Residual::Recorded)          hypothesis and of the best pose,
//                                                         refinement, the returned inliers
//                                                         (robust/search.cpp, refinement.cpp)
//   pixel at the            projectAtTime                 local optimisation
//   observation's time      (Residual::AtObservedTime)    (robust/search.cpp)
//   linearised recorded     LinearisedErrors, on          screening six-point hypotheses;
//   pixel                   ScoringPoints                 selectInliers of a Linearised motion
//   observed line, pixels   screenObservedLines           screening band hypotheses
//   observed line, rays     observedLineError,            band growth, against the best pose
//                           observedLineFit               too (robust/band_hypotheses.cpp)
//   band ray error          BandHypotheses::bandSupport   band support: a global-shutter pose
//                                                         against the (derotated) ray
// The first four are in the camera's pixels against tau2; the last two on rays, each
// coordinate by its focal length over the readout's (rayErrorSquared, observed_line_fit.h),
// against the threshold over the readout's focal length (widened over the rows for band
// support).
//
// The linearised recorded pixel takes the camera linear about each observed ray n_k (its
// time c_k + dT_k . n and its pixel error D_k (n - n_k), D_k = d pixel / dn at n_k), which
// makes the row a closed form; it is exact without distortion and off by the square of the
// error with it. The observed line in pixels is the error at the observation's time through
// the same D_k.
#include <Eigen/Core>

#include <vector>

#include "robust/motion.h"
#include "robust/observations.h"
#include "robust/stop_check.h"

namespace dorvak_internal {

enum class Residual { Recorded, AtObservedTime };

// The observations with each coordinate contiguous, so that the solver's hypotheses are
// scored on blocks of points at once: columns X1, X2, X3, n1, n2, c, dT1, dT2, D11, D21, D12,
// D22; rows in the given order of their indices (e.g. random, for a sequential test). stop,
// when given, is asked in blocks of rows; once it fires the rows are incomplete.
struct ScoringPoints {
  ScoringPoints(const Observations& obs, const std::vector<int>& order,
                StopCheck* stop = nullptr);
  Eigen::Matrix<double, Eigen::Dynamic, 12> P;
  std::vector<int> index;  // the observation of each row
};

// Wald's sequential test of a hypothesis on points in random order, decided in blocks: each
// point adds log(rate / share) when it is an inlier and log((1 - rate) / (1 - share)) when not;
// the hypothesis is rejected once the sum exceeds log(bound). rate is the inlier share of a bad
// hypothesis, share that of the best one so far.
struct SequentialTest {
  bool active = false;
  double inlierStep = 0, outlierStep = 0, logBound = 0;
  SequentialTest() = default;
  SequentialTest(double rate, double share, double bound);
};

struct Screened {
  double score = 0;       // sum of min(e^2, tau2); partial when stopped
  int support = 0;        // points within the threshold
  bool rejected = false;  // stopped by the bound or the sequential test
};

// The screens decide in blocks of this many points: the bound and the sequential test are
// checked after each whole block, never within the last partial one.
constexpr int kScreenBlock = 8;
using ScreenBlock = Eigen::Array<double, kScreenBlock, 1>;

// One hypothesis's pass over the points laid out for scoring, in the layout's order: its MSAC
// score, its support, the indices of its inliers (when given) and the sequential test, fed the
// e^2 of each point (< 0 where the hypothesis cannot project it: scored tau2, no inlier) one
// at a time or a block at once. add and addBlock return false once a block they complete
// exceeds the bound or is rejected by the test, or stop (when given) fires; the pass then
// stops, rejected.
class MsacScreen {
 public:
  MsacScreen(double tau2, double bound, const SequentialTest& test, std::vector<int>* inliers,
             StopCheck* stop = nullptr)
      : tau2_(tau2), bound_(bound), test_(test), inliers_(inliers), stop_(stop) {
    if (inliers_) inliers_->clear();
  }

  bool add(double e2, int index) {
    const bool in = e2 >= 0 && e2 <= tau2_;
    out_.score += in ? e2 : tau2_;
    if (in) {
      ++out_.support;
      if (inliers_) inliers_->push_back(index);
    }
    return ++seen_ < kScreenBlock || closeBlock();
  }

  // A whole block, at a block's start; its score summed first, then added.
  bool addBlock(const ScreenBlock& e, const int* index) {
    const auto in = e >= 0 && e <= tau2_;
    out_.score += in.select(e, ScreenBlock::Constant(tau2_)).sum();
    out_.support += static_cast<int>(in.count());
    if (inliers_)
      for (int i = 0; i < kScreenBlock; ++i)
        if (in(i)) inliers_->push_back(index[i]);
    return closeBlock();
  }

  // The result, rejected also when the whole pass exceeds the bound.
  Screened result() const {
    Screened out = out_;
    out.rejected = out.rejected || out.score > bound_;
    return out;
  }

 private:
  bool closeBlock() {
    const int in = out_.support - blockStart_;
    evidence_ += in * test_.inlierStep + (kScreenBlock - in) * test_.outlierStep;
    seen_ = 0;
    blockStart_ = out_.support;
    seenAll_ += kScreenBlock;
    out_.rejected = out_.score > bound_ || (test_.active && evidence_ > test_.logBound) ||
                    stopsAt(stop_, seenAll_);
    return !out_.rejected;
  }

  double tau2_, bound_;
  const SequentialTest test_;
  std::vector<int>* inliers_;
  StopCheck* stop_;
  Screened out_;
  double evidence_ = 0;
  int seen_ = 0, blockStart_ = 0;  // points of the current block, the support before it
  long long seenAll_ = 0;          // points of the whole blocks
};

// One pass of a Linearised motion over the points laid out for it: MsacScreen by the
// linearised recorded pixel.
Screened screenLinearised(const Motion& m, const ScoringPoints& points, double tau2, double bound,
                          const SequentialTest& test, std::vector<int>* inliers,
                          StopCheck* stop = nullptr);

// The points with e^2 <= tau2, ascending, and the sum of their e^2; squaredErrors, when given,
// gets every point's e^2 (-1 where m cannot project it): one store per point of what the
// selection computes anyway. stop, when given, is asked in blocks of points; once it fires the
// selection is incomplete (and means nothing).
std::vector<int> selectInliers(const Motion& m, const Observations& obs, double tau2,
                               double* sumSquares = nullptr,
                               Residual residual = Residual::Recorded, StopCheck* stop = nullptr,
                               std::vector<double>* squaredErrors = nullptr);
// Every point's e^2 at m by the recorded pixel, projected exactly (projectPoint), also for a
// Linearised motion, whose selection takes a distorted camera linear about each observed ray;
// -1 where m cannot project it.
std::vector<double> recordedErrors(const Motion& m, const Observations& obs);
// The same by the recorded pixel, with the e^2 at m of the points known (ascending) given in
// knownErrors (-1 where unknown; robust/levenberg_marquardt.h leaves them), which are not
// computed again.
std::vector<int> selectInliers(const Motion& m, const Observations& obs, double tau2,
                               double* sumSquares, const std::vector<int>& known,
                               const std::vector<double>& knownErrors, StopCheck* stop = nullptr,
                               std::vector<double>* squaredErrors = nullptr);

}  // namespace dorvak_internal
