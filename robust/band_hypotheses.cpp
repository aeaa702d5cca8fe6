#include "robust/band_hypotheses.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

#include "robust/estimator_call.h"
#include "robust/observed_line_fit.h"
#include "robust/p3p.h"

namespace dorvak_internal {

BandHypotheses::BandHypotheses(const Observations& obs, const SampleDrawer& drawer,
                               double rayTau, double omegaMax, const double* angularVelocity,
                               double uncertainty, bool planar, DorvakMotion model,
                               const SearchTuning& tuning, StopCheck* stop,
                               const PosePriors* priors)
    : obs_(obs), drawer_(drawer), tuning_(tuning), rayTau_(rayTau), omegaMax_(omegaMax),
      uncertainty_(uncertainty), derotated_(angularVelocity != nullptr), planar_(planar),
      model_(model), priors_(priors) {
  const int n = obs.n;
  if (derotated_) {
    // Each ray turned back by the known w over its row offset: a global-shutter ray.
    w_ = Eigen::Map<const Eigen::Vector3d>(angularVelocity) * obs.camera->focal();
    rays_.resize(3 * n);
    for (int k = 0; k < n && !stopsAt(stop, k); ++k) {
      const Eigen::Vector3d q = rotationExp(-obs.time(k) * w_) * obs.ray(k).homogeneous();
      std::copy(q.data(), q.data() + 3, &rays_[3 * k]);
    }
  }
  sampleHalf_ = std::max(tuning.bandSample, n / 50);
  scoreHalf_ = 2 * sampleHalf_;
}

int BandHypotheses::solve(const int* idx, Hypothesis* out) const {
  Eigen::Matrix3d Xs, q;
  for (int k = 0; k < 3; ++k) {
    Xs.col(k) = obs_.point(idx[k]);
    q.col(k) = derotated_ ? Eigen::Vector3d(Eigen::Map<const Eigen::Vector3d>(&rays_[3 * idx[k]]))
                          : Eigen::Vector3d(obs_.ray(idx[k]).homogeneous());
  }
  P3PPose poses[4];
  const int count = p3p(Xs, q, poses);
  for (int c = 0; c < count; ++c) {
    Motion h;
    h.model = DorvakMotion::CameraCentred;
    h.R = poses[c].R;
    h.C = poses[c].T;
    if (derotated_) h.w = w_;
    // Derotated rays see R X + C, a global-shutter camera.
    out[c].screened = h;
    out[c].screened.model = DorvakMotion::Linearised;
    out[c].screened.w.setZero();
    out[c].pose = h;
  }
  return count;
}

std::vector<int> BandHypotheses::bandSupport(const Motion& h, const int* idx,
                                             const BestPose& best) const {
  // At a threshold widened by omegaMax over the rows from the sample's (by the uncertainty of
  // w when the rays are derotated by the given one).
  int begin, end;
  drawer_.band(idx[0], scoreHalf_, begin, end);
  const std::vector<int>& rows = drawer_.rowOrder();
  const double tau = rayTau_;
  const double widening =
      derotated_ ? uncertainty_ + tuning_.derotatedWidening * omegaMax_ : omegaMax_;
  const int stride = std::max(1, (end - begin) / tuning_.bandScorePoints);
  const int checked = (end - begin + stride - 1) / stride;
  // A band that the best pose explains four times better is not grown: with the best's
  // inlier share a clean band would hold about that share of the points looked at.
  const double expected = static_cast<double>(best.support()) / obs_.n * checked;
  const double needed = std::max<double>(tuning_.bandInliers, 0.25 * expected);
  // The sample's rows: its pose is about that at their mean, off by about half their spread.
  double first = obs_.time(idx[0]), last = first, mean = 0;
  for (int j = 0; j < 3; ++j) {
    first = std::min(first, obs_.time(idx[j]));
    last = std::max(last, obs_.time(idx[j]));
    mean += obs_.time(idx[j]) / 3;
  }
  // rayErrorSquared's scales, formed once.
  const CameraModel& camera = *obs_.camera;
  const double sx = camera.fx / camera.focal(), sy = camera.fy / camera.focal();
  std::vector<int> inliers;
  int left = checked;
  for (int r = begin; r < end; r += stride, --left) {
    // Short of the support it needs even if every point left were an inlier.
    if (inliers.size() + left < needed) return {};
    const int k = rows[r];
    const double offset = std::abs(obs_.time(k) - mean) + 0.5 * (last - first);
    const double tauBand = std::min(tau + widening * offset, tuning_.bandCap * tau);
    const Eigen::Vector3d x = h.R * obs_.point(k) + h.C;
    if (!(x(2) > 0)) continue;
    double g1 = obs_.ray(k)(0), g2 = obs_.ray(k)(1);
    if (derotated_) {
      const double* q = &rays_[3 * k];
      g1 = q[0] / q[2];
      g2 = q[1] / q[2];
    }
    const double a = sx * (x(0) / x(2) - g1), b = sy * (x(1) / x(2) - g2);
    if (a * a + b * b <= tauBand * tauBand) inliers.push_back(k);
  }
  if (inliers.size() < needed) return {};
  return inliers;
}

bool BandHypotheses::grow(Hypothesis& hypothesis, const int* idx, BestPose& best,
                          std::mt19937_64& rng, StopCheck& stop) const {
  std::vector<int> inliers = bandSupport(hypothesis.pose, idx, best);
  if (inliers.empty()) return false;
  if (lostBefore(hypothesis.pose, inliers, best)) return false;
  Motion grown = hypothesis.pose;
  bool weaker = false;
  const Growth growth = growOverRows(grown, idx[0], inliers, best, rng, stop, weaker);
  if (growth == Growth::Declined && static_cast<int>(lost_.size()) < kLost)
    lost_.push_back(grown);
  if (growth != Growth::Grown) return false;
  pending_ = weaker;
  last_ = grown;
  hypothesis.screened = grown;
  hypothesis.pose = convertMotion(grown, model_);
  return true;
}

bool BandHypotheses::lostBefore(const Motion& h, const std::vector<int>& inliers,
                                const BestPose& best) const {
  // A new best pose wins against other motions; the grown one before it, when the best is
  // still the same, has lost.
  if (lostFor_ != best.get().score) {
    lost_.clear();
    lostFor_ = best.get().score;
  } else if (pending_ && static_cast<int>(lost_.size()) < kLost) {
    lost_.push_back(last_);
  }
  pending_ = false;
  if (lost_.empty()) return false;
  const double tau2 = rayTau_ * rayTau_;
  std::vector<int> own;
  for (int k : inliers) {
    const double h2 = observedLineError(h, obs_, k);
    if (h2 >= 0 && h2 <= tau2) own.push_back(k);
  }
  const double needed = tuning_.explainedShare * own.size();
  const int count = static_cast<int>(own.size());
  for (const Motion& d : lost_) {
    int explained = 0;
    // Ends once the rest could not reach the share.
    for (int j = 0; j < count && explained + (count - j) >= needed; ++j) {
      const double e2 = observedLineError(d, obs_, own[j]);
      explained += e2 >= 0 && e2 <= tau2;
    }
    if (count > 0 && explained >= needed) return true;
  }
  return false;
}

// The band's pose (w = 0 or the given w, t = 0, fitted to a few rows) grown over windows of
// rows that widen around its band, by least squares at the observed rows, w and t free.
BandHypotheses::Growth BandHypotheses::growOverRows(Motion& m, int centre,
                                                    std::vector<int>& inliers, BestPose& best,
                                                    std::mt19937_64& rng, StopCheck& stop,
                                                    bool& weaker) const {
  const double tau = rayTau_;
  const int n = obs_.n;
  const bool compared = !planar_ && best.support() >= tuning_.minSupport;
  if (compared) {
    int explained = 0;
    for (int k : inliers) {
      const double e2 = best.observedLineError(k);
      explained += e2 >= 0 && e2 <= tau * tau;
    }
    if (explained >= tuning_.explainedShare * inliers.size()) {
      best.confirm();
      return Growth::Failed;
    }
  }
  for (int half = scoreHalf_;; half *= tuning_.growFactor) {
    if (!observedLineFit(m, obs_, randomSubset(inliers, tuning_.growFit, rng), 4, priors_))
      return Growth::Failed;
    if (2 * half + 1 >= n) return Growth::Grown;
    if (stop()) return Growth::Failed;
    int begin, end;
    drawer_.band(centre, tuning_.growFactor * half, begin, end);
    const int stride = std::max(1, (end - begin) / tuning_.growPoints);
    inliers.clear();
    int bests = 0;
    for (int r = begin; r < end; r += stride) {
      const int k = drawer_.rowOrder()[r];
      const double e2 = observedLineError(m, obs_, k);
      if (e2 >= 0 && e2 <= 4 * tau * tau) inliers.push_back(k);
      if (compared) {
        const double b2 = best.observedLineError(k);
        bests += b2 >= 0 && b2 <= 4 * tau * tau;
      }
    }
    if (static_cast<int>(inliers.size()) < tuning_.bandInliers ||
        inliers.size() < tuning_.overtakeShare * bests)
      return Growth::Declined;
    weaker = compared && static_cast<int>(inliers.size()) < bests;
  }
}

}  // namespace dorvak_internal
