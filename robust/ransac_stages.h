#pragma once
// dorvakRansac with some of its steps left out, for measuring what each contributes
// (bench/ransac_eval): without local optimisation the best hypothesis of the minimal solver
// stands alone; without refinement it is returned as it is, in the Linearised model, with the
// inliers it selects. dorvakRansac is ransacStages with both.
#include "robust/dorvak_ransac.h"

namespace dorvak_internal {

struct RansacStages {
  bool localOptimisation = true;
  bool refinement = true;
};

DorvakPose ransacStages(const double* X, const double* u, int n, double r0,
                        const DorvakRansacOptions& options, RansacStages stages);

}  // namespace dorvak_internal
