#pragma once
// The search's record of the best poses: the few best distinct local optima of the estimator's
// model, each with its MSAC score (in that model, over all points, by the recorded pixel),
// support, error at each point and the number of hypotheses that reached it; and the best one's
// error at each point's observed line, which band growth compares hypotheses with.
#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "robust/estimator_call.h"
#include "robust/motion.h"
#include "robust/observations.h"
#include "robust/observed_line_fit.h"

namespace dorvak_internal {

struct Scored {
  Motion m;
  double score = std::numeric_limits<double>::infinity();
  int support = 0;
  std::vector<int> inliers;  // ascending, with the sum of their squared errors
  double squares = 0;
  std::vector<double> squaredErrors;  // of every point (-1: no projection)
  int hits = 0;  // hypotheses that reached this optimum (the record's count)
};

// Whether two poses are one optimum: most of the smaller inlier set shared (kSharedInliers)
// and rotations within kSameOptimumDegrees. Two seeds' results of one optimum differ by the
// noise's share of the pose, far below both; a wrong pose that explains a cluster or a
// texture copy shares few inliers with the true one, and one that drifts along a board's
// valley turns degrees from it.
constexpr double kSharedInliers = 0.8;
constexpr double kSameOptimumDegrees = 1;

inline double rotationDegreesBetween(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
  const double c = ((a * b.transpose()).trace() - 1) / 2;
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / 3.14159265358979323846;
}

inline bool sameOptimum(const Scored& a, const Scored& b) {
  const std::size_t smaller = std::min(a.inliers.size(), b.inliers.size());
  std::size_t shared = 0;
  for (std::size_t i = 0, j = 0; i < a.inliers.size() && j < b.inliers.size();) {
    if (a.inliers[i] < b.inliers[j]) {
      ++i;
    } else if (b.inliers[j] < a.inliers[i]) {
      ++j;
    } else {
      ++shared, ++i, ++j;
    }
  }
  return shared >= kSharedInliers * smaller &&
         rotationDegreesBetween(a.m.R, b.m.R) <= kSameOptimumDegrees;
}

class BestPose {
 public:
  // The distinct optima kept, best first.
  static constexpr int kOptima = 4;

  explicit BestPose(const Observations& obs) : obs_(obs) {}

  // c counts as a hit of the optimum it is one with, and takes its place where it scores
  // lower; a distinct c joins the optima where it is among the kOptima best. Only finite poses.
  void offer(Scored c) {
    if (!finiteMotion(c.m) || !std::isfinite(c.score)) return;
    auto same = std::find_if(optima_.begin(), optima_.end(),
                             [&](const Scored& o) { return sameOptimum(o, c); });
    if (same != optima_.end()) {
      c.hits = same->hits + 1;
      if (c.score < same->score) {
        *same = std::move(c);
      } else {
        ++same->hits;
      }
    } else {
      c.hits = 1;
      optima_.push_back(std::move(c));
    }
    std::stable_sort(optima_.begin(), optima_.end(),
                     [](const Scored& a, const Scored& b) { return a.score < b.score; });
    if (optima_.size() > kOptima) optima_.pop_back();
    const Scored& best = optima_.front();
    if (best.score != bestScore_ || best.m.R != bestR_) {
      bestScore_ = best.score;
      bestR_ = best.m.R;
      centred_ = convertMotion(best.m, DorvakMotion::CameraCentred);
      errors_.assign(obs_.n, kUnknown);
    }
  }
  // A hypothesis that the best pose explains (band growth's test) is a hit of it.
  void confirm() {
    if (!optima_.empty()) ++optima_.front().hits;
  }
  const Scored& get() const { return optima_.empty() ? none_ : optima_.front(); }
  int support() const { return get().support; }
  int hits() const { return get().hits; }
  // The optima, best first.
  const std::vector<Scored>& optima() const { return optima_; }

  // The best pose's squared error at point k's observed line (robust/observed_line_fit.h),
  // each computed once; -1 where the point is behind it.
  double observedLineError(int k) {
    double& e2 = errors_[k];
    if (e2 == kUnknown) e2 = dorvak_internal::observedLineError(centred_, obs_, k);
    return e2;
  }

 private:
  static constexpr double kUnknown = -2;
  const Observations& obs_;
  const Scored none_{};
  std::vector<Scored> optima_;
  double bestScore_ = std::numeric_limits<double>::quiet_NaN();
  Eigen::Matrix3d bestR_ = Eigen::Matrix3d::Zero();
  Motion centred_;
  std::vector<double> errors_;
};

}  // namespace dorvak_internal
