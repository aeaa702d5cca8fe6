/*
 * Holds the estimator's options as one constant table and answers questions about any row of it.
 * Small constexpr builders fill a row step by step, and the row's kind then tells the checks which
 * member pointer to read through. Range checks, name lookups and error texts all work from the row
 * they are given, so an option is described here and nowhere else in this code.
 * dorvakInvalidOption walks the table in order and reports the first row whose value fails its
 * range or clashes with another option. The text functions write into the caller's buffer and cut
 * what does not fit.
 */
#include "robust/ransac_options.h"

#include <Eigen/Dense>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "robust/estimator_call.h"

namespace dorvak_internal {

namespace {

using O = DorvakRansacOptions;

// Finite entries are checked first, then orthonormality, then handedness. Reads exactly 9 doubles,
// so the caller must have ruled out nullptr.
bool isRotation(const double* a) {
  if (!allFinite(a, 9)) return false;
  const Eigen::Map<const Eigen::Matrix3d> R(a);
  // The determinant is needed because a reflection is orthonormal too: diag(1, 1, -1) leaves a
  // residual of 0 but has determinant -1. A scale error counts about twice: diag(1, 1, 1.000001)
  // leaves about 2e-6 and is refused.
  return (R.transpose() * R - Eigen::Matrix3d::Identity()).norm() < 1e-6 && R.determinant() > 0;
}

// The names stand in the order of Binding: C++, MATLAB, Python. The C++ one must stay the
// enumerator's own spelling, since error texts show it unquoted as code.
constexpr OptionChoice kModels[] = {
    {{"CameraCentred", "centred", "centred"}, static_cast<int>(DorvakMotion::CameraCentred)},
    {{"Exact", "exact", "exact"}, static_cast<int>(DorvakMotion::Exact)},
    {{"Linearised", "linearised", "linearised"}, static_cast<int>(DorvakMotion::Linearised)}};
constexpr OptionChoice kSamplers[] = {
    {{"Auto", "auto", "auto"}, static_cast<int>(DorvakSampler::Auto)},
    {{"Band", "band", "band"}, static_cast<int>(DorvakSampler::Band)},
    {{"SixPoint", "sixPoint", "six_point"}, static_cast<int>(DorvakSampler::SixPoint)}};
constexpr OptionChoice kMotionOrders[] = {
    {{"Auto", "auto", "auto"}, static_cast<int>(DorvakMotionOrder::Auto)},
    {{"Still", "still", "still"}, static_cast<int>(DorvakMotionOrder::Still)},
    {{"Constant", "constant", "constant"}, static_cast<int>(DorvakMotionOrder::Constant)},
    {{"Accelerating", "accelerating", "accelerating"},
     static_cast<int>(DorvakMotionOrder::Accelerating)}};

// A row's names and words, then its kind and field by one of the functions below.
constexpr RansacOption named(const char* cpp, const char* matlab, const char* python,
                             const char* range, const char* matlabMust, const char* pythonMust) {
  // Value-initialised, so what a later builder does not set stays null, 0 or false. The checks
  // rely on this: a null cameraReal or excludes and a false upToPoints mean that the rule does not
  // apply to the row.
  RansacOption r{};
  r.name[kCpp] = cpp;
  r.name[kMatlab] = matlab;
  r.name[kPython] = python;
  r.must[kCpp] = range;
  r.must[kMatlab] = matlabMust;
  r.must[kPython] = pythonMust;
  return r;
}

// A high of DBL_MAX stands for "finite", because infinity compares above it. The lower bound may
// be open: threshold must exceed 0, while confidence may equal it.
constexpr RansacOption number(RansacOption r, double O::*field, double low, bool lowIncluded,
                              double high) {
  r.kind = OptionKind::Number;
  r.real = field;
  r.low = low;
  r.lowIncluded = lowIncluded;
  r.high = high;
  return r;
}

// Wraps a row already made by number: both fields share its bounds, and inRange tests them both.
constexpr RansacOption inCallUnits(RansacOption r, double O::*cameraField, const char* name) {
  r.cameraReal = cameraField;
  r.cameraName = name;
  return r;
}

// The int bound is stored in the double field low, which holds it exactly. There is no upper bound
// here; upToPoints adds one that depends on the call.
constexpr RansacOption count(RansacOption r, int O::*field, int low) {
  r.kind = OptionKind::Count;
  r.count = field;
  r.low = low;
  return r;
}

constexpr RansacOption seed(RansacOption r, std::uint64_t O::*field) {
  r.kind = OptionKind::Seed;
  r.seed = field;
  return r;
}

// N is deduced from the array, so choiceCount follows when an enumerator is added. The row keeps a
// pointer to the array, which must therefore have static storage.
template <std::size_t N>
constexpr RansacOption choice(RansacOption r, const OptionChoice (&choices)[N],
                              int (*get)(const O&), void (*set)(O&, int)) {
  r.kind = OptionKind::Choice;
  r.choices = choices;
  r.choiceCount = static_cast<int>(N);
  r.get = get;
  r.set = set;
  return r;
}

// For the fixed-size arrays. The kind alone fixes how many doubles are read through the pointer:
// 3, 9 or 12.
constexpr RansacOption values(RansacOption r, OptionKind kind, const double* O::*field) {
  r.kind = kind;
  r.values = field;
  return r;
}

constexpr RansacOption perPoint(RansacOption r, const double* O::*field, const char* each) {
  r.kind = OptionKind::PerPoint;
  r.values = field;
  r.each = each;
  return r;
}

constexpr RansacOption upToPoints(RansacOption r) {
  r.upToPoints = true;
  return r;
}

// Only for rows that hold an array: conflicts takes a non-null values pointer as the sign that the
// option was given.
constexpr RansacOption excludes(RansacOption r, const char* option, int value) {
  r.excludes = option;
  r.excluded = value;
  return r;
}

// These pairs turn enum fields into plain ints, so that Choice rows of different enum types fit
// one table type. The setters cast without a check; a value that names no choice is caught
// afterwards by inRange.
int getModel(const O& o) { return static_cast<int>(o.model); }
void setModel(O& o, int m) { o.model = static_cast<DorvakMotion>(m); }
int getSampler(const O& o) { return static_cast<int>(o.sampler); }
void setSampler(O& o, int s) { o.sampler = static_cast<DorvakSampler>(s); }
int getMotionOrder(const O& o) { return static_cast<int>(o.motionOrder); }
void setMotionOrder(O& o, int m) { o.motionOrder = static_cast<DorvakMotionOrder>(m); }

}  // namespace

// Constant-initialised, so other static initialisers can already read it. Row order matters beyond
// the bindings' arguments: it decides which error is reported first when several options are
// wrong.
constexpr RansacOption kRansacOptions[kRansacOptionCount] = {
    inCallUnits(number(named("threshold", "threshold", "threshold",
                             "positive and finite, in the call's units (calibrated, or pixels "
                             "with a camera: pixelThreshold)",
                             "a positive real double scalar", "a positive real number"),
                       &O::threshold, 0, false, DBL_MAX),
                &O::pixelThreshold, "pixelThreshold"),
    number(named("confidence", "confidence", "confidence", "from 0 to 1",
                 "a real double scalar from 0 to 1", "a real number from 0 to 1"),
           &O::confidence, 0, true, 1),
    count(named("maxIterations", "maxIterations", "max_iterations", "at least 1",
                "a positive whole number", "a positive whole number up to 2^31 - 1"),
          &O::maxIterations, 1),
    choice(named("model", "model", "model", nullptr, nullptr, nullptr), kModels, getModel,
           setModel),
    values(named("preRotation", "preRotation", "pre_rotation",
                 "nullptr or a rotation (R^T R within 1e-6 of I, Frobenius, and det R "
                 "> 0)",
                 "a 3x3 rotation matrix or []", "a 3x3 rotation matrix or None"),
           OptionKind::Rotation, &O::preRotation),
    seed(named("seed", "seed", "seed", "any", "a whole number from 0 to 2^64 - 1",
               "a whole number from 0 to 2^64 - 1"),
         &O::seed),
    choice(named("sampler", "sampler", "sampler", nullptr, nullptr, nullptr), kSamplers,
           getSampler, setSampler),
    excludes(values(named("angularVelocity", "angularVelocity", "angular_velocity",
                          "nullptr or 3 finite values, not with SixPoint",
                          "a real 3-vector or []", "a finite (3,) array or None"),
                    OptionKind::Vector3, &O::angularVelocity),
             "sampler", static_cast<int>(DorvakSampler::SixPoint)),
    number(named("angularVelocityUncertainty", "angularVelocityUncertainty",
                 "angular_velocity_uncertainty", "at least 0 and finite",
                 "a real double scalar of at least 0", "a real number >= 0"),
           &O::angularVelocityUncertainty, 0, true, DBL_MAX),
    perPoint(named("matchScores", "matchScores", "match_scores", "nullptr or n finite values",
                 "a real vector of N finite scores or []",
                 "a (N,) array of finite scores or None"),
             &O::matchScores, "score"),
    number(named("omegaMax", "omegaMax", "omega_max", "positive and finite",
                 "a positive real double scalar", "a positive real number"),
           &O::omegaMax, 0, false, DBL_MAX),
    number(named("maxSeconds", "maxSeconds", "max_seconds", "at least 0 and finite (0: no limit)",
                 "a real double scalar of at least 0 (0: no limit)",
                 "a real number >= 0 (0: no limit)"),
           &O::maxSeconds, 0, true, DBL_MAX),
    upToPoints(count(named("minInliers", "minInliers", "min_inliers",
                           "from 12 to n (just 12 for fewer points)",
                           "a whole number from 12 to N (just 12 for fewer points)",
                           "a whole number from 12 to N (just 12 for fewer points)"),
                     &O::minInliers, 12)),
    choice(named("motionOrder", "motionOrder", "motion_order", nullptr, nullptr, nullptr),
           kMotionOrders, getMotionOrder, setMotionOrder),
    values(named("velocity", "velocity", "velocity", "nullptr or 3 finite values",
                 "a real 3-vector or []", "a finite (3,) array or None"),
           OptionKind::Vector3, &O::velocity),
    number(named("velocityUncertainty", "velocityUncertainty", "velocity_uncertainty",
                 "at least 0 and finite", "a real double scalar of at least 0",
                 "a real number >= 0"),
           &O::velocityUncertainty, 0, true, DBL_MAX),
    values(named("priorPose", "priorPose", "prior_pose",
                 "nullptr or the 3x4 [R C], finite, R a rotation (R^T R within 1e-6 of I, "
                 "Frobenius, and det R > 0)",
                 "a real 3x4 matrix [R C] with R a rotation, or []",
                 "a (3, 4) array [R C] with R a rotation, or None"),
           OptionKind::PoseMatrix, &O::priorPose),
    number(named("priorRotationUncertainty", "priorRotationUncertainty",
                 "prior_rotation_uncertainty", "at least 0 and finite",
                 "a real double scalar of at least 0", "a real number >= 0"),
           &O::priorRotationUncertainty, 0, true, DBL_MAX),
    number(named("priorCUncertainty", "priorCUncertainty", "prior_c_uncertainty",
                 "at least 0 and finite", "a real double scalar of at least 0",
                 "a real number >= 0"),
           &O::priorCUncertainty, 0, true, DBL_MAX),
};
// An array with too few initialisers still compiles and leaves its last rows zeroed, so a null
// name in the last row reveals a missing one. Too many rows fail to compile by themselves.
static_assert(kRansacOptions[kRansacOptionCount - 1].name[kCpp] != nullptr,
              "a row for every option");

namespace {

// NaN fails both comparisons and so is out of range. Rewriting this as a negated "x < low or x >
// high" would let it through.
bool numberInRange(const RansacOption& row, double x) {
  return (row.lowIncluded ? x >= row.low : x > row.low) && x <= row.high;
}

// An option that is not given (null) conflicts with nothing, whatever the other option holds.
bool conflicts(const RansacOption& row, const O& o) {
  if (!row.excludes || !(o.*row.values)) return false;
  const RansacOption* other = findOption(kCpp, row.excludes);
  return other && other->get(o) == row.excluded;
}

// Appends to a C string of `size` bytes, cutting it there.
struct Text {
  // Not owned. It must already hold a C string, since add finds its end with strlen; the callers
  // empty it before the first add.
  char* text;
  std::size_t size;
  void add(const char* s) const {
    const std::size_t used = std::strlen(text);
    // Goes on only with room for one more character beside the terminator. With size 8 and 5 used,
    // snprintf gets 3 bytes and writes at most 2 characters; once the buffer is full, later calls
    // change nothing.
    if (used + 1 < size) std::snprintf(text + used, size - used, "%s", s);
  }
  // The words of a list: ", " between its items and " and " or " or " before the last.
  void separate(int k, int count, const char* last) const {
    // For 3 items: k = 0 adds nothing, k = 1 adds a comma (2 < 3) and k = 2 adds the last word.
    if (k > 0) add(k + 1 < count ? ", " : last);
  }
};

// The names of row's choices but `skip`, quoted but in C++: "'a', 'b' or 'c'".
void addChoices(const Text& t, const RansacOption& row, Binding binding, const int* skip) {
  const char* quote = binding == kCpp ? "" : "'";
  int count = 0;
  // Counted before anything is written, because the separator must know which item is the last.
  // Leaving SixPoint out of the samplers gives 2, so MATLAB reads "'auto' or 'band'".
  for (int k = 0; k < row.choiceCount; ++k) count += !(skip && row.choices[k].value == *skip);
  int listed = 0;
  for (int k = 0; k < row.choiceCount; ++k) {
    if (skip && row.choices[k].value == *skip) continue;
    // Counts the names written, not k: a choice skipped at the front or in the middle would
    // otherwise misplace the separators.
    t.separate(listed++, count, " or ");
    t.add(quote);
    t.add(row.choices[k].name[binding]);
    t.add(quote);
  }
}

}  // namespace

// The match is exact and case-sensitive, in one binding's spelling only: "max_iterations" is found
// for kPython but not for kCpp. A null name gives nullptr, which lets callers pass a row's
// excludes unchecked.
const RansacOption* findOption(Binding binding, const char* name) {
  for (const RansacOption& row : kRansacOptions)
    if (name && std::strcmp(row.name[binding], name) == 0) return &row;
  return nullptr;
}

bool inRange(const RansacOption& row, const O& o) {
  switch (row.kind) {
    case OptionKind::Number:
      // Both threshold fields must be valid, even though a call uses one of them. This is why
      // thresholdInCallUnits puts a default back in the field it empties.
      return numberInRange(row, o.*row.real) &&
             (!row.cameraReal || numberInRange(row, o.*row.cameraReal));
    case OptionKind::Count: return o.*row.count >= row.low;
    // A value is valid when it has a name, so an int cast to the enum from outside its enumerators
    // is refused.
    case OptionKind::Choice: return choiceName(row, kCpp, row.get(o)) != nullptr;
    case OptionKind::Rotation: return !(o.*row.values) || isRotation(o.*row.values);
    case OptionKind::Vector3: return !(o.*row.values) || allFinite(o.*row.values, 3);
    case OptionKind::PoseMatrix:
      // Stored by columns, the first 9 of the 12 doubles are R, so isRotation can read the same
      // pointer. The second test adds the last column, C.
      return !(o.*row.values) || (isRotation(o.*row.values) && allFinite(o.*row.values, 12));
    case OptionKind::Seed:
    case OptionKind::PerPoint: break;
  }
  return true;
}

// With low 12 and n = 20, 20 passes and 21 does not; with n = 8, 12 still passes and 13 does not.
// Values below low pass here too and are left to inRange, so a full check needs both.
bool withinPoints(const RansacOption& row, const O& o, long long n) {
  if (!row.upToPoints) return true;
  const long long value = o.*row.count;
  return value <= n || value <= row.low;
}

const RansacOption* conflict(const O& o) {
  for (const RansacOption& row : kRansacOptions)
    if (conflicts(row, o)) return &row;
  return nullptr;
}

const char* choiceName(const RansacOption& row, Binding binding, int value) {
  for (int k = 0; k < row.choiceCount; ++k)
    if (row.choices[k].value == value) return row.choices[k].name[binding];
  return nullptr;
}

void mustText(const RansacOption& row, Binding binding, char* text, std::size_t size) {
  if (size) text[0] = '\0';
  const Text t{text, size};
  if (row.kind == OptionKind::Choice)
    addChoices(t, row, binding, nullptr);
  else
    t.add(row.must[binding]);
}

// For angularVelocity in C++ with an empty prefix: "angularVelocity needs sampler Auto or Band".
// The prefix is repeated before both names. A row that excludes nothing leaves the text empty.
void conflictMessage(const RansacOption& row, Binding binding, const char* prefix, char* text,
                     std::size_t size) {
  if (size) text[0] = '\0';
  const RansacOption* other = findOption(kCpp, row.excludes);
  if (!other) return;
  const Text t{text, size};
  for (const char* s : {prefix, row.name[binding], " needs ", prefix, other->name[binding], " "})
    t.add(s);
  addChoices(t, *other, binding, &row.excluded);
}

void optionList(Binding binding, char* text, std::size_t size) {
  if (size) text[0] = '\0';
  const Text t{text, size};
  for (int k = 0; k < kRansacOptionCount; ++k) {
    t.separate(k, kRansacOptionCount, " and ");
    t.add(kRansacOptions[k].name[binding]);
  }
}

// Without a camera the value already sits in the right field. Call it once per set of options: a
// second call with given true would copy the default threshold over the pixel value.
void thresholdInCallUnits(O& o, bool withCamera, bool given) {
  if (!withCamera) return;
  const O defaults;
  for (const RansacOption& row : kRansacOptions) {
    if (!row.cameraReal) continue;
    // This copy must come before the reset below, which overwrites the value read. When the call
    // named no threshold, the pixel default is used, as the calibrated default is in other units.
    o.*row.cameraReal = given ? o.*row.real : defaults.*row.cameraReal;
    o.*row.real = defaults.*row.real;
  }
}

}  // namespace dorvak_internal

using namespace dorvak_internal;

// The first row out of its range or in conflict, by its C++ name (the threshold's field
// that holds the bad value).
const char* dorvakInvalidOption(const DorvakRansacOptions& o) {
  // Takes no number of points, so the upper limit of minInliers and the per-point scores are not
  // judged here.
  for (const RansacOption& row : kRansacOptions) {
    if (inRange(row, o) && !conflicts(row, o)) continue;
    // A row with a camera field excludes nothing, so it gets here only by its range. If threshold
    // itself is in range, the bad value must be in pixelThreshold; if both are bad, threshold is
    // named.
    if (row.cameraReal && numberInRange(row, o.*row.real)) return row.cameraName;
    return row.name[kCpp];
  }
  return nullptr;
}
