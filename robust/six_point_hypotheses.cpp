/*
 * Rotates six sampled points by a starting rotation, solves for what remains and composes each
 * solution with that rotation again, so that the hypotheses apply to the unrotated points.
 */
#include "robust/six_point_hypotheses.h"

#include <Eigen/Core>

#include "pose/coplanarity.h"
#include "pose/solve_rays.h"
#include "robust/global_shutter_pose.h"

namespace dorvak_internal {

int sixPointHypotheses(const Observations& obs, const int* idx, const double* preRotation,
                       DorvakMotion model, Hypothesis* out, int& solverCalls) {
  Eigen::Matrix<double, 3, 6> Xs;
  Eigen::Matrix<double, 2, 6> us;
  double ss[6];
  for (int k = 0; k < 6; ++k) {
    Xs.col(k) = obs.point(idx[k]);
    us.col(k) = obs.ray(idx[k]);
    ss[k] = obs.time(idx[k]);
  }
  if (collinear<6>(Xs)) return 0;
  Eigen::Matrix3d Rpre;
  if (preRotation) {
    Rpre = Eigen::Map<const Eigen::Matrix3d>(preRotation);
  } else {
    Eigen::Vector3d T;
    if (!globalShutterPose(Xs, us, Rpre, T)) return 0;
  }
  const Eigen::Matrix<double, 3, 6> Ys = Rpre * Xs;
  // Three values for each of at most 20 solutions, 3 * 20 = 60; solution c starts at 3 * c.
  double C[60], t[60], v[60], w[60];
  const int count = solveRays<double>(Ys.data(), us.data(), ss, C, t, v, w);
  // A solve without solutions counts too; the early returns above leave the count as it was.
  ++solverCalls;
  for (int c = 0; c < count; ++c) {
    Motion h;
    h.model = DorvakMotion::Linearised;
    const Eigen::Map<const Eigen::Vector3d> vc(v + 3 * c);
    Eigen::Matrix3d V;
    // A rotation only to first order: v = (0, 0, 0.1) gives the first column (1, 0.1, 0), of
    // length about 1.005.
    V << 1, -vc(2), vc(1), vc(2), 1, -vc(0), -vc(1), vc(0), 1;
    h.R = V * Rpre;
    h.C = Eigen::Map<const Eigen::Vector3d>(C + 3 * c);
    h.t = Eigen::Map<const Eigen::Vector3d>(t + 3 * c);
    h.w = Eigen::Map<const Eigen::Vector3d>(w + 3 * c);
    out[c].screened = h;
    // The pose proper: a rotation in place of (I + [v]x).
    out[c].pose = convertMotion(hypothesisPose(h, vc, Rpre, Ys.rowwise().mean()), model);
  }
  return count;
}

}  // namespace dorvak_internal
