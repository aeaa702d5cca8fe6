#pragma once
// The sentence every binding shows as an estimator pose's reason (Python's pose.reason,
// MATLAB's info.reason), so that they say the same: DorvakPose::reason (static text), with how
// many correspondences were left out where it says that too few are left. Standard headers
// only, for the plug-ins built without Eigen. Defined with the reasons, in
// robust/estimator_call.cpp.
#include <string>

#include "dorvak/dorvak_ransac.h"

namespace dorvak_internal {

// pose.reason, followed by ": <leftOut> of the <n> points" where it is one of too few points
// left; "" when pose has no reason. n: the call's correspondences.
std::string reasonText(const DorvakPose& pose, long long n);

}  // namespace dorvak_internal
