// The MEX entry of dorvak: [v, w, t, C, Z] = dorvak_mex(X, u, r0).
// X is 3x6 (one point per column), u is 2x6, r0 a scalar. Outputs 1 to 4 are 3xN, one
// candidate per column; output 5 is a 9xN matrix of zeros, kept for callers that expect it.
//
// Built against the MEX API of whatever host compiles it (Octave's mkoctfile, MATLAB's mex,
// or our own declarations in mex/include), so only the portable API names appear here and
// extents are mwSize, whose width differs between hosts.
#include <algorithm>
#include <cstddef>

#include "gateway/arguments.h"
#include "mex.h"
#include "dorvak/dorvak.h"

namespace {

using gateway::ArgumentError;
using gateway::argumentError;

constexpr int kOutputs = 5;

// The first two extents are compared; further ones may hold more points, which are ignored.
// Yet the array must hold at least rows x cols elements: a 3x6x0 array has none to read.
bool hasExtents(const mxArray* a, mwSize rows, mwSize cols) {
  const mwSize* d = mxGetDimensions(a);
  return d[0] == rows && d[1] == cols &&
         mxGetNumberOfElements(a) >= static_cast<std::size_t>(rows) * cols;
}

// The first check that fails.
ArgumentError check(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nrhs < 3)
    return argumentError("dorvak:notEnoughInputs", "dorvak: not enough input arguments");
  if (!hasExtents(prhs[0], 3, 6))
    return argumentError("dorvak:badX", "X must be a 3x6 matrix of 3D points");
  if (!hasExtents(prhs[1], 2, 6))
    return argumentError("dorvak:badU", "u must be a 2x6 matrix of 2D projections");
  const char* const names[] = {"X", "u", "r0"};
  for (int i = 0; i < 3; ++i)
    if (!gateway::isRealFullDouble(prhs[i]))
      return argumentError("dorvak:notRealDouble", "%s must be a real double array, got %s%s",
                           names[i], gateway::kindOf(prhs[i]),
                           // A camera struct as for dorvak_ransac: these are calibrated points.
                           i == 2 && mxIsStruct(prhs[i])
                               ? " (u are calibrated points; pixels with a camera: dorvak_ransac)"
                               : "");
  if (mxGetNumberOfElements(prhs[2]) == 0)
    return argumentError("dorvak:emptyR0", "r0 must not be empty");
  if (nlhs > kOutputs)
    return argumentError("dorvak:tooManyOutputs", "too many output arguments");
  return {};
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (const ArgumentError e = check(nlhs, nrhs, prhs)) {
    gateway::raise(e);
    return;
  }

  double C[60], t[60], v[60], w[60];
  const int n = dorvak(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2])[0], C, t, v, w);

  // The host provides one slot per requested output, and one even when none is requested;
  // a slot beyond those belongs to someone else.
  const int slots = std::max(1, nlhs);
  const double* candidates[kOutputs - 1] = {v, w, t, C};
  for (int k = 0; k < slots; ++k) {
    plhs[k] = mxCreateDoubleMatrix(k < kOutputs - 1 ? 3 : 9, n, mxREAL);
    if (k < kOutputs - 1) std::copy_n(candidates[k], 3 * n, mxGetPr(plhs[k]));
  }
}
