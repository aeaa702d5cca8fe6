#pragma once
// Levenberg-Marquardt on the reprojection error of a motion over chosen points, in the
// parameters of robust/motion.h that m.order frees (Still: dv, C; Constant: dv, w, C, t;
// Accelerating: and a), with their analytic Jacobians; those it holds are set to 0.
//
// obs: the observations (robust/observations.h); chosen: the indices to fit, of which those
// that m cannot project at the start are left out. m is improved in place (never made worse);
// false when fewer than six points remain or the fit is singular from the start. It stops once a step lowers the
// cost by less than tolerance (relative). residual: the recorded pixel or the pixel at the
// observation's own time (robust/msac.h); errors in the camera's pixels. errors, when given,
// receives the squared error of each chosen point at the returned m (as msac.h's
// selectInliers finds it), -1 where it is not known (a point left out, or false returned).
// stop, when given, is asked before each iteration and in blocks of points within one; once it
// fires the fit ends where it is (still true, m the best so far; false, m untouched, when it
// has fired by the end of the first pass over the points). settled, when > 0, ends the fit also
// once the undamped step would move m by less than that many of its standard errors (sigma
// from the cost per residual, over the covariance of the normal equations).
// priors, when given, add their rows to the cost (robust/pose_priors.h, at their noise in the
// camera's pixels): m starts with the values they hold set (also where false is returned),
// and the steps keep them; a Still fit with priors is the Constant one with w and t held at 0.
// atEnd, when given, receives the points' normal equations (without the priors) of all 15
// parameters at the returned m, valid where the fit formed them there (not after a last step
// judged by its cost alone, nor once stop fired); a Constant fit then forms them in 15
// parameters at each step, its own 12 their first block.
#include <Eigen/Core>

#include <vector>

#include "robust/motion.h"
#include "robust/msac.h"
#include "robust/observations.h"

namespace dorvak_internal {

class PosePriors;
class StopCheck;

// The normal equations H, g of all 15 parameters at a motion (robust/normal_equations.h).
struct FullNormal {
  Eigen::Matrix<double, kPoseParameters, kPoseParameters> H;
  Eigen::Matrix<double, kPoseParameters, 1> g;
  bool valid = false;
  // Set by robust/refinement.h: formed on exactly the inliers it returned.
  bool ofInliers = false;
};

bool levenbergMarquardt(Motion& m, const Observations& obs, const std::vector<int>& chosen,
                        int iterations, double tolerance = 1e-10,
                        Residual residual = Residual::Recorded,
                        std::vector<double>* errors = nullptr, StopCheck* stop = nullptr,
                        double settled = 0, const PosePriors* priors = nullptr,
                        FullNormal* atEnd = nullptr);

// The normal equations (robust/normal_equations.h) of all 15 parameters at m over points, by
// the given residual, and the sum of squared errors; false when a point has no projection.
bool normalEquations15(const Motion& m, const Observations& obs, const std::vector<int>& points,
                       Residual residual, Eigen::Matrix<double, 15, 15>& H,
                       Eigen::Matrix<double, 15, 1>& g, double& sumSquares);

}  // namespace dorvak_internal
