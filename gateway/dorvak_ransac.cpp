// The MEX entry of the robust estimator:
//   [R, C, w, t, inliers, info] = dorvak_ransac(X, u, r0, opts)
// X is 3xN (one point per column), u is 2xN, r0 a scalar, opts an optional scalar struct of
// options (or []). R is 3x3, C, w and t are 3x1, inliers is a 1xN logical, info a struct of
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

const char* const kOptionList =
    "threshold, confidence, maxIterations, model, preRotation, seed, sampler, angularVelocity, "
    "angularVelocityUncertainty, matchScores, omegaMax and maxSeconds";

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

bool readSampler(const mxArray* a, DorvakSampler& sampler) {
  char name[16];
  if (!mxIsChar(a) || mxGetM(a) != 1 || mxGetNumberOfElements(a) >= sizeof name ||
      mxGetString(a, name, sizeof name) != 0)
    return false;
  const struct {
    const char* name;
    DorvakSampler sampler;
  } samplers[] = {{"auto", DorvakSampler::Auto},
                  {"band", DorvakSampler::Band},
                  {"sixPoint", DorvakSampler::SixPoint}};
  for (const auto& m : samplers)
    if (std::strcmp(name, m.name) == 0) {
      sampler = m.sampler;
      return true;
    }
  return false;
}

bool allFinite(const mxArray* a) {
  const double* p = mxGetPr(a);
  for (std::size_t i = 0; i < mxGetNumberOfElements(a); ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

bool isVector(const mxArray* a) {
  return mxGetNumberOfDimensions(a) == 2 && (mxGetM(a) == 1 || mxGetN(a) == 1);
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
  } else if (std::strcmp(field, "sampler") == 0) {
    if (!a || !readSampler(a, options.sampler)) return bad("'auto', 'band' or 'sixPoint'");
  } else if (std::strcmp(field, "angularVelocity") == 0) {
    if (!a || !gateway::isRealFullDouble(a)) return bad("a real 3-vector or []");
    if (mxGetNumberOfElements(a) == 0) {
      options.angularVelocity = nullptr;
    } else {
      if (!isVector(a) || mxGetNumberOfElements(a) != 3 || !allFinite(a))
        return bad("a real 3-vector or []");
      options.angularVelocity = mxGetPr(a);
    }
  } else if (std::strcmp(field, "angularVelocityUncertainty") == 0) {
    if (!a || !isRealDoubleScalar(a) || !(mxGetPr(a)[0] >= 0) || !std::isfinite(mxGetPr(a)[0]))
      return bad("a real double scalar of at least 0");
    options.angularVelocityUncertainty = mxGetPr(a)[0];
  } else if (std::strcmp(field, "matchScores") == 0) {
    // Its length is checked against N with the other arguments.
    if (!a || !gateway::isRealFullDouble(a) || (mxGetNumberOfElements(a) > 0 && !isVector(a)) ||
        !allFinite(a))
      return bad("a real vector of N finite scores or []");
    options.matchScores = mxGetNumberOfElements(a) ? mxGetPr(a) : nullptr;
  } else if (std::strcmp(field, "omegaMax") == 0) {
    if (!a || !isRealDoubleScalar(a) || !(mxGetPr(a)[0] > 0) || !std::isfinite(mxGetPr(a)[0]))
      return bad("a positive real double scalar");
    options.omegaMax = mxGetPr(a)[0];
  } else if (std::strcmp(field, "maxSeconds") == 0) {
    if (!a || !isRealDoubleScalar(a) || !(mxGetPr(a)[0] >= 0) || !std::isfinite(mxGetPr(a)[0]))
      return bad("a real double scalar of at least 0 (0: no limit)");
    options.maxSeconds = mxGetPr(a)[0];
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

// Whether opts.matchScores has n elements.
bool scoresOfLength(const mxArray* opts, std::size_t n) {
  for (int f = 0; f < mxGetNumberOfFields(opts); ++f)
    if (std::strcmp(mxGetFieldNameByNumber(opts, f), "matchScores") == 0)
      return mxGetNumberOfElements(mxGetFieldByNumber(opts, 0, f)) == n;
  return false;
}

// The first check that fails; on success the number of points and the options.
ArgumentError check(int nlhs, int nrhs, const mxArray* prhs[], int& n,
                    DorvakRansacOptions& options) {
  if (nrhs < 3) return argumentError("dorvak:notEnoughInputs", "not enough input arguments");
  if (nrhs > 4) return argumentError("dorvak:tooManyInputs", "too many input arguments");
  const mxArray *X = prhs[0], *u = prhs[1], *r0 = prhs[2];
  if (mxGetNumberOfDimensions(X) != 2 || mxGetM(X) != 3)
    return argumentError("dorvak:badX", "X must be a 3xN matrix of 3D points");
  if (mxGetNumberOfDimensions(u) != 2 || mxGetM(u) != 2 || mxGetN(u) != mxGetN(X))
    return argumentError("dorvak:badU", "u must be a 2xN matrix of image points, as many as X has");
  for (const mxArray* a : {X, u, r0})
    if (!gateway::isRealFullDouble(a))
      return argumentError("dorvak:notRealDouble", "X, u and r0 must be real double arrays");
  if (mxGetNumberOfElements(r0) != 1) return argumentError("dorvak:badR0", "r0 must be a scalar");
  if (mxGetN(X) > static_cast<std::size_t>(INT_MAX / 3))
    return argumentError("dorvak:badX", "X has too many points");
  n = static_cast<int>(mxGetN(X));
  if (nrhs == 4)
    if (const ArgumentError e = readOptions(prhs[3], options)) return e;
  if (options.matchScores && !scoresOfLength(prhs[3], static_cast<std::size_t>(n)))
    return argumentError("dorvak:badOption", "opts.matchScores must be a real vector of N "
                                             "finite scores or []");
  if (options.angularVelocity && options.sampler == DorvakSampler::SixPoint)
    return argumentError("dorvak:badOption",
                         "opts.angularVelocity needs opts.sampler 'auto' or 'band'");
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

mxArray* info(const DorvakPose& pose) {
  mxArray* a = mxCreateStructMatrix(1, 1, 4, const_cast<const char**>(kInfoFields));
  mxSetField(a, 0, "iterations", mxCreateDoubleScalar(pose.iterations));
  mxSetField(a, 0, "solverCalls", mxCreateDoubleScalar(pose.solverCalls));
  const double rms = pose.inliers.empty() ? std::numeric_limits<double>::quiet_NaN() : pose.rms;
  mxSetField(a, 0, "rms", mxCreateDoubleScalar(rms));
  mxSetField(a, 0, "ok", mxCreateLogicalScalar(pose.ok));
  return a;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  int n = 0;
  DorvakRansacOptions options;
  if (const ArgumentError e = check(nlhs, nrhs, prhs, n, options)) {
    gateway::raise(e);
    return;
  }

  // Fewer than six points have no pose; an empty X has no data to point to.
  const DorvakPose pose =
      n >= 6 ? dorvakRansac(mxGetPr(prhs[0]), mxGetPr(prhs[1]), n, mxGetPr(prhs[2])[0], options)
             : DorvakPose{};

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
      default: plhs[k] = info(pose); break;
    }
  }
}
