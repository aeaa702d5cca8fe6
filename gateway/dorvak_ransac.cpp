// The MEX entry of the robust estimator:
//   [R, C, w, t, inliers, info] = dorvak_ransac(X, u, r0, opts)
//   [R, C, w, t, inliers, info] = dorvak_ransac(X, pixels, cam, opts)
// X is 3xN (one point per column), u is 2xN, r0 a scalar or cam a scalar struct of a camera
// (fields K, dist, readout, r0, reversed, lines), opts an optional scalar struct of options
// (or []). R is 3x3, C, w and t are 3x1, inliers is a 1xN logical, info a struct of
// iterations, solverCalls, rms and ok. gateway/dorvak_ransac.m holds the user's help.
//
// Built, like dorvak_mex, against the host's own MEX API, hence only portable API names. The
// messages do not start with the plug-in's name: MATLAB shows it beside them, Octave in front.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "gateway/arguments.h"
#include "mex.h"
#include "robust/dorvak_ransac.h"

namespace {

using gateway::ArgumentError;
using gateway::argumentError;

constexpr int kOutputs = 6;
const char* const kInfoFields[] = {"iterations", "solverCalls", "rms", "ok"};

const char* const kOptionList = "threshold, confidence, maxIterations, model, preRotation and seed";

bool isRealDoubleScalar(const mxArray* a) {
  return gateway::isRealFullDouble(a) && mxGetNumberOfElements(a) == 1;
}

// A whole number from 0 to `most`, as a real double or an integer scalar.
bool wholeNumber(const mxArray* a, std::uint64_t most, std::uint64_t& value) {
  if (mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfElements(a) != 1) return false;
  const void* p = mxGetData(a);
  std::int64_t s = 0;
  switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: {
      const double x = *static_cast<const double*>(p);
      // 2^64 is the first double beyond the range; a NaN fails every comparison.
      if (!(x >= 0 && x < 18446744073709551616.0) || x != std::floor(x)) return false;
      value = static_cast<std::uint64_t>(x);
      return value <= most;
    }
    case mxUINT64_CLASS: value = *static_cast<const std::uint64_t*>(p); return value <= most;
    case mxUINT32_CLASS: value = *static_cast<const std::uint32_t*>(p); return value <= most;
    case mxUINT16_CLASS: value = *static_cast<const std::uint16_t*>(p); return value <= most;
    case mxUINT8_CLASS: value = *static_cast<const std::uint8_t*>(p); return value <= most;
    case mxINT64_CLASS: s = *static_cast<const std::int64_t*>(p); break;
    case mxINT32_CLASS: s = *static_cast<const std::int32_t*>(p); break;
    case mxINT16_CLASS: s = *static_cast<const std::int16_t*>(p); break;
    case mxINT8_CLASS: s = *static_cast<const std::int8_t*>(p); break;
    default: return false;
  }
  if (s < 0) return false;
  value = static_cast<std::uint64_t>(s);
  return value <= most;
}

bool readModel(const mxArray* a, DorvakMotion& model) {
  char name[16];
  if (!mxIsChar(a) || mxGetM(a) != 1 || mxGetNumberOfElements(a) >= sizeof name ||
      mxGetString(a, name, sizeof name) != 0)
    return false;
  const struct {
    const char* name;
    DorvakMotion model;
  } models[] = {{"centred", DorvakMotion::CameraCentred},
                {"exact", DorvakMotion::Exact},
                {"linearised", DorvakMotion::Linearised}};
  for (const auto& m : models)
    if (std::strcmp(name, m.name) == 0) {
      model = m.model;
      return true;
    }
  return false;
}

// A rotation as the estimator accepts one (|R'R - I| < 1e-6, Frobenius norm, and det R > 0):
// it would return no pose for anything else, without saying why.
bool isRotation(const double* R) {
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(R[i])) return false;
  double squares = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double dot = 0;
      for (int k = 0; k < 3; ++k) dot += R[k + 3 * i] * R[k + 3 * j];
      squares += (dot - (i == j ? 1 : 0)) * (dot - (i == j ? 1 : 0));
    }
  if (!(squares < 1e-12)) return false;
  const double det = R[0] * (R[4] * R[8] - R[7] * R[5]) - R[3] * (R[1] * R[8] - R[7] * R[2]) +
                     R[6] * (R[1] * R[5] - R[4] * R[2]);
  return det > 0;
}

// One field of opts into options; the error names the field.
ArgumentError readOption(const char* field, const mxArray* a, DorvakRansacOptions& options) {
  const auto bad = [field](const char* what) {
    return argumentError("dorvak:badOption", "opts.%s must be %s", field, what);
  };
  // A field that was never given a value reaches a plug-in as null.
  if (std::strcmp(field, "threshold") == 0) {
    if (!a || !isRealDoubleScalar(a) || !(mxGetPr(a)[0] > 0) || !std::isfinite(mxGetPr(a)[0]))
      return bad("a positive real double scalar");
    options.threshold = mxGetPr(a)[0];
  } else if (std::strcmp(field, "confidence") == 0) {
    if (!a || !isRealDoubleScalar(a) || !(mxGetPr(a)[0] >= 0 && mxGetPr(a)[0] <= 1))
      return bad("a real double scalar from 0 to 1");
    options.confidence = mxGetPr(a)[0];
  } else if (std::strcmp(field, "maxIterations") == 0) {
    std::uint64_t n = 0;
    if (!a || !wholeNumber(a, INT_MAX, n) || n == 0) return bad("a positive whole number");
    options.maxIterations = static_cast<int>(n);
  } else if (std::strcmp(field, "model") == 0) {
    if (!a || !readModel(a, options.model)) return bad("'centred', 'exact' or 'linearised'");
  } else if (std::strcmp(field, "preRotation") == 0) {
    if (!a || !gateway::isRealFullDouble(a)) return bad("a 3x3 rotation matrix or []");
    if (mxGetNumberOfElements(a) == 0) {
      options.preRotation = nullptr;
    } else {
      if (mxGetNumberOfDimensions(a) != 2 || mxGetM(a) != 3 || mxGetN(a) != 3 ||
          !isRotation(mxGetPr(a)))
        return bad("a 3x3 rotation matrix or []");
      options.preRotation = mxGetPr(a);
    }
  } else if (std::strcmp(field, "seed") == 0) {
    std::uint64_t seed = 0;
    if (!a || !wholeNumber(a, std::numeric_limits<std::uint64_t>::max(), seed))
      return bad("a whole number from 0 to 2^64 - 1");
    options.seed = seed;
  } else {
    return argumentError("dorvak:unknownOption", "unknown option '%s'; the options are %s", field,
                         kOptionList);
  }
  return {};
}

const char* const kCameraFields = "K, dist, readout, r0, reversed and lines";

// The field of a scalar struct by name, or null (also for a field never given a value).
const mxArray* field(const mxArray* s, const char* name) {
  for (int f = 0; f < mxGetNumberOfFields(s); ++f) {
    const char* n = mxGetFieldNameByNumber(s, f);
    if (n && std::strcmp(n, name) == 0) return mxGetFieldByNumber(s, 0, f);
  }
  return nullptr;
}

bool hasField(const mxArray* s, const char* name) {
  for (int f = 0; f < mxGetNumberOfFields(s); ++f) {
    const char* n = mxGetFieldNameByNumber(s, f);
    if (n && std::strcmp(n, name) == 0) return true;
  }
  return false;
}

ArgumentError badCamera(const char* what) {
  return argumentError("dorvak:badCamera", "cam%s", what);
}

// A real double or logical scalar, as a truth value.
bool readFlag(const mxArray* a, bool& value) {
  if (!a || mxGetNumberOfElements(a) != 1) return false;
  if (mxGetClassID(a) == mxLOGICAL_CLASS) return value = mxGetLogicals(a)[0], true;
  if (!isRealDoubleScalar(a) || !(mxGetPr(a)[0] == 0 || mxGetPr(a)[0] == 1)) return false;
  value = mxGetPr(a)[0] == 1;
  return true;
}

// cam, the third argument when it is a struct: a camera; the error names the field.
ArgumentError readCamera(const mxArray* cam, DorvakCamera& camera) {
  if (mxGetNumberOfElements(cam) != 1) return badCamera(" must be a scalar struct");
  for (int f = 0; f < mxGetNumberOfFields(cam); ++f) {
    const char* field = mxGetFieldNameByNumber(cam, f);
    bool known = false;
    for (const char* name : {"K", "dist", "readout", "r0", "reversed", "lines"})
      known = known || (field && std::strcmp(field, name) == 0);
    if (!known)
      return argumentError("dorvak:badCamera", "unknown camera field '%s'; the fields are %s",
                           field ? field : "", kCameraFields);
  }
  const mxArray* K = field(cam, "K");
  if (!K || !gateway::isRealFullDouble(K) || mxGetNumberOfDimensions(K) != 2 || mxGetM(K) != 3 ||
      mxGetN(K) != 3)
    return badCamera(".K must be a 3x3 real double matrix");
  double k[9];  // row-major, as OpenCV writes it
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) k[3 * i + j] = mxGetPr(K)[i + 3 * j];
  const mxArray* dist = field(cam, "dist");
  int distCount = 0;
  if (dist) {
    const std::size_t count = mxGetNumberOfElements(dist);
    if (!gateway::isRealFullDouble(dist) || mxGetNumberOfDimensions(dist) != 2 ||
        (count != 0 && mxGetM(dist) != 1 && mxGetN(dist) != 1) ||
        (count != 0 && count != 4 && count != 5))
      return badCamera(".dist must be [] or a vector of 4 or 5 coefficients (k1 k2 p1 p2 [k3])");
    distCount = static_cast<int>(count);
  }
  const char* reason = nullptr;
  if (dorvakCameraFromK(k, distCount ? mxGetPr(dist) : nullptr, distCount, camera, &reason) !=
      DorvakStatus::Ok)
    return argumentError("dorvak:badCamera", "cam: %s", reason);
  if (const mxArray* readout = field(cam, "readout")) {
    char name[16];
    if (!mxIsChar(readout) || mxGetM(readout) != 1 ||
        mxGetNumberOfElements(readout) >= sizeof name || mxGetString(readout, name, sizeof name))
      return badCamera(".readout must be 'rows' or 'columns'");
    if (std::strcmp(name, "rows") == 0)
      camera.readout = DorvakReadout::Rows;
    else if (std::strcmp(name, "columns") == 0)
      camera.readout = DorvakReadout::Columns;
    else
      return badCamera(".readout must be 'rows' or 'columns'");
  }
  const mxArray* r0 = field(cam, "r0");
  if (r0 && !(gateway::isRealFullDouble(r0) && mxGetNumberOfElements(r0) == 0)) {
    if (!isRealDoubleScalar(r0) || !std::isfinite(mxGetPr(r0)[0]))
      return badCamera(".r0 must be a finite real double scalar (pixels)");
    camera.r0 = mxGetPr(r0)[0];
  }
  if (const mxArray* reversed = field(cam, "reversed"))
    if (!readFlag(reversed, camera.reversed)) return badCamera(".reversed must be true or false");
  if (const mxArray* lines = field(cam, "lines")) {
    std::uint64_t l = 0;
    if (!wholeNumber(lines, INT_MAX, l) || l == 0)
      return badCamera(".lines must be a positive whole number");
    camera.lines = static_cast<int>(l);
  }
  return {};
}

// opts, the fourth argument: a scalar struct of options, or [] for none.
ArgumentError readOptions(const mxArray* opts, DorvakRansacOptions& options) {
  if (!mxIsStruct(opts)) {
    if (gateway::isRealFullDouble(opts) && mxGetNumberOfElements(opts) == 0) return {};
    return argumentError("dorvak:badOptions", "opts must be a scalar struct or []");
  }
  if (mxGetNumberOfElements(opts) != 1)
    return argumentError("dorvak:badOptions", "opts must be a scalar struct or []");
  for (int f = 0; f < mxGetNumberOfFields(opts); ++f) {
    const char* field = mxGetFieldNameByNumber(opts, f);
    const ArgumentError e = readOption(field ? field : "", mxGetFieldByNumber(opts, 0, f), options);
    if (e) return e;
  }
  return {};
}

// The first check that fails; on success the number of points and the options.
ArgumentError check(int nlhs, int nrhs, const mxArray* prhs[], int& n,
                    DorvakRansacOptions& options, DorvakCamera& camera, bool& withCamera) {
  if (nrhs < 3) return argumentError("dorvak:notEnoughInputs", "not enough input arguments");
  if (nrhs > 4) return argumentError("dorvak:tooManyInputs", "too many input arguments");
  const mxArray *X = prhs[0], *u = prhs[1], *r0 = prhs[2];
  if (mxGetNumberOfDimensions(X) != 2 || mxGetM(X) != 3)
    return argumentError("dorvak:badX", "X must be a 3xN matrix of 3D points");
  if (mxGetNumberOfDimensions(u) != 2 || mxGetM(u) != 2 || mxGetN(u) != mxGetN(X))
    return argumentError("dorvak:badU", "u must be a 2xN matrix of image points, as many as X has");
  withCamera = mxIsStruct(r0);
  for (const mxArray* a : {X, u, r0})
    if (!(a == r0 && withCamera) && !gateway::isRealFullDouble(a))
      return argumentError("dorvak:notRealDouble", "X, u and r0 must be real double arrays");
  if (withCamera) {
    if (const ArgumentError e = readCamera(r0, camera)) return e;
  } else if (mxGetNumberOfElements(r0) != 1) {
    return argumentError("dorvak:badR0", "r0 must be a scalar");
  }
  if (mxGetN(X) > static_cast<std::size_t>(INT_MAX / 3))
    return argumentError("dorvak:badX", "X has too many points");
  n = static_cast<int>(mxGetN(X));
  if (nrhs == 4)
    if (const ArgumentError e = readOptions(prhs[3], options)) return e;
  // With a camera opts.threshold is in pixels.
  const bool threshold = nrhs == 4 && mxIsStruct(prhs[3]) && hasField(prhs[3], "threshold");
  options.pixelThreshold = threshold ? options.threshold : 4.0;
  if (nlhs > kOutputs)
    return argumentError("dorvak:tooManyOutputs", "too many output arguments");
  return {};
}

mxArray* column(const double* values, int rows, int cols, bool ok) {
  mxArray* a = mxCreateDoubleMatrix(rows, cols, mxREAL);
  double* p = mxGetPr(a);
  if (ok)
    std::copy_n(values, rows * cols, p);
  else
    std::fill_n(p, rows * cols, std::numeric_limits<double>::quiet_NaN());
  return a;
}

mxArray* inlierMask(const DorvakPose& pose, int n) {
  mxArray* a = mxCreateLogicalMatrix(1, n);
  mxLogical* p = mxGetLogicals(a);
  if (pose.ok)
    for (int i : pose.inliers)
      if (i >= 0 && i < n) p[i] = true;
  return a;
}

mxArray* info(const DorvakPose& pose) {
  mxArray* a = mxCreateStructMatrix(1, 1, 4, const_cast<const char**>(kInfoFields));
  mxSetField(a, 0, "iterations", mxCreateDoubleScalar(pose.iterations));
  mxSetField(a, 0, "solverCalls", mxCreateDoubleScalar(pose.solverCalls));
  const double rms = pose.ok ? pose.rms : std::numeric_limits<double>::quiet_NaN();
  mxSetField(a, 0, "rms", mxCreateDoubleScalar(rms));
  mxSetField(a, 0, "ok", mxCreateLogicalScalar(pose.ok));
  return a;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  int n = 0;
  DorvakRansacOptions options;
  DorvakCamera camera;
  bool withCamera = false;
  if (const ArgumentError e = check(nlhs, nrhs, prhs, n, options, camera, withCamera)) {
    gateway::raise(e);
    return;
  }

  // Fewer than six points have no pose; an empty X has no data to point to.
  const double* X = mxGetPr(prhs[0]);
  const double* u = mxGetPr(prhs[1]);
  const DorvakPose pose = n < 6        ? DorvakPose{}
                          : withCamera ? dorvakRansac(X, u, n, camera, options)
                                       : dorvakRansac(X, u, n, mxGetPr(prhs[2])[0], options);

  // The host provides one slot per requested output, and one even when none is requested;
  // a slot beyond those belongs to someone else.
  const int slots = std::max(1, nlhs);
  for (int k = 0; k < slots; ++k) {
    switch (k) {
      case 0: plhs[k] = column(pose.R, 3, 3, pose.ok); break;
      case 1: plhs[k] = column(pose.C, 3, 1, pose.ok); break;
      case 2: plhs[k] = column(pose.w, 3, 1, pose.ok); break;
      case 3: plhs[k] = column(pose.t, 3, 1, pose.ok); break;
      case 4: plhs[k] = inlierMask(pose, n); break;
      default: plhs[k] = info(pose); break;
    }
  }
}
