// The MEX entry of dorvakProject:
//   p = dorvak_project(R, C, w, t, X, r0)
//   p = dorvak_project(R, C, w, t, X, cam)
//   p = dorvak_project(..., opts)  or  (..., 'name', value, ...)
// The image points of the 3D points X (3xN) under a pose of dorvak_ransac (R, C, w, t, of
// the model opts.model): with cam the pixels at which the sensor records them, else the
// calibrated points at the reference row r0. p is 2xN, a column NaN where the point has no
// projection (behind the camera, outside the frame's lines, no convergence).
// gateway/pose_call.h reads the arguments; gateway/dorvak_project.m holds the user's help.
#include "gateway/pose_call.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  PoseCall call;
  if (const ArgumentError e = checkPoseCall(nlhs, nrhs, prhs, false, 1, call)) {
    gateway::raise(e);
    return;
  }
  const DorvakPose pose = call.pose();
  const double* X = mxGetPr(prhs[4]);
  plhs[0] = mxCreateDoubleMatrix(2, call.n, mxREAL);
  double* p = mxGetPr(plhs[0]);
  for (int k = 0; k < call.n; ++k)
    if (!dorvakProject(pose, X + 3 * k, p + 2 * k))
      p[2 * k] = p[2 * k + 1] = std::numeric_limits<double>::quiet_NaN();
}
