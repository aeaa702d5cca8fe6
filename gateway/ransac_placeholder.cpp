// Until the estimator's implementation is merged: no pose, so that the gateway's argument
// checks can be built and tested. Removed with the merge.
#include "robust/dorvak_ransac.h"

DorvakPose dorvakRansac(const double*, const double*, int, double, const DorvakRansacOptions&) {
  return {};
}
