// Fuzz target: mexFunction of the robust estimator's gateway on arbitrary argument lists,
// option structs and cameras, through our stand-in libmx and libmex.
//
// Input: [nlhs % 8][nrhs % 6], then per argument [kind % 5]:
//   0  an array as in mex_arguments.h; flags bit 2: the data of a scene of 14 points (X, u, r0
//      by position, double only); flags bit 3: X or u with twice the columns (up to 14, so that
//      a pose of at least 12 inliers can be found)
//   1  a 1x1 struct: [nfields % 7], per field [name % 21] (kFields: the options, a misspelt
//      one, an unknown one) and its value [kind % 4]: 0 an array, 1 a string, 2 unset, 3 a
//      valid one of the motion order and prior options, variant kind / 4 (see validOption;
//      [] for the others)
//   2  a string [index % 19]: the three models, a misspelt one, '', option names (for
//      name-value pairs), the samplers, the two readouts, the motion orders
//   3  [] (0x0 double)
//   4  a 1x1 camera struct (as the third argument u is then in pixels): [nfields % 7], per
//      field [name % 10] (kCameraFields: an unknown one among them) and its value [kind % 4]:
//      0 an array, 1 a string, 2 unset, 3 a valid one, variant kind / 4 (see
//      validCameraField; K is the identity, so that the scene's points, a still camera's,
//      serve as pixels whatever the readout, direction and r0)
// What is left of the input after the arguments is laid over the data of the other arrays.
// Every call samples at most kIterations times: an options struct without maxIterations gets
// it (a camera struct in its place too), a larger whole maxIterations is lowered to it in its
// own class, a call without options (three arguments, or []) is given {maxIterations:
// kIterations}, and a name-value pair other than maxIterations is followed by that one. Seven
// points that fit no pose took 25 ms at 1000 samples, and the fuzzer explored little.
//
// Invariants: an error carries one of the gateway's identifiers and a message and leaves
// every output slot empty; otherwise max(1, nlhs) slots hold R 3x3, C, w, t 3x1 (double),
// inliers 1xN (logical) and info (a 1x1 struct of iterations, solverCalls, rms, ok, status,
// reason, leftOut, errors, angularVelocity, velocity, a, motionOrder and covariance); the
// four pose values are all finite (a pose) or all NaN (none), and so is rms; ok means a pose
// and status "ok", a pose without ok only status "time limit reached"; a pose has at least
// six inliers, none has none; errors (1xN) are NaN without a pose and finite at every inlier;
// the rates are 3x1, NaN without a pose; motionOrder is 'still', 'constant' or 'accelerating', a finite with a pose and 0
// unless accelerating, NaN without; covariance 15x15 (no negative variance) or, without a
// pose always, empty; nothing is written past the slots.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "mex.h"
#include "mex/mex_error.h"
#include "mex_arguments.h"

namespace {

using mexfuzz::check;

const char* const kIdentifiers[] = {
    "dorvak:notEnoughInputs", "dorvak:tooManyInputs", "dorvak:badX",
    "dorvak:badU",            "dorvak:notRealDouble", "dorvak:badR0",
    "dorvak:badOptions",      "dorvak:unknownOption", "dorvak:badOption",
    "dorvak:tooManyOutputs", "dorvak:badCamera"};
const char* const kFields[] = {"threshold",  "confidence",      "maxIterations",
                               "model",      "preRotation",     "seed",
                               "sampler",    "angularVelocity", "angularVelocityUncertainty",
                               "matchScores", "omegaMax",       "maxSeconds",
                               "treshold",   "extra",           "minInliers",
                               "motionOrder", "velocity",       "velocityUncertainty",
                               "priorPose",  "priorRotationUncertainty", "priorCUncertainty"};
const char* const kStrings[] = {"centred",  "exact",    "linearised", "centered",    "",
                                "threshold", "seed",    "maxSeconds", "sampler",     "band",
                                "sixPoint", "auto",     "rows",       "columns",     "motionOrder",
                                "still",    "constant", "accelerating", "priorPose"};
const char* const kCameraFields[] = {"K",     "dist",    "readout",   "r0",      "reversed",
                                     "lines", "f",       "fisheye",   "imageSize", "lineTime"};
template <class T, std::size_t N>
constexpr int count(T (&)[N]) {
  return static_cast<int>(N);
}
const char* const kInfo[] = {"iterations", "solverCalls",     "rms",      "ok",
                             "status",     "reason",          "leftOut",  "errors",
                             "angularVelocity", "velocity",   "a",        "motionOrder",
                             "covariance"};
constexpr int kInfoCount = count(kInfo);

// At most 14 columns reach the gateway (extents are % 8, doubled): a still camera at the
// origin, one of its matches wrong.
constexpr int kPoints = 14;
constexpr int kIterations = 2;
struct Scene {
  double values[3][3 * kPoints] = {};
  Scene() {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    for (int k = 0; k < kPoints; ++k) {
      double* X = &values[0][3 * k];
      X[0] = 2 * U(rng), X[1] = 2 * U(rng), X[2] = 7 + 3 * U(rng);
      values[1][2 * k] = k < 1 ? 0.3 * U(rng) : X[0] / X[2];
      values[1][2 * k + 1] = k < 1 ? 0.3 * U(rng) : X[1] / X[2];
    }
  }
};

struct Builder {
  mexfuzz::Reader in;
  const Scene& scene;
  std::vector<mxArray*> rest;  // arrays whose data comes from the input

  mxArray* string(int index) {
    const char* s = kStrings[index % count(kStrings)];
    const mwSize dims[2] = {1, static_cast<mwSize>(std::strlen(s))};
    mxArray* a = mxCreateCharArray(2, dims);
    std::copy(s, s + dims[1], static_cast<mxChar*>(mxGetData(a)));
    return a;
  }

  mxArray* array(int position) {
    uint8_t flags = 0;
    mxArray* a = mexfuzz::makeArray(in, flags);
    if (!a) return nullptr;
    if ((flags & 8) && position < 2 && mxIsDouble(a) && !mxIsSparse(a) &&
        mxGetNumberOfDimensions(a) == 2) {
      mxArray* wider = mxCreateDoubleMatrix(mxGetM(a), 2 * mxGetN(a),
                                            mxIsComplex(a) ? mxCOMPLEX : mxREAL);
      mxDestroyArray(a);
      a = wider;
    }
    if ((flags & 4) && mxIsDouble(a) && !mxIsSparse(a) && position < 3) {
      const std::size_t n = std::min<std::size_t>(mxGetNumberOfElements(a), 3 * kPoints);
      std::copy_n(scene.values[position], n, mxGetPr(a));
    } else {
      rest.push_back(a);
    }
    return a;
  }

  // Null when the input asks for what our libmx does not make, or for a name twice.
  mxArray* options() {
    int nfields = in.byte() % 7;
    const char* names[8];
    mexfuzz::Arrays values;  // until the struct owns them
    bool bounded = false;
    for (int f = 0; f < nfields; ++f) {
      names[f] = kFields[in.byte() % count(kFields)];
      bounded = bounded || std::strcmp(names[f], "maxIterations") == 0;
      const uint8_t kindByte = in.byte();
      const int kind = kindByte % 4;
      mxArray* value = kind == 0   ? array(3)
                       : kind == 1 ? string(in.byte())
                       : kind == 2 ? nullptr
                                   : validOption(names[f], kindByte / 4);
      if (kind == 0 && !value) return nullptr;
      values.all.push_back(value);
    }
    if (!bounded) {
      names[nfields++] = "maxIterations";
      values.all.push_back(mxCreateDoubleScalar(kIterations));
    }
    mxArray* s = mxCreateStructMatrix(1, 1, nfields, names);
    if (!s) return nullptr;
    for (int f = 0; f < nfields; ++f) mxSetField(s, 0, names[f], values.all[f]);
    values.all.clear();
    return s;
  }

  static mxArray* vector(mwSize rows, mwSize cols, int at, double value) {
    mxArray* a = mxCreateDoubleMatrix(rows, cols, mxREAL);
    if (at >= 0) mxGetPr(a)[at] = value;
    return a;
  }

  // The scene's pose is R = I, C = 0 and still: variant 0 of each is what agrees with it, the
  // others a motion order, velocity or prior that does not, or an uncertainty of 0 (the value
  // held fixed).
  static mxArray* validOption(const char* name, int variant) {
    if (std::strcmp(name, "motionOrder") == 0) {
      const char* orders[] = {"still", "constant", "accelerating", "auto"};
      return mxCreateString(orders[variant % 4]);
    }
    if (std::strcmp(name, "velocity") == 0)
      return variant % 3 == 2 ? vector(1, 3, 0, 1e-3) : vector(3, 1, variant % 3 - 1, 1e-3);
    if (std::strcmp(name, "priorPose") == 0) {
      mxArray* pose = vector(3, 4, 9 + variant % 3, variant % 2 ? 0.5 : 0);
      double* p = mxGetPr(pose);
      const double angle = variant % 4 < 2 ? 0 : 0.1;  // about the optical axis
      p[0] = p[4] = std::cos(angle), p[1] = std::sin(angle), p[3] = -p[1], p[8] = 1;
      return pose;
    }
    if (std::strstr(name, "Uncertainty")) return mxCreateDoubleScalar(variant % 2 ? 1e-2 : 0);
    return mxCreateDoubleMatrix(0, 0, mxREAL);
  }

  // Variant 0 of each field is what a camera without it reads as (r0 0 and 720 lines but for
  // that): K the identity, dist [], 'rows', r0 0, reversed false, 720 lines. The others: dist
  // of 4 and 5 coefficients, as a row and as a column, zero or small (k1, k3); 'columns'; r0
  // [] (the principal point's) and -0.25; reversed true, as a logical and as a double; 1280,
  // 1 and 2^31 - 1 lines; fisheye false (variant 0) and true (4 coefficients then); an image
  // size of 1280 x 720 and 1 x 1; line times 3e-5 and 1 s.
  static mxArray* validCameraField(const char* name, int variant) {
    if (std::strcmp(name, "K") == 0) {
      mxArray* K = mxCreateDoubleMatrix(3, 3, mxREAL);
      for (int i = 0; i < 3; ++i) mxGetPr(K)[4 * i] = 1;
      return K;
    }
    if (std::strcmp(name, "dist") == 0) {
      switch (variant % 5) {
        case 1: return vector(1, 4, -1, 0);
        case 2: return vector(5, 1, -1, 0);
        case 3: return vector(4, 1, 0, 1e-4);
        case 4: return vector(1, 5, 4, 1e-4);
        default: return mxCreateDoubleMatrix(0, 0, mxREAL);
      }
    }
    if (std::strcmp(name, "readout") == 0) return mxCreateString(variant % 2 ? "columns" : "rows");
    if (std::strcmp(name, "reversed") == 0) {
      switch (variant % 3) {
        case 1: return mxCreateLogicalScalar(true);
        case 2: return mxCreateDoubleScalar(1);
        default: return mxCreateLogicalScalar(false);
      }
    }
    if (std::strcmp(name, "lines") == 0) {
      const double lines[] = {720, 1280, 1, 2147483647.0};
      return mxCreateDoubleScalar(lines[variant % 4]);
    }
    if (std::strcmp(name, "fisheye") == 0) return mxCreateLogicalScalar(variant % 2);
    if (std::strcmp(name, "imageSize") == 0) {
      mxArray* size = vector(1, 2, 0, variant % 2 ? 1 : 1280);
      mxGetPr(size)[1] = variant % 2 ? 1 : 720;
      return size;
    }
    if (std::strcmp(name, "lineTime") == 0) return mxCreateDoubleScalar(variant % 2 ? 1 : 3e-5);
    switch (variant % 3) {  // r0
      case 1: return mxCreateDoubleMatrix(0, 0, mxREAL);
      case 2: return mxCreateDoubleScalar(-0.25);
      default: return mxCreateDoubleScalar(0);
    }
  }

  // Null as options() is.
  mxArray* camera() {
    const int nfields = in.byte() % 7;
    const char* names[7];
    mexfuzz::Arrays values;  // until the struct owns them
    for (int f = 0; f < nfields; ++f) {
      names[f] = kCameraFields[in.byte() % count(kCameraFields)];
      const uint8_t kindByte = in.byte();
      const int kind = kindByte % 4;
      mxArray* value = kind == 0   ? array(3)
                       : kind == 1 ? string(in.byte())
                       : kind == 2 ? nullptr
                                   : validCameraField(names[f], kindByte / 4);
      if (kind == 0 && !value) return nullptr;
      values.all.push_back(value);
    }
    mxArray* s = mxCreateStructMatrix(1, 1, nfields, names);
    if (!s) return nullptr;
    for (int f = 0; f < nfields; ++f) mxSetField(s, 0, names[f], values.all[f]);
    values.all.clear();
    return s;
  }

  mxArray* argument(int position) {
    switch (in.byte() % 5) {
      case 0: return array(position);
      case 1: return options();
      case 2: return string(in.byte());
      case 4: return camera();
      default: return mxCreateDoubleMatrix(0, 0, mxREAL);
    }
  }
};

template <class T>
void lower(void* p) {
  T& x = *static_cast<T*>(p);
  bool whole = true;
  if constexpr (std::is_floating_point_v<T>) whole = x == std::floor(x);
  if (x > T(kIterations) && whole) x = T(kIterations);
}

// maxIterations lowered to the bound where it is a whole number above it, in its own class.
void lowerIterations(mxArray* a) {
  if (!a || mxIsSparse(a) || mxGetNumberOfElements(a) != 1) return;
  void* p = mxGetData(a);
  switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: lower<double>(p); break;
    case mxSINGLE_CLASS: lower<float>(p); break;
    case mxINT64_CLASS: lower<std::int64_t>(p); break;
    case mxUINT64_CLASS: lower<std::uint64_t>(p); break;
    case mxINT32_CLASS: lower<std::int32_t>(p); break;
    case mxUINT32_CLASS: lower<std::uint32_t>(p); break;
    case mxINT16_CLASS: lower<std::int16_t>(p); break;
    case mxUINT16_CLASS: lower<std::uint16_t>(p); break;
    case mxINT8_CLASS: lower<std::int8_t>(p); break;
    case mxUINT8_CLASS: lower<std::uint8_t>(p); break;
    default: break;
  }
}

// The bound on the samples of a call of three to five arguments (see the top).
void boundIterations(mexfuzz::Arrays& args) {
  if (args.all.size() == 5) {  // a name-value pair, when args[3] is a string
    char name[16];
    if (!mxIsChar(args.all[3])) return;
    if (mxGetString(args.all[3], name, sizeof name) == 0 && std::strcmp(name, "maxIterations") == 0)
      return lowerIterations(args.all[4]);
    args.all.push_back(mxCreateString("maxIterations"));
    args.all.push_back(mxCreateDoubleScalar(kIterations));
    return;
  }
  if (args.all.size() == 3) args.all.push_back(mxCreateDoubleMatrix(0, 0, mxREAL));
  mxArray*& opts = args.all[3];
  if (mxIsDouble(opts) && !mxIsSparse(opts) && mxGetNumberOfElements(opts) == 0) {
    mxDestroyArray(opts);
    const char* name = "maxIterations";
    opts = mxCreateStructMatrix(1, 1, 1, &name);
    mxSetField(opts, 0, name, mxCreateDoubleScalar(kIterations));
    return;
  }
  if (!mxIsStruct(opts)) return;
  const int nfields = mxGetNumberOfFields(opts);
  for (int f = 0; f < nfields; ++f)
    if (std::strcmp(mxGetFieldNameByNumber(opts, f), "maxIterations") == 0)
      return lowerIterations(mxGetFieldByNumber(opts, 0, f));
  if (mxGetNumberOfElements(opts) != 1) return;
  // A struct without the field (one built as a camera): its fields moved to one with it.
  const char* names[8];
  for (int f = 0; f < nfields; ++f) names[f] = mxGetFieldNameByNumber(opts, f);
  names[nfields] = "maxIterations";
  mxArray* bounded = mxCreateStructMatrix(1, 1, nfields + 1, names);
  if (!bounded) return;
  for (int f = 0; f < nfields; ++f) {
    mxSetField(bounded, 0, names[f], mxGetFieldByNumber(opts, 0, f));
    mxSetField(opts, 0, names[f], nullptr);
  }
  mxSetField(bounded, 0, names[nfields], mxCreateDoubleScalar(kIterations));
  mxDestroyArray(opts);
  opts = bounded;
}

bool isIdentifier(const std::string& id) {
  for (const char* i : kIdentifiers)
    if (id == i) return true;
  return false;
}

bool is(const mxArray* a, bool logical, std::size_t rows, std::size_t cols) {
  return a && (logical ? mxGetClassID(a) == mxLOGICAL_CLASS : mxIsDouble(a)) &&
         !mxIsComplex(a) && !mxIsSparse(a) && mxGetNumberOfDimensions(a) == 2 &&
         mxGetM(a) == rows && mxGetN(a) == cols;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scene scene;
  Builder b{{data, size}, scene, {}};
  const int nlhs = b.in.byte() % 8, nrhs = b.in.byte() % 6;

  mexfuzz::Arrays args;
  for (int i = 0; i < nrhs; ++i) {
    mxArray* a = b.argument(i);
    if (!a) return 0;
    args.all.push_back(a);
  }
  mexfuzz::fill(b.in, b.rest);
  if (nrhs >= 3) boundIterations(args);

  const mexfuzz::Call c(nlhs, args);
  if (c.failed) {
    check(isIdentifier(c.identifier) && !c.message.empty());
    check(c.outputs.all.empty());
    return 0;
  }

  const int slots = c.slots;
  mxArray* const* plhs = c.plhs.get();
  check(c.outputs.all.size() == static_cast<std::size_t>(slots));
  const std::size_t n = mxGetN(args.all[0]);
  // The first output tells whether there is a pose; every pose value agrees.
  const bool pose = !std::isnan(mxGetPr(plhs[0])[0]);
  const mxArray* errors = nullptr;
  for (int k = 0; k < std::min(slots, 4); ++k) {
    check(is(plhs[k], false, 3, k == 0 ? 3 : 1));
    const double* p = mxGetPr(plhs[k]);
    for (std::size_t i = 0; i < mxGetNumberOfElements(plhs[k]); ++i)
      check(pose ? std::isfinite(p[i]) : std::isnan(p[i]));
  }
  if (const mxArray* info = slots > 5 ? plhs[5] : nullptr) {
    check(mxIsStruct(info) && mxGetNumberOfElements(info) == 1 &&
          mxGetNumberOfFields(info) == kInfoCount);
    for (int f = 0; f < kInfoCount; ++f)
      check(std::strcmp(mxGetFieldNameByNumber(info, f), kInfo[f]) == 0);
    for (int f = 0; f < 4; ++f) check(is(mxGetFieldByNumber(info, 0, f), f == 3, 1, 1));
    const mxArray* reason = mxGetFieldByNumber(info, 0, 5);
    check(reason && mxIsChar(reason) && mxGetM(reason) <= 1);
    check(is(mxGetFieldByNumber(info, 0, 6), false, 1, 1));
    errors = mxGetFieldByNumber(info, 0, 7);
    check(is(errors, false, 1, n));
    for (std::size_t i = 0; i < n && !pose; ++i) check(std::isnan(mxGetPr(errors)[i]));
    const bool ok = *mxGetLogicals(mxGetFieldByNumber(info, 0, 3));
    const double rms = *mxGetPr(mxGetFieldByNumber(info, 0, 2));
    check(std::strcmp(mxGetFieldNameByNumber(info, 4), kInfo[4]) == 0);
    const mxArray* status = mxGetFieldByNumber(info, 0, 4);
    char text[32];
    check(status && mxIsChar(status) && mxGetM(status) == 1 &&
          mxGetString(status, text, sizeof text) == 0 && (std::strcmp(text, "ok") == 0) == ok);
    check(!ok || (pose && std::isfinite(rms)));
    check(ok || !pose || std::strcmp(text, "time limit reached") == 0);
    check(pose || std::isnan(rms));
    for (int f = 8; f < 11; ++f) {
      const mxArray* rate = mxGetFieldByNumber(info, 0, f);
      check(is(rate, false, 3, 1));
      for (int i = 0; i < 3; ++i) check(pose || std::isnan(mxGetPr(rate)[i]));
    }
    // The order kept (never 'auto'); a is finite with a pose and zero unless it accelerates.
    const mxArray* order = mxGetFieldByNumber(info, 0, 11);
    check(order && mxIsChar(order) && mxGetM(order) == 1 &&
          mxGetString(order, text, sizeof text) == 0);
    const bool accelerating = std::strcmp(text, "accelerating") == 0;
    check(accelerating || std::strcmp(text, "still") == 0 || std::strcmp(text, "constant") == 0);
    const double* a = mxGetPr(mxGetFieldByNumber(info, 0, 10));
    for (int i = 0; i < 3 && pose; ++i) check(std::isfinite(a[i]) && (accelerating || a[i] == 0));
    // 15x15 with a pose (or empty while not formed), empty without; no negative variance.
    const mxArray* covariance = mxGetFieldByNumber(info, 0, 12);
    check(is(covariance, false, 0, 0) || (pose && is(covariance, false, 15, 15)));
    for (std::size_t i = 0; i < mxGetM(covariance); ++i)
      check(!(mxGetPr(covariance)[16 * i] < 0));
  }
  if (slots > 4) {
    check(is(plhs[4], true, 1, n));
    const mxLogical* mask = mxGetLogicals(plhs[4]);
    const std::size_t inliers = n ? std::count(mask, mask + n, true) : 0;
    check(pose ? inliers >= 6 : inliers == 0);
    for (std::size_t i = 0; i < n && errors; ++i)
      check(!mask[i] || std::isfinite(mxGetPr(errors)[i]));
  }
  return 0;
}
