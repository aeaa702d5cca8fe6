#pragma once
// Hypotheses of the band sampler: three points read at nearly the same time (neighbours in row
// order) solved as one global-shutter camera (robust/p3p.h), of their rays or of their rays
// derotated by a known angular velocity; then the support of such a pose among the points of
// nearby rows, and the growth of one with enough support over windows of rows that widen
// until they hold the image.
//
// Units: rayTau (the threshold), omegaMax and the angular velocity with its uncertainty on
// rays, per unit of the observations' time (robust/observations.h).
#include <random>
#include <vector>

#include "robust/best_pose.h"
#include "robust/hypothesis_pose.h"
#include "robust/motion.h"
#include "robust/observations.h"
#include "robust/pose_priors.h"
#include "robust/samplers.h"
#include "robust/search_tuning.h"
#include "robust/stop_check.h"

namespace dorvak_internal {

class BandHypotheses {
 public:
  // drawer: the search's, with the row order; angularVelocity: 3 values or null; planar: the
  // points on a plane, where poses degrees apart explain them about as well, so every band is
  // grown. obs, drawer and tuning must outlive this. stop is asked in blocks of points while
  // the rays are derotated (once it fires they are incomplete). priors, when given, are terms
  // of the growth (camera-centred, on rays; robust/pose_priors.h) and hold what they hold;
  // they must outlive this.
  BandHypotheses(const Observations& obs, const SampleDrawer& drawer, double rayTau,
                 double omegaMax, const double* angularVelocity, double uncertainty, bool planar,
                 DorvakMotion model, const SearchTuning& tuning, StopCheck* stop = nullptr,
                 const PosePriors* priors = nullptr);

  // Half the width, in ranks of row order, of the band a sample is drawn from.
  int sampleHalfWidth() const { return sampleHalf_; }

  // The poses of sample idx[0 .. 3) (at most 4): w = t = 0, or w the given one with the rays
  // derotated by it.
  int solve(const int* idx, Hypothesis* out) const;

  // h grown from the rows of its sample idx over the image, screened and posed again as the
  // grown motion (the pose in the estimator's model); false, h untouched, when it lacks
  // support near its rows, or would not overtake the best pose (best: the search's record; a
  // band the best pose explains is a hit of it), also when a motion grown before lost to that
  // best pose and explains its band. The calls of one search share that memory: one object
  // serves one search, in one thread. rng draws the subsets the growth fits on; stop is asked
  // before each wider window (false once it fires).
  bool grow(Hypothesis& h, const int* idx, BestPose& best, std::mt19937_64& rng,
            StopCheck& stop) const;

 private:
  // The support of pose among the points of the rows near idx's; empty when it is too little
  // to grow the pose (against the best pose's inlier share).
  std::vector<int> bandSupport(const Motion& pose, const int* idx, const BestPose& best) const;
  // Grown: over the image, weaker when it explained fewer points of its widest window than
  // the best pose did; Declined: it lost to the best pose at a window; Failed: a fit failed,
  // the best pose explains the band already, or the stop fired.
  enum class Growth { Grown, Declined, Failed };
  Growth growOverRows(Motion& m, int centre, std::vector<int>& inliers, BestPose& best,
                      std::mt19937_64& rng, StopCheck& stop, bool& weaker) const;
  // Whether a motion that lost to the best pose (as it is) explains the band's own inliers,
  // those of pose h within the threshold: the band would grow into about that motion and lose
  // again. Structured outliers (a second camera's points) otherwise grow sample after sample.
  bool lostBefore(const Motion& h, const std::vector<int>& inliers, const BestPose& best) const;

  const Observations& obs_;
  const SampleDrawer& drawer_;
  const SearchTuning& tuning_;
  double rayTau_, omegaMax_, uncertainty_;
  Eigen::Vector3d w_ = Eigen::Vector3d::Zero();
  bool derotated_;
  std::vector<double> rays_;  // 3xn, each ray turned back by w over its time, when derotated_
  bool planar_;
  DorvakMotion model_;
  const PosePriors* priors_;
  int sampleHalf_, scoreHalf_;
  // The motions that lost to the best pose while it had the score lostFor_, at most kLost:
  // those declined at a window, and those grown weaker, which lose once the search has scored
  // them (pending_: last_ is the latest such, its score not yet known at the time).
  static constexpr int kLost = 16;
  mutable std::vector<Motion> lost_;
  mutable double lostFor_ = 0;
  mutable bool pending_ = false;
  mutable Motion last_;
};

}  // namespace dorvak_internal
