#pragma once
// The covariance of a pose from its final least squares (DorvakPose::covariance): 15x15,
// column-major, of the public parameters (d, C, w, t, a) (robust/pose_priors.h gives d),
// world frame and the pose's units.
//
// The information is that of the normal equations at m over the inliers, by the recorded
// pixel, at sigma^2 = sumSquares / (2k - p) estimated from the k inliers' squared errors
// (p the free parameters), plus the priors' (each prior's rows by 1 / its sigma). Parameters
// the priors or the pose's order hold (a unless Accelerating; w, t, a when Still) have rows
// and columns 0. A direction the data
// and priors do not determine has an infinite variance: on the information scaled to a unit
// diagonal, an eigenvalue below kUndetermined times the largest is such a direction, left out
// of the inverse, and every public parameter it moves (by more than a millionth of what a
// unit change of the scaled parameters moves it) gets an infinite variance on the diagonal;
// the entries off the diagonal keep the determined part, so the matrix holds no NaN.
// All NaN when it cannot be formed: 2k <= p, or a point the pose cannot project.
// pointsH, when given and valid, holds the inliers' J^T J at m (robust/levenberg_marquardt.h),
// which is then not formed again.
#include <vector>

#include "dorvak/dorvak_ransac.h"
#include "robust/levenberg_marquardt.h"
#include "robust/motion.h"
#include "robust/observations.h"
#include "robust/pose_priors.h"

namespace dorvak_internal {

constexpr int kCovarianceSize = 15;
constexpr double kUndetermined = 1e-10;

std::vector<double> poseCovariance(const Motion& m, const Observations& obs,
                                   const std::vector<int>& inliers, double sumSquares,
                                   const PosePriors& priors,
                                   const FullNormal* pointsH = nullptr);

// p's covariance, p a pose of obs's frame (its inliers still by the observations' indices):
// formed for a pose found, all NaN for one with its fields that was cut short, none for one
// without fields. information: the final fit's, when it is known.
void addCovariance(DorvakPose& p, const Observations& obs, const PosePriors& priors,
                   const FullNormal* information = nullptr);

}  // namespace dorvak_internal
