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
  // Rays derotated by a given w still move over the rows as the camera translates: their
  // threshold widens by the uncertainty of w plus this share of omegaMax. With the uncertainty
  // alone a gyroscope reading 0 +- 0 lost 20 of 40 scenes of 20 points translating at 0.5
  // units per frame (7 units from the points) that the call without it solves, and 327 of
  // 1,119 scenes at 1-2 units per frame (bench/prior_eval); 0.1 loses none and 1 of them, 0.25
  // none. Wider costs scenes of the outlier grid's gyroscope (ransac_eval --grid outliers,
  // 7,200 scenes: 0 failures at 0, 1 at 0.1, 2 at 0.25) and time there (1.04x and 1.20x the
  // median time).
  double derotatedWidening = 0.1;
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
  // Data from which no hypothesis has made a pose of minInliers are given up after
  // hopelessMargin times the samples that would have drawn the inliers of such a pose with
  // the confidence asked, and never before hopelessSamples samples. A clean band sample of a
  // fast camera makes the pose far less often than once: at 20-50 points, 14-15 true matches
  // and 20-40 deg/frame scenes were found after up to 450 times that count (30 scenes per
  // setting, 20-100 points, 30-80 % wrong: the count alone lost 69 of 1,380 scenes, these
  // values 7, with the stop rule's hint 2). A margin of 2.5 loses none of the outlier grid's
  // 100-point scenes at 80 % wrong (1.2 lost five, whose poses came after 5,000-10,000
  // samples); a pose found outweighs giving up sooner on data with none (at 100 points 2.5
  // costs about 5.6x OpenCV's solvePnPRansac at its defaults, 1.2 about 2.7x).
  double hopelessMargin = 2.5;
  int hopelessSamples = 3000;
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
