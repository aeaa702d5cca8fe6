// The MEX entry of the robust estimator:
//   [R, C, w, t, inliers, info] = dorvak_ransac(X, u, r0, opts)
//   [R, C, w, t, inliers, info] = dorvak_ransac(X, u, r0, 'name', value, ...)
//   [R, C, w, t, inliers, info] = dorvak_ransac(X, pixels, cam, ...)
// X is 3xN (one point per column), u is 2xN, r0 a scalar, opts an optional scalar struct of
// options (or []), or the options as name-value pairs; with cam, a scalar struct of a camera
// (fields K, dist, readout, r0, reversed, lines, fisheye, imageSize, lineTime), u are pixels
// and the threshold is in pixels.
// R is 3x3, C, w and t are 3x1, inliers is a 1xN logical, info a struct of iterations,
// solverCalls, rms, ok, status, reason (the estimator's, '' where it gives none), leftOut,
// errors (1xN), angularVelocity, velocity, a (3x1), motionOrder and covariance (15x15, [] without
// a pose). gateway/dorvak_ransac.m holds the user's help. The options,
// their names, ranges and errors' words are the estimator's table (robust/ransac_options.h).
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
#include "gateway/host_interrupt.h"
#include "mex.h"
#include "dorvak/dorvak_ransac.h"
#include "robust/pose_reason.h"
#include "robust/ransac_options.h"

namespace {

using namespace dorvak_internal;
using gateway::ArgumentError;
using gateway::argumentError;

constexpr int kOutputs = 6;
const char* const kInfoFields[] = {"iterations", "solverCalls", "rms",    "ok",
                                   "status",     "reason",      "leftOut", "errors",
                                   "angularVelocity", "velocity", "a", "motionOrder",
                                   "covariance"};
constexpr int kInfoCount = sizeof kInfoFields / sizeof *kInfoFields;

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

bool isVector(const mxArray* a) {
  return mxGetNumberOfDimensions(a) == 2 && (mxGetM(a) == 1 || mxGetN(a) == 1);
}

bool allFinite(const mxArray* a) {
  const double* p = mxGetPr(a);
  for (std::size_t i = 0; i < mxGetNumberOfElements(a); ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

// A short string among the names of a Choice option, as its value.
bool readChoice(const mxArray* a, const RansacOption& row, DorvakRansacOptions& o) {
  char name[16];
  if (!mxIsChar(a) || mxGetM(a) != 1 || mxGetNumberOfElements(a) >= sizeof name ||
      mxGetString(a, name, sizeof name) != 0)
    return false;
  for (int k = 0; k < row.choiceCount; ++k)
    if (std::strcmp(name, row.choices[k].name[kMatlab]) == 0) {
      row.set(o, row.choices[k].value);
      return true;
    }
  return false;
}

// A real double array of the row's kind, [] for none; options then point into it.
bool readValues(const mxArray* a, const RansacOption& row, DorvakRansacOptions& o) {
  if (!gateway::isRealFullDouble(a)) return false;
  const std::size_t count = mxGetNumberOfElements(a);
  bool valid = count == 0;
  switch (row.kind) {
    case OptionKind::Rotation:
      valid = valid || (mxGetNumberOfDimensions(a) == 2 && mxGetM(a) == 3 && mxGetN(a) == 3);
      break;
    case OptionKind::Vector3: valid = valid || (isVector(a) && count == 3); break;
    case OptionKind::PoseMatrix:
      valid = valid || (mxGetNumberOfDimensions(a) == 2 && mxGetM(a) == 3 && mxGetN(a) == 4);
      break;
    default: valid = (valid || isVector(a)) && allFinite(a); break;
  }
  if (!valid) return false;
  o.*row.values = count ? mxGetPr(a) : nullptr;
  return true;
}

// A value of the row's kind, in MATLAB's classes and forms, into options; false for any
// other. Its range is the table's.
bool readValue(const mxArray* a, const RansacOption& row, DorvakRansacOptions& o) {
  std::uint64_t n = 0;
  switch (row.kind) {
    case OptionKind::Number:
      if (!isRealDoubleScalar(a)) return false;
      o.*row.real = mxGetPr(a)[0];
      return true;
    case OptionKind::Count:
      if (!wholeNumber(a, INT_MAX, n)) return false;
      o.*row.count = static_cast<int>(n);
      return true;
    case OptionKind::Seed:
      return wholeNumber(a, std::numeric_limits<std::uint64_t>::max(), o.*row.seed);
    case OptionKind::Choice: return readChoice(a, row, o);
    default: return readValues(a, row, o);
  }
}

// The options as they are read: what was given besides their values.
struct Reading {
  DorvakRansacOptions& options;
  bool thresholdGiven = false;
  std::size_t elements[kRansacOptionCount] = {};  // of each option's last value
};

ArgumentError badOption(const char* prefix, const RansacOption& row) {
  char must[128];
  mustText(row, kMatlab, must, sizeof must);
  return argumentError("dorvak:badOption", "%s%s must be %s", prefix, row.name[kMatlab], must);
}

// Options that exclude each other: valid each on its own, so they are told apart from a bad
// value of either and checked once all are read.
ArgumentError checkConflicts(const char* prefix, const DorvakRansacOptions& o) {
  const RansacOption* row = conflict(o);
  if (!row) return {};
  char message[160];
  conflictMessage(*row, kMatlab, prefix, message, sizeof message);
  return argumentError("dorvak:badOption", "%s", message);
}

// One option into options; the error names it as `prefix` + name (opts.threshold for a field,
// threshold for a name-value pair). A field that was never given a value reaches a plug-in
// as null.
ArgumentError readOption(const char* prefix, const char* name, const mxArray* a, Reading& r) {
  const RansacOption* row = findOption(kMatlab, name);
  if (!row) {
    ArgumentError e =
        argumentError("dorvak:unknownOption", "unknown option '%s'; the options are ", name);
    const std::size_t used = std::strlen(e.message);
    optionList(kMatlab, e.message + used, sizeof e.message - used);
    return e;
  }
  // The options read before are valid, so an invalid one now is this one.
  if (!a || !readValue(a, *row, r.options) || !inRange(*row, r.options))
    return badOption(prefix, *row);
  r.elements[row - kRansacOptions] = mxGetNumberOfElements(a);
  r.thresholdGiven = r.thresholdGiven || row->cameraReal;
  return {};
}

const char* const kCameraFields =
    "K, dist, readout, r0, reversed, lines, fisheye, imageSize and lineTime";

// The field of a scalar struct by name, or null (also for a field never given a value).
const mxArray* field(const mxArray* s, const char* name) {
  for (int f = 0; f < mxGetNumberOfFields(s); ++f) {
    const char* n = mxGetFieldNameByNumber(s, f);
    if (n && std::strcmp(n, name) == 0) return mxGetFieldByNumber(s, 0, f);
  }
  return nullptr;
}

ArgumentError badCamera(const char* what) {
  return argumentError("dorvak:badCamera", "cam%s", what);
}

// A real double or logical scalar, as a truth value. A logical is read as its byte: any
// value other than 0 is true, and a byte other than 0 or 1 is no valid bool to load.
bool readFlag(const mxArray* a, bool& value) {
  if (!a || mxGetNumberOfElements(a) != 1) return false;
  if (mxGetClassID(a) == mxLOGICAL_CLASS)
    return value = *static_cast<const unsigned char*>(mxGetData(a)) != 0, true;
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
    for (const char* name : {"K", "dist", "readout", "r0", "reversed", "lines", "fisheye",
                             "imageSize", "lineTime"})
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
  bool fisheye = false;
  if (const mxArray* f = field(cam, "fisheye"))
    if (!readFlag(f, fisheye)) return badCamera(".fisheye must be true or false");
  const mxArray* dist = field(cam, "dist");
  int distCount = 0;
  if (dist) {
    const std::size_t count = mxGetNumberOfElements(dist);
    if (!gateway::isRealFullDouble(dist) || mxGetNumberOfDimensions(dist) != 2 ||
        (count != 0 && mxGetM(dist) != 1 && mxGetN(dist) != 1))
      return badCamera(".dist must be [] or a vector of coefficients");
    distCount = static_cast<int>(count);
  }
  if (fisheye && distCount != 4)
    return badCamera(".dist must be the fisheye model's 4 coefficients [k1 k2 k3 k4]");
  if (!fisheye && distCount != 0 && distCount != 4 && distCount != 5 && distCount != 8 &&
      distCount != 12 && distCount != 14)
    return badCamera(".dist must be [] or a vector of 4, 5, 8, 12 or 14 coefficients (k1 k2 "
                     "p1 p2 [k3 [k4 k5 k6 [s1 s2 s3 s4 [taux tauy]]]])");
  const char* reason = nullptr;
  const double* coefficients = distCount ? mxGetPr(dist) : nullptr;
  if ((fisheye ? dorvakFisheyeCameraFromK(k, coefficients, camera, &reason)
               : dorvakCameraFromK(k, coefficients, distCount, camera, &reason)) !=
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
  if (const mxArray* size = field(cam, "imageSize")) {
    const double* v = gateway::isRealFullDouble(size) && mxGetNumberOfElements(size) == 2
                          ? mxGetPr(size)
                          : nullptr;
    for (int j = 0; j < 2 && v; ++j)
      if (!(v[j] >= 1 && v[j] <= INT_MAX && v[j] == std::floor(v[j]))) v = nullptr;
    if (!v)
      return badCamera(".imageSize must be two positive whole numbers [width height], as "
                       "OpenCV's imageSize");
    camera.width = static_cast<int>(v[0]);
    camera.height = static_cast<int>(v[1]);
  }
  if (const mxArray* lineTime = field(cam, "lineTime")) {
    if (!isRealDoubleScalar(lineTime) || !std::isfinite(mxGetPr(lineTime)[0]) ||
        !(mxGetPr(lineTime)[0] > 0))
      return badCamera(".lineTime must be a positive finite real double scalar (seconds per "
                       "line)");
    camera.lineTime = mxGetPr(lineTime)[0];
  }
  if (const char* problem = dorvakCameraProblem(camera))
    return argumentError("dorvak:badCamera", "cam: %s", problem);
  return {};
}

// opts, the fourth argument: a scalar struct of options, or [] for none.
ArgumentError readOptions(const mxArray* opts, Reading& r) {
  if (!mxIsStruct(opts)) {
    if (gateway::isRealFullDouble(opts) && mxGetNumberOfElements(opts) == 0) return {};
    return argumentError("dorvak:badOptions", "opts must be a scalar struct or []");
  }
  if (mxGetNumberOfElements(opts) != 1)
    return argumentError("dorvak:badOptions", "opts must be a scalar struct or []");
  for (int f = 0; f < mxGetNumberOfFields(opts); ++f) {
    const char* field = mxGetFieldNameByNumber(opts, f);
    const ArgumentError e =
        readOption("opts.", field ? field : "", mxGetFieldByNumber(opts, 0, f), r);
    if (e) return e;
  }
  return checkConflicts("opts.", r.options);
}

// The options as name-value pairs, count arguments from the fourth on; a later value of an
// option replaces an earlier one.
ArgumentError readPairs(const mxArray* const* pairs, int count, Reading& r) {
  if (count % 2 != 0)
    return argumentError("dorvak:badOptions", "name-value pairs need a value after each name");
  for (int k = 0; k < count; k += 2) {
    char name[64];
    if (!mxIsChar(pairs[k]) || mxGetM(pairs[k]) != 1 ||
        mxGetNumberOfElements(pairs[k]) >= sizeof name ||
        mxGetString(pairs[k], name, sizeof name) != 0)
      return argumentError("dorvak:badOptions", "option names must be character vectors");
    if (const ArgumentError e = readOption("", name, pairs[k + 1], r)) return e;
  }
  return checkConflicts("", r.options);
}

// The first check that fails; on success the number of points and the options.
ArgumentError check(int nlhs, int nrhs, const mxArray* prhs[], int& n,
                    DorvakRansacOptions& options, DorvakCamera& camera, bool& withCamera) {
  if (nrhs < 3) return argumentError("dorvak:notEnoughInputs", "not enough input arguments");
  // Name-value pairs start with a name; anything else is opts, alone.
  const bool pairs = nrhs > 3 && mxIsChar(prhs[3]);
  if (nrhs > 4 && !pairs) return argumentError("dorvak:tooManyInputs", "too many input arguments");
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
  Reading reading{options};
  if (pairs) {
    if (const ArgumentError e = readPairs(prhs + 3, nrhs - 3, reading)) return e;
  } else if (nrhs == 4) {
    if (const ArgumentError e = readOptions(prhs[3], reading)) return e;
  }
  for (const RansacOption& row : kRansacOptions)
    if ((row.kind == OptionKind::PerPoint && options.*row.values &&
         reading.elements[&row - kRansacOptions] != static_cast<std::size_t>(n)) ||
        !withinPoints(row, options, n))
      return badOption(pairs ? "" : "opts.", row);
  thresholdInCallUnits(options, withCamera, reading.thresholdGiven);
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
  for (int i : pose.inliers)
    if (i >= 0 && i < n) p[i] = true;
  return a;
}

// Each point's error under the pose, NaN where it has none (or there is no pose).
mxArray* errorRow(const DorvakPose& pose, int n) {
  mxArray* a = mxCreateDoubleMatrix(1, n, mxREAL);
  double* p = mxGetPr(a);
  if (static_cast<int>(pose.errors.size()) == n)
    std::copy_n(pose.errors.data(), n, p);
  else
    std::fill_n(p, n, std::numeric_limits<double>::quiet_NaN());
  return a;
}

mxArray* info(const DorvakPose& pose, int n) {
  mxArray* a = mxCreateStructMatrix(1, 1, kInfoCount, const_cast<const char**>(kInfoFields));
  mxSetField(a, 0, "iterations", mxCreateDoubleScalar(pose.iterations));
  mxSetField(a, 0, "solverCalls", mxCreateDoubleScalar(pose.solverCalls));
  const double rms = pose.inliers.empty() ? std::numeric_limits<double>::quiet_NaN() : pose.rms;
  mxSetField(a, 0, "rms", mxCreateDoubleScalar(rms));
  mxSetField(a, 0, "ok", mxCreateLogicalScalar(pose.ok));
  mxSetField(a, 0, "status", mxCreateString(dorvakStatusText(pose.status)));
  mxSetField(a, 0, "reason", mxCreateString(reasonText(pose, n).c_str()));
  mxSetField(a, 0, "leftOut", mxCreateDoubleScalar(pose.leftOut));
  mxSetField(a, 0, "errors", errorRow(pose, n));
  mxSetField(a, 0, "angularVelocity", column(pose.angularVelocity, 3, 1, true));
  mxSetField(a, 0, "velocity", column(pose.velocity, 3, 1, true));
  mxSetField(a, 0, "a", column(pose.a, 3, 1, !pose.inliers.empty()));
  mxSetField(a, 0, "motionOrder",
             mxCreateString(choiceName(*findOption(kCpp, "motionOrder"), kMatlab,
                                       static_cast<int>(pose.motionOrder))));
  const int k = static_cast<int>(pose.covariance.size()) == 225 ? 15 : 0;
  mxSetField(a, 0, "covariance", column(pose.covariance.data(), k, k, true));
  return a;
}

}  // namespace

// dorvak_project and dorvak_refine compile this file in (gateway/pose_call.h) for its readers
// and outputs; there this entry is renamed, each of them having its own mexFunction.
#ifndef DORVAK_RANSAC_ENTRY
#define DORVAK_RANSAC_ENTRY mexFunction
#endif
void DORVAK_RANSAC_ENTRY(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  int n = 0;
  DorvakRansacOptions options;
  DorvakCamera camera;
  bool withCamera = false;
  if (const ArgumentError e = check(nlhs, nrhs, prhs, n, options, camera, withCamera)) {
    gateway::raise(e);
    return;
  }

  // Ctrl-C ends the call with no pose; the outputs are returned as for any other call, and
  // the host, which still holds the interrupt, then stops the command as it does elsewhere.
  const gateway::HostInterrupt interrupt = gateway::hostInterrupt();
  options.interrupt = interrupt.pending;
  options.interruptContext = interrupt.context;

  // Fewer than six points (an empty X has no data to point to) are the estimator's invalid
  // input; a correspondence with a non-finite value it leaves out (info.leftOut).
  const double* X = mxGetPr(prhs[0]);
  const double* u = mxGetPr(prhs[1]);
  const DorvakPose pose = withCamera ? dorvakRansac(X, u, n, camera, options)
                                     : dorvakRansac(X, u, n, mxGetPr(prhs[2])[0], options);

  // The host provides one slot per requested output, and one even when none is requested;
  // a slot beyond those belongs to someone else.
  const int slots = std::max(1, nlhs);
  // A pose also when the time ran out after one was found.
  const bool hasPose = pose.ok || !pose.inliers.empty();
  for (int k = 0; k < slots; ++k) {
    switch (k) {
      case 0: plhs[k] = column(pose.R, 3, 3, hasPose); break;
      case 1: plhs[k] = column(pose.C, 3, 1, hasPose); break;
      case 2: plhs[k] = column(pose.w, 3, 1, hasPose); break;
      case 3: plhs[k] = column(pose.t, 3, 1, hasPose); break;
      case 4: plhs[k] = inlierMask(pose, n); break;
      default: plhs[k] = info(pose, n); break;
    }
  }
}
