#pragma once
// buildCorrespondenceSystem: the correspondence system (pose/correspondence_system.h) of six
// image points u and r0 as given, i.e. the rays q = u and the offsets s_k = u1_k - r0. The
// driver builds it from the rays of its own frame.
#include <Eigen/Core>

#include "pose/correspondence_system.h"

namespace model {

inline void buildCorrespondenceSystem(const double* X, const double* u, double r0,
                                      Eigen::Matrix<double, 12, 22>& A) {
  double s[6];
  for (int k = 0; k < 6; ++k) s[k] = u[2 * k] - r0;
  dorvak_internal::buildCorrespondenceSystemFromRays(X, u, s, A);
}

}  // namespace model
