#pragma once
// The six-point solver's candidate as a pose with a rotation. The candidate is
// x(s) = (I + s[w]x)(I + [v]x) Y + C + s t on the pre-rotated points Y = R_pre X; the pose takes
// R = exp([v]x) R_pre. The two rotations differ by about |v|^2 / 2, which would move a point
// |Y| from the origin by about |v|^2 |Y| / 2, so C and t are moved to keep the sample's points
// where the candidate put them: by (I + [v]x - exp([v]x)) Ybar at the mean Ybar of the sample's
// pre-rotated points, the least-squares choice over the sample.
#include <Eigen/Core>

#include "robust/motion.h"

namespace dorvak_internal {

// A hypothesis of a sample: the motion it is screened by (Linearised, or a global-shutter
// camera of derotated rays) and the pose proper in the estimator's model.
struct Hypothesis {
  Motion screened, pose;
};

// h: the candidate as a Linearised motion with R = (I + [v]x) R_pre. Returns it Linearised,
// with R = exp([v]x) R_pre.
Motion hypothesisPose(const Motion& h, const Eigen::Vector3d& v, const Eigen::Matrix3d& Rpre,
                      const Eigen::Vector3d& sampleMean);

}  // namespace dorvak_internal
