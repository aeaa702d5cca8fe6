#pragma once
// Levenberg-Marquardt on the reprojection error of a motion over chosen points, in the 12
// parameters of robust/motion.h, with their analytic Jacobians.
//
// X: 3xn, u: 2xn column-major; points: the indices to fit. m is improved in place (never made
// worse); false when m cannot project some of the points at the start or the fit is singular
// from the start.
#include <vector>

#include "robust/motion.h"

bool levenbergMarquardt(Motion& m, const double* X, const double* u, const std::vector<int>& points,
                        double r0, int iterations);
