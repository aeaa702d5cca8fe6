#pragma once
// Levenberg-Marquardt on the reprojection error of a motion over chosen points, in the 12
// parameters of robust/motion.h, with their analytic Jacobians.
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
// and the steps keep them. information, when given, receives the points' normal equations
// J^T J (without the priors) at the returned m where the fit formed them there (known false
// where its last step was taken by its cost alone).
#include <Eigen/Core>

#include <vector>

#include "robust/motion.h"
#include "robust/msac.h"
#include "robust/observations.h"

namespace dorvak_internal {

class PosePriors;
class StopCheck;

struct PointInformation {
  Eigen::Matrix<double, 12, 12> H;
  bool known = false;
};

bool levenbergMarquardt(Motion& m, const Observations& obs, const std::vector<int>& chosen,
                        int iterations, double tolerance = 1e-10,
                        Residual residual = Residual::Recorded,
                        std::vector<double>* errors = nullptr, StopCheck* stop = nullptr,
                        double settled = 0, const PosePriors* priors = nullptr,
                        PointInformation* information = nullptr);

}  // namespace dorvak_internal
