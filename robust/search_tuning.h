#pragma once
// The constants the estimator's search runs by, each with the measurement behind its value.
// dorvakRansac runs with the defaults; evaluation (bench/ransac_eval) varies them, and can
// leave out local optimisation or the final refinement, to measure what each contributes.
#include "dorvak/dorvak_ransac.h"

namespace dorvak_internal {

// What a search did, counted where the tuning asks for it (tests read the cost of a call as
// work, not time): hypotheses screened on all points, those grown over the image (band
// samples), those locally optimised, and the points whose error was computed by the exact
// projection outside the final refinement (local optimisation's re-selection and the scoring
// of each optimised hypothesis).
struct SearchWork {
  long long screened = 0;
  long long grown = 0;
  long long optimised = 0;
  long long pointsScored = 0;
};

struct SearchTuning {
  // The support from which the best hypothesis is taken for a real structure, a yardstick for
  // the others (the sequential test's inlier share, band growth's comparisons): twice the
  // six-point sample's points, as six always fit their own hypothesis, and among random points
  // a few more fall within the threshold by chance, twelve practically never. The inliers a
  // pose needs are the call's option (DorvakRansacOptions::minInliers, by default the same).
  int minSupport = 12;
  // Local optimisation starts earlier: at 30 deg/frame the linearised hypothesis of a clean
  // sample may explain only a handful of points beyond its own six, and the exact model fitted
  // to those finds the rest.
  int localSupport = 8;
  // Local optimisation looks for inliers at a threshold of pixels; the last refinement settles
  // the fit.
  double localTolerance = 1e-6;
  // Local optimisation fits at most this many of the inliers (a random subset), so that its
  // cost is one pass over the points however many there are.
  int localPoints = 256;
  // The band sampler: the other two points within bandSample ranks (in row order) of the
  // first, or n / 50 where that is more; support counted among bandScorePoints points within
  // twice that, at the threshold widened by omegaMax over each point's rows from the sample's
  // and capped at bandCap thresholds (at 40 deg/frame and 100 points a band's inliers lie up
  // to 0.1 frame from the sample); a band hypothesis with bandInliers of them is grown over the
  // image.
  int bandSample = 20;
  int bandScorePoints = 160;
  double bandCap = 15;
  int bandInliers = 6;
  // A grown band hypothesis is optimised when it scores within this factor of the best
  // screening score and has more support than the best pose.
  double approximateSlack = 1.25;
  // Growing a band hypothesis: windows of rows widened growFactor times at a time, on at most
  // growPoints of their points, each fitted on at most growFit of its inliers (the local
  // optimisation that follows fits properly).
  int growFactor = 3;
  int growPoints = 512;
  int growFit = 64;
  // A band hypothesis of whose inliers the best pose explains this share (at the threshold)
  // is not grown: it would grow into the best pose again.
  double explainedShare = 0.9;
  // Nor is one that explains fewer than this share of the points of a window that the best
  // pose explains (both at the growth's threshold): it would not overtake the best pose.
  double overtakeShare = 0.5;
  // Sequential scoring: from sequentialFrom points on, with the inlier share of a bad
  // hypothesis fixed (an adaptive estimate loses the six-point solver's approximate
  // hypotheses) and a good one rejected with probability about 1 / sequentialBound.
  int sequentialFrom = 300;
  double badInlierShare = 0.01;
  double sequentialBound = 1000;
  // The interrupt callback is asked at most this often (seconds).
  double pollSeconds = 0.005;
  // The Auto search mixes in six-point samples where band samples do not reach the best pose
  // (robust/sampler_mix.h); the final least squares refines the best of this many distinct
  // local optima within reach of the best (1: the best alone; robust/best_pose.h keeps at
  // most BestPose::kOptima).
  bool sixPointMix = true;
  int finalOptima = 4;
  // The final least squares' winner fitted again from the points within 1.5 thresholds of it,
  // kept where it scores lower.
  bool widenedRefit = true;

  // The stages that may be left out: without local optimisation the best hypothesis of the
  // minimal solver stands alone; without the final refinement it is returned as it is, in the
  // Linearised model, with the inliers it selects.
  bool localOptimisation = true;
  bool refinement = true;

  // Receives the search's counts when given.
  SearchWork* work = nullptr;
};

// dorvakRansac (the calibrated call, and the one with a camera) run with the given tuning.
DorvakPose tunedRansac(const double* X, const double* u, int n, double r0,
                       const DorvakRansacOptions& options, const SearchTuning& tuning);
DorvakPose tunedRansac(const double* X, const double* pixels, int n, const DorvakCamera& camera,
                       const DorvakRansacOptions& options, const SearchTuning& tuning);

}  // namespace dorvak_internal
