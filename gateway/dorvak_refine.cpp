// The MEX entry of dorvakRefine:
//   [R, C, w, t, inliers, info] = dorvak_refine(R0, C0, w0, t0, X, u, r0)
//   [R, C, w, t, inliers, info] = dorvak_refine(R0, C0, w0, t0, X, pixels, cam)
//   [...] = dorvak_refine(..., opts)  or  (..., 'name', value, ...)
// Least squares of a pose (R0, C0, w0, t0 of the model opts.model, e.g. dorvak_ransac's) on
// the correspondences X (3xN), u (2xN) within opts.threshold of it, re-selected up to three
// rounds: dorvak_ransac's last step on points of the caller's choice. The outputs are those
// of dorvak_ransac. gateway/pose_call.h reads the arguments; gateway/dorvak_refine.m holds
// the user's help.
#include "gateway/pose_call.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  PoseCall call;
  if (const ArgumentError e = checkPoseCall(nlhs, nrhs, prhs, true, kOutputs, call)) {
    gateway::raise(e);
    return;
  }
  const DorvakPose pose =
      dorvakRefine(call.pose(), mxGetPr(prhs[4]), mxGetPr(prhs[5]), call.n, call.options);

  // As dorvak_ransac's outputs: the host's slots only, NaN where there is no pose.
  const int slots = std::max(1, nlhs);
  for (int k = 0; k < slots; ++k) {
    switch (k) {
      case 0: plhs[k] = column(pose.R, 3, 3, pose.ok); break;
      case 1: plhs[k] = column(pose.C, 3, 1, pose.ok); break;
      case 2: plhs[k] = column(pose.w, 3, 1, pose.ok); break;
      case 3: plhs[k] = column(pose.t, 3, 1, pose.ok); break;
      case 4: plhs[k] = inlierMask(pose, call.n); break;
      default: plhs[k] = info(pose, call.n); break;
    }
  }
}
