#include "robust/hypothesis_pose.h"

#include <Eigen/Geometry>

namespace dorvak_internal {

Motion hypothesisPose(const Motion& h, const Eigen::Vector3d& v, const Eigen::Matrix3d& Rpre,
                      const Eigen::Vector3d& sampleMean) {
  Motion p = h;
  const Eigen::Matrix3d E = rotationExp(v);
  // (I + [v]x) Ybar - exp([v]x) Ybar, without forming the difference of the matrices.
  const Eigen::Vector3d shift = sampleMean + v.cross(sampleMean) - E * sampleMean;
  p.R = E * Rpre;
  p.C = h.C + shift;
  p.t = h.t + h.w.cross(shift);
  return p;
}

}  // namespace dorvak_internal
