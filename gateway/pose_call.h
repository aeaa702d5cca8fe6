#pragma once
// The arguments of the plug-ins that take a pose, dorvak_project and dorvak_refine:
//   (R, C, w, t, X, r0 | cam, options, info)        dorvak_project
//   (R, C, w, t, X, u, r0 | cam, options, info)     dorvak_refine
// R, C, w, t are a pose as dorvak_ransac returns it (R 3x3 world-to-camera, C, w, t 3-element
// vectors), X 3xN, u 2xN, r0 the pose's reference row (calibrated points) or cam the camera
// struct (pixels, w and t per line), and the options a struct or name-value pairs. info, after
// an options struct or [], is the info struct of the call that gave the pose: its a (3
// elements) and motionOrder ('still', 'constant', 'accelerating') are the pose's where present
// (else a = 0, Constant), its other fields are not read; [] is none. They are
// read by dorvak_ransac's own readers, compiled in here, so that the three plug-ins take the
// same camera and options and report errors in the same words; of the options only model
// (the pose's model) and threshold are used.
#define DORVAK_RANSAC_ENTRY ransacEntry
#include "gateway/dorvak_ransac.cpp"

namespace {

// What a pose call read: the pose with its reference line and camera, and the options. It
// holds nothing to release, so that an error can be raised while it lives (arguments.h).
struct PoseCall {
  double R[9], C[3], w[3], t[3], a[3] = {0, 0, 0};
  DorvakMotionOrder order = DorvakMotionOrder::Constant;
  double r0 = 0;
  bool hasCamera = false;
  DorvakCamera camera;
  DorvakRansacOptions options;
  int n = 0;

  // The pose, of the options' model.
  DorvakPose pose() const {
    DorvakPose p;
    std::copy_n(R, 9, p.R);
    std::copy_n(C, 3, p.C);
    std::copy_n(w, 3, p.w);
    std::copy_n(t, 3, p.t);
    std::copy_n(a, 3, p.a);
    p.motionOrder = order;
    p.model = options.model;
    p.r0 = r0;
    p.hasCamera = hasCamera;
    p.camera = camera;
    return p;
  }
};

ArgumentError notRealDouble(const char* name, const mxArray* a) {
  return argumentError("dorvak:notRealDouble", "%s must be a real double array, got %s", name,
                       gateway::kindOf(a));
}

// R, C, w, t: the first four arguments.
ArgumentError readPose(const mxArray* const* a, PoseCall& call) {
  if (!gateway::isRealFullDouble(a[0]) || mxGetNumberOfDimensions(a[0]) != 2 ||
      mxGetM(a[0]) != 3 || mxGetN(a[0]) != 3)
    return argumentError("dorvak:badPose", "R must be a 3x3 real double matrix");
  std::copy_n(mxGetPr(a[0]), 9, call.R);
  const char* const names[] = {"C", "w", "t"};
  double* const values[] = {call.C, call.w, call.t};
  for (int k = 0; k < 3; ++k) {
    const mxArray* v = a[k + 1];
    if (!gateway::isRealFullDouble(v) || !isVector(v) || mxGetNumberOfElements(v) != 3)
      return argumentError("dorvak:badPose", "%s must be a real double 3-vector", names[k]);
    std::copy_n(mxGetPr(v), 3, values[k]);
  }
  return {};
}

// The field of a scalar struct by its name, or null.
const mxArray* fieldOf(const mxArray* s, const char* name) {
  for (int f = 0; f < mxGetNumberOfFields(s); ++f) {
    const char* field = mxGetFieldNameByNumber(s, f);
    if (field && std::strcmp(field, name) == 0) return mxGetFieldByNumber(s, 0, f);
  }
  return nullptr;
}

// The pose's a and motionOrder from info (a scalar struct), where it has them.
ArgumentError readInfo(const mxArray* info, PoseCall& call) {
  if (gateway::isRealFullDouble(info) && mxGetNumberOfElements(info) == 0) return {};
  if (!mxIsStruct(info) || mxGetNumberOfElements(info) != 1)
    return argumentError("dorvak:badPose", "info must be a scalar struct (the info of a pose)");
  if (const mxArray* v = fieldOf(info, "a")) {
    if (!gateway::isRealFullDouble(v) || !isVector(v) || mxGetNumberOfElements(v) != 3)
      return argumentError("dorvak:badPose", "info.a must be a real double 3-vector");
    std::copy_n(mxGetPr(v), 3, call.a);
  }
  if (const mxArray* v = fieldOf(info, "motionOrder")) {
    DorvakRansacOptions o;
    if (!readChoice(v, *findOption(kCpp, "motionOrder"), o) ||
        o.motionOrder == DorvakMotionOrder::Auto)
      return argumentError("dorvak:badPose",
                           "info.motionOrder must be 'still', 'constant' or 'accelerating'");
    call.order = o.motionOrder;
  }
  return {};
}

// The first check that fails; withImage: refine's u after X. At most `outputs` outputs.
ArgumentError checkPoseCall(int nlhs, int nrhs, const mxArray* prhs[], bool withImage,
                            int outputs, PoseCall& call) {
  const int where = withImage ? 6 : 5;  // r0 or cam
  if (nrhs <= where) return argumentError("dorvak:notEnoughInputs", "not enough input arguments");
  const bool pairs = nrhs > where + 1 && mxIsChar(prhs[where + 1]);
  if (nrhs > where + 3 && !pairs)
    return argumentError("dorvak:tooManyInputs", "too many input arguments");
  if (const ArgumentError e = readPose(prhs, call)) return e;
  if (nrhs == where + 3 && !pairs)
    if (const ArgumentError e = readInfo(prhs[where + 2], call)) return e;
  const mxArray *X = prhs[4], *u = withImage ? prhs[5] : nullptr, *r0 = prhs[where];
  if (mxGetNumberOfDimensions(X) != 2 || mxGetM(X) != 3)
    return argumentError("dorvak:badX", "X must be a 3xN matrix of 3D points");
  if (u && (mxGetNumberOfDimensions(u) != 2 || mxGetM(u) != 2 || mxGetN(u) != mxGetN(X)))
    return argumentError("dorvak:badU", "u must be a 2xN matrix of image points, as many as X has");
  if (!gateway::isRealFullDouble(X)) return notRealDouble("X", X);
  if (u && !gateway::isRealFullDouble(u)) return notRealDouble("u", u);
  const bool withCamera = mxIsStruct(r0);
  if (withCamera) {
    if (const ArgumentError e = readCamera(r0, call.camera)) return e;
    if (std::isnan(call.camera.r0))
      call.camera.r0 = call.camera.readout == DorvakReadout::Rows ? call.camera.cy : call.camera.cx;
    call.hasCamera = true;
    call.r0 = call.camera.r0;
  } else if (!gateway::isRealFullDouble(r0)) {
    return notRealDouble("r0", r0);
  } else if (mxGetNumberOfElements(r0) != 1) {
    return argumentError("dorvak:badR0", "r0 must be a scalar");
  } else {
    call.r0 = mxGetPr(r0)[0];
  }
  if (mxGetN(X) > static_cast<std::size_t>(INT_MAX / 3))
    return argumentError("dorvak:badX", "X has too many points");
  call.n = static_cast<int>(mxGetN(X));
  Reading reading{call.options};
  if (pairs) {
    if (const ArgumentError e = readPairs(prhs + where + 1, nrhs - where - 1, reading)) return e;
  } else if (nrhs >= where + 2) {
    if (const ArgumentError e = readOptions(prhs[where + 1], reading)) return e;
  }
  thresholdInCallUnits(call.options, withCamera, reading.thresholdGiven);
  if (nlhs > outputs) return argumentError("dorvak:tooManyOutputs", "too many output arguments");
  return {};
}

}  // namespace
