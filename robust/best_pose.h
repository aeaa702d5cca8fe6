#pragma once
// The search's record of the best pose: a pose of the estimator's model with its MSAC score
// (in that model, over all points, by the recorded pixel) and support, and its error at each
// point's observed line, which band growth compares hypotheses with.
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
};

class BestPose {
 public:
  explicit BestPose(const Observations& obs) : obs_(obs) {}

  // c becomes the best pose when it scores lower and is finite.
  void offer(Scored c) {
    if (c.score < best_.score && finiteMotion(c.m)) {
      best_ = std::move(c);
      centred_ = convertMotion(best_.m, DorvakMotion::CameraCentred);
      errors_.assign(obs_.n, kUnknown);
    }
  }
  const Scored& get() const { return best_; }
  int support() const { return best_.support; }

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
  Scored best_;
  Motion centred_;
  std::vector<double> errors_;
};

}  // namespace dorvak_internal
