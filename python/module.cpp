// The extension dorvak._dorvak: NumPy arrays in, NumPy arrays out, one point per row.
//
// A (6, 3) C-ordered array of float64 holds its points one after another, which is exactly
// the 3x6 column-major layout of the C++ entry; likewise (6, 2) for u and (N, 3) for each
// output. So the wrapper converts and copies, and never reorders.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dorvak/dorvak.h"
#include "dorvak/dorvak_ransac.h"
#include "robust/ransac_options.h"

namespace py = pybind11;

namespace {

using namespace dorvak_internal;

struct Candidates {
  py::array_t<double> v, w, t, C;
  py::ssize_t n = 0;
  DorvakStatus status = DorvakStatus::Ok;
  std::string reason;
};

// Why a valid call found no result, a sentence for each status (pose.reason); the short
// text (pose.status) is dorvakStatusText's, the same as MATLAB's info.status.
std::string reasonOf(DorvakStatus status, py::ssize_t n, int minInliers = 12) {
  switch (status) {
    case DorvakStatus::Ok: return "";
    case DorvakStatus::InvalidInput:
      return n < 6 ? "at least 6 points are needed, got " + std::to_string(n)
                   : "X, u and r0 must be finite";
    case DorvakStatus::InvalidOptions:
      // The options alone are checked before the call: what is left depends on the data.
      return "threshold is not below the RMS distance of the image points from their mean "
             "(every point would be an inlier of every pose)";
    case DorvakStatus::DegeneratePoints:
      return "the points determine no pose (equal or collinear points, or a repeated "
             "correspondence)";
    case DorvakStatus::NoRealRoot: return "the six correspondences have no real solution";
    case DorvakStatus::TooFewInliers:
      return "no pose explains at least " + std::to_string(minInliers) + " of the points";
    case DorvakStatus::TimeLimit: return "the time limit ran out before a pose was found";
    case DorvakStatus::Interrupted: return "the call was interrupted";
  }
  return dorvakStatusText(status);
}

std::string shapeText(const py::array& a) {
  std::string s = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) {
    if (i) s += ", ";
    s += std::to_string(a.shape(i));
  }
  return s + (a.ndim() == 1 ? ",)" : ")");
}

// Checks one (rows, cols) argument (rows < 0: any number of points) and copies it as float64,
// point after point. The copy is taken with the GIL held, so no other thread can change it
// during the solve.
std::vector<double> readPoints(const py::handle& obj, const char* name, py::ssize_t rows,
                               py::ssize_t cols, const char* what) {
  const py::array a = py::module_::import("numpy").attr("asarray")(obj);
  const char kind = a.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u')
    throw py::type_error(std::string(name) + " must hold real numbers, got dtype " +
                         py::str(a.dtype()).cast<std::string>());
  if (a.ndim() != 2 || (rows >= 0 && a.shape(0) != rows) || a.shape(1) != cols) {
    const std::string expected =
        "(" + (rows >= 0 ? std::to_string(rows) : std::string("N")) + ", " + std::to_string(cols) + ")";
    std::string msg = std::string(name) + " must have shape " + expected + ", one " + what +
                      " per row, got shape " + shapeText(a);
    if (a.ndim() == 2 && a.shape(0) == cols && a.shape(1) != cols &&
        (rows < 0 || a.shape(1) == rows))
      msg += "; points are in columns, pass " + std::string(name) + ".T";
    throw py::value_error(msg);
  }
  const auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!d) throw py::error_already_set();
  return std::vector<double>(d.data(), d.data() + a.shape(0) * cols);
}

// One field (v, w, C or t) of every candidate, one candidate per row.
py::array_t<double> rows(const std::vector<DorvakCandidate>& all,
                         const double (DorvakCandidate::*field)[3]) {
  py::array_t<double> r({static_cast<py::ssize_t>(all.size()), py::ssize_t(3)});
  double* p = r.mutable_data();
  for (const DorvakCandidate& c : all) p = std::copy_n(c.*field, 3, p);
  return r;
}

// A camera of dorvak.Camera: K and dist in the shapes OpenCV returns.
struct Camera {
  DorvakCamera camera;
};

std::vector<double> readArray(const py::handle& obj, const char* name) {
  const py::array a = py::module_::import("numpy").attr("asarray")(obj);
  const char kind = a.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u')
    throw py::type_error(std::string(name) + " must hold real numbers, got dtype " +
                         py::str(a.dtype()).cast<std::string>());
  const auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!d) throw py::error_already_set();
  return std::vector<double>(d.data(), d.data() + d.size());
}

Camera makeCamera(const py::object& Kin, const py::object& distIn, const std::string& readout,
                  const py::object& r0, bool reversed, const py::object& lines) {
  const py::array K = py::module_::import("numpy").attr("asarray")(Kin);
  if (K.ndim() != 2 || K.shape(0) != 3 || K.shape(1) != 3)
    throw py::value_error("K must have shape (3, 3), got shape " + shapeText(K));
  const std::vector<double> k = readArray(K, "K");
  std::vector<double> dist;
  if (!distIn.is_none()) {
    const py::array d = py::module_::import("numpy").attr("asarray")(distIn);
    const bool vector = d.ndim() == 1 || (d.ndim() == 2 && (d.shape(0) == 1 || d.shape(1) == 1));
    if (!vector || (d.size() != 4 && d.size() != 5))
      throw py::value_error("dist must hold 4 or 5 coefficients (k1, k2, p1, p2[, k3]) as "
                            "OpenCV returns them, e.g. shape (5,) or (1, 5), got shape " +
                            shapeText(d));
    dist = readArray(d, "dist");
  }
  Camera c;
  const char* reason = nullptr;
  if (dorvakCameraFromK(k.data(), dist.data(), static_cast<int>(dist.size()), c.camera,
                        &reason) != DorvakStatus::Ok)
    throw py::value_error(reason);
  if (readout == "rows")
    c.camera.readout = DorvakReadout::Rows;
  else if (readout == "columns")
    c.camera.readout = DorvakReadout::Columns;
  else
    throw py::value_error("readout must be 'rows' or 'columns', got '" + readout + "'");
  c.camera.reversed = reversed;
  if (!r0.is_none()) {
    c.camera.r0 = r0.cast<double>();
    if (!std::isfinite(c.camera.r0)) throw py::value_error("r0 must be finite");
  }
  if (!lines.is_none()) {
    const long long l = lines.cast<long long>();
    if (l <= 0 || l > std::numeric_limits<int>::max())
      throw py::value_error("lines must be a positive number of lines");
    c.camera.lines = static_cast<int>(l);
  }
  if (const char* problem = dorvakCameraProblem(c.camera)) throw py::value_error(problem);
  return c;
}

double referenceLine(const DorvakCamera& c) {
  if (!std::isnan(c.r0)) return c.r0;
  return c.readout == DorvakReadout::Rows ? c.cy : c.cx;
}

Candidates solve(const py::object& Xin, const py::object& uin, const py::object& r0in,
                 const py::object& cameraIn) {
  const std::vector<double> Xv = readPoints(Xin, "X", 6, 3, "3D point");
  const std::vector<double> uv =
      readPoints(uin, cameraIn.is_none() ? "u" : "pixels", 6, 2, "image point");
  const double* X = Xv.data();
  const double* u = uv.data();
  DorvakCamera camera;
  const bool withCamera = !cameraIn.is_none();
  if (withCamera) {
    if (!r0in.is_none())
      throw py::value_error("r0 is the camera's with camera= (dorvak.Camera(..., r0=...))");
    camera = cameraIn.cast<const Camera&>().camera;
  } else if (r0in.is_none()) {
    throw py::type_error("solve() needs r0 (the calibrated call) or camera=");
  }
  const double r0 = withCamera ? 0.0 : r0in.cast<double>();

  DorvakCandidates found;
  {
    py::gil_scoped_release release;
    found = withCamera ? dorvakSolve(X, u, camera) : dorvakSolve(X, u, r0);
  }
  Candidates c;
  c.v = rows(found.candidates, &DorvakCandidate::v);
  c.w = rows(found.candidates, &DorvakCandidate::w);
  c.t = rows(found.candidates, &DorvakCandidate::t);
  c.C = rows(found.candidates, &DorvakCandidate::C);
  c.n = static_cast<py::ssize_t>(found.candidates.size());
  c.status = found.status;
  c.reason = reasonOf(found.status, 6);
  return c;
}

// The Python name of a model, from the options' table.
const char* modelName(DorvakMotion m) {
  const char* name = choiceName(*findOption(kCpp, "model"), kPython, static_cast<int>(m));
  return name ? name : "centred";
}

bool realNumber(const py::handle& value, double& x) {
  if (py::isinstance<py::bool_>(value) || py::isinstance<py::str>(value)) return false;
  try {
    x = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
  } catch (const py::error_already_set&) {
    return false;
  }
  return true;
}

// A whole number from 0 to `most`: an integer, or a float with no fraction.
bool wholeNumber(const py::handle& value, unsigned long long most, unsigned long long& n) {
  if (py::isinstance<py::bool_>(value) || py::isinstance<py::str>(value)) return false;
  py::object whole;
  try {
    whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole) {
      PyErr_Clear();
      double x;
      if (!realNumber(value, x) || !(x >= 0 && x < 18446744073709551616.0) || x != std::floor(x))
        return false;
      n = static_cast<unsigned long long>(x);
      return n <= most;
    }
    if (whole.attr("__lt__")(0).cast<bool>()) return false;
    n = whole.cast<unsigned long long>();
  } catch (const py::error_already_set&) {
    return false;
  } catch (const py::cast_error&) {
    return false;
  }
  return n <= most;
}

// A 1-D array of finite reals (any real dtype), or None: empty.
bool readVector(const py::handle& v, std::vector<double>& out) {
  out.clear();
  if (v.is_none()) return true;
  py::array a;
  try {
    a = py::module_::import("numpy").attr("asarray")(v);
  } catch (const py::error_already_set&) {
    return false;
  }
  const char kind = a.dtype().kind();
  if (a.ndim() != 1 || (kind != 'f' && kind != 'i' && kind != 'u')) return false;
  const auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!d) return false;
  out.assign(d.data(), d.data() + a.shape(0));
  for (double x : out)
    if (!std::isfinite(x)) return false;
  return true;
}

// One option's value, of Python's types and forms, into options; false for a value of
// another type or form (its range is the table's). `storage` holds what options point to.
bool readValue(const py::handle& v, const RansacOption& row, DorvakRansacOptions& o,
               std::vector<double>& storage) {
  unsigned long long n = 0;
  switch (row.kind) {
    case OptionKind::Number: return realNumber(v, o.*row.real);
    case OptionKind::Count:
      if (!wholeNumber(v, std::numeric_limits<int>::max(), n)) return false;
      o.*row.count = static_cast<int>(n);
      return true;
    case OptionKind::Seed:
      if (!wholeNumber(v, std::numeric_limits<std::uint64_t>::max(), n)) return false;
      o.*row.seed = n;
      return true;
    case OptionKind::Choice:
      if (!py::isinstance<py::str>(v)) return false;
      for (int k = 0; k < row.choiceCount; ++k)
        if (v.cast<std::string>() == row.choices[k].name[kPython]) {
          row.set(o, row.choices[k].value);
          return true;
        }
      return false;
    case OptionKind::Rotation: {
      if (v.is_none()) {
        o.*row.values = nullptr;
        return true;
      }
      // Its shape and dtype are checked like those of X and u, with their errors.
      const std::vector<double> rows = readPoints(v, row.name[kPython], 3, 3, "row");
      storage.resize(9);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) storage[i + 3 * j] = rows[3 * i + j];
      o.*row.values = storage.data();
      return true;
    }
    case OptionKind::Vector3:
      if (!readVector(v, storage) || (!v.is_none() && storage.size() != 3)) return false;
      o.*row.values = v.is_none() ? nullptr : storage.data();
      return true;
    case OptionKind::PerPoint:
      // Its length is checked against the points after all options are read.
      if (!readVector(v, storage)) return false;
      o.*row.values = v.is_none() ? nullptr : storage.data();
      return true;
  }
  return false;
}

using OptionValues = std::array<py::object, kRansacOptionCount>;
using OptionStorage = std::array<std::vector<double>, kRansacOptionCount>;

// The options in the order of the table, the threshold None when not given; raises
// ValueError naming the first invalid one.
DorvakRansacOptions readOptions(const OptionValues& values, OptionStorage& storage) {
  DorvakRansacOptions o;
  for (int k = 0; k < kRansacOptionCount; ++k) {
    const RansacOption& row = kRansacOptions[k];
    if (row.cameraReal && values[k].is_none()) continue;
    // The options before this one are valid and those after it still at their defaults, so
    // an invalid one now is this one.
    if (!readValue(values[k], row, o, storage[k]) || !inRange(row, o)) {
      // The value itself where it is short, as an array's repr is not.
      const std::string got = py::repr(values[k]).cast<std::string>();
      char must[128];
      mustText(row, kPython, must, sizeof must);
      throw py::value_error(std::string(row.name[kPython]) + " must be " + must +
                            (got.size() <= 40 ? ", got " + got : std::string()));
    }
    if (const RansacOption* c = conflict(o)) {
      char message[160];
      conflictMessage(*c, kPython, "", message, sizeof message);
      throw py::value_error(message);
    }
  }
  return o;
}

// What the options are without a value: the threshold that of the call (None), the others
// the estimator's defaults.
py::arg_v optionArgument(const RansacOption& row) {
  const DorvakRansacOptions d;
  const py::arg name(row.name[kPython]);
  if (row.cameraReal) return name = py::none();
  switch (row.kind) {
    case OptionKind::Number: return name = py::float_(d.*row.real);
    case OptionKind::Count: return name = py::int_(d.*row.count);
    case OptionKind::Seed: return name = py::int_(d.*row.seed);
    case OptionKind::Choice: return name = py::str(choiceName(row, kPython, row.get(d)));
    default: return name = py::none();
  }
}

// The estimate with its arrays in NumPy's layout; pose is what dorvak.project hands back.
struct RobustPose {
  DorvakPose pose;
  py::ssize_t n = 0;
  std::string reason;
};

py::array_t<double> vector3(const double (&a)[3]) {
  py::array_t<double> r(3);
  std::memcpy(r.mutable_data(), a, sizeof a);
  return r;
}

// Ctrl-C during a call: the estimator asks this between its samples (the call runs without the
// GIL otherwise); a pending KeyboardInterrupt stops it and is raised once the call returns.
bool pythonSignalled(void*) {
  py::gil_scoped_acquire acquire;
  return PyErr_CheckSignals() != 0;
}

RobustPose ransac(const py::object& Xin, const py::object& uin, const py::object& r0in,
                  const py::object& threshold, const py::object& confidence,
                  const py::object& maxIterations, const py::object& model,
                  const py::object& preRotation, const py::object& seed,
                  const py::object& sampler, const py::object& angularVelocity,
                  const py::object& angularVelocityUncertainty, const py::object& matchScores,
                  const py::object& omegaMax, const py::object& maxSeconds,
                  const py::object& minInliers, const py::object& cameraIn) {
  const bool withCamera = !cameraIn.is_none();
  const std::vector<double> X = readPoints(Xin, "X", -1, 3, "3D point");
  const std::vector<double> u =
      readPoints(uin, withCamera ? "pixels" : "u", -1, 2, "image point");
  if (withCamera && !r0in.is_none())
    throw py::value_error("r0 is the camera's with camera= (dorvak.Camera(..., r0=...))");
  const double r0 = r0in.is_none() ? 0.0 : r0in.cast<double>();
  const py::ssize_t n = static_cast<py::ssize_t>(X.size() / 3);
  if (static_cast<py::ssize_t>(u.size() / 2) != n)
    throw py::value_error("X and u must have the same number of rows, got " + std::to_string(n) +
                          " and " + std::to_string(u.size() / 2));
  if (n > std::numeric_limits<int>::max() / 3) throw py::value_error("too many points");
  OptionStorage storage;
  DorvakRansacOptions o =
      readOptions({threshold, confidence, maxIterations, model, preRotation, seed, sampler,
                   angularVelocity, angularVelocityUncertainty, matchScores, omegaMax,
                   maxSeconds, minInliers},
                  storage);
  for (int k = 0; k < kRansacOptionCount; ++k) {
    const RansacOption& row = kRansacOptions[k];
    const std::size_t given = storage[k].size();
    if (row.kind == OptionKind::PerPoint && o.*row.values && static_cast<py::ssize_t>(given) != n)
      throw py::value_error(std::string(row.name[kPython]) + " must have one " + row.each +
                            " per point, got " + std::to_string(given) + " for " +
                            std::to_string(n));
    if (!withinPoints(row, o, n)) {
      char must[128];
      mustText(row, kPython, must, sizeof must);
      throw py::value_error(std::string(row.name[kPython]) + " must be " + must + ", got " +
                            std::to_string(o.*row.count) + " for " + std::to_string(n) +
                            " points");
    }
  }
  o.interrupt = pythonSignalled;
  thresholdInCallUnits(o, withCamera, !threshold.is_none());
  RobustPose r;
  r.n = n;
  {
    py::gil_scoped_release release;
    r.pose = withCamera ? dorvakRansac(X.data(), u.data(), static_cast<int>(n),
                                       cameraIn.cast<const Camera&>().camera, o)
                        : dorvakRansac(X.data(), u.data(), static_cast<int>(n), r0, o);
  }
  if (r.pose.status == DorvakStatus::Interrupted) throw py::error_already_set();
  r.reason = reasonOf(r.pose.status, n, o.minInliers);
  if (r.pose.status == DorvakStatus::TimeLimit && !r.pose.inliers.empty())
    r.reason = "the time limit ran out; the pose is the best one found so far";
  return r;
}

py::array_t<double> project(const py::object& Xin, const RobustPose& p, const py::object& r0,
                            const py::object& cameraIn) {
  const std::vector<double> X = readPoints(Xin, "X", -1, 3, "3D point");
  const py::ssize_t n = static_cast<py::ssize_t>(X.size() / 3);
  // The pose's own reference line and camera, unless the call names others.
  DorvakPose pose = p.pose;
  if (!cameraIn.is_none()) {
    if (!r0.is_none())
      throw py::value_error("r0 is the camera's with camera= (dorvak.Camera(..., r0=...))");
    pose.hasCamera = true;
    pose.camera = cameraIn.cast<const Camera&>().camera;
    pose.camera.r0 = referenceLine(pose.camera);
  } else if (!r0.is_none()) {
    if (pose.hasCamera)
      throw py::value_error("the pose has a camera: its reference line is camera.r0");
    pose.r0 = r0.cast<double>();
  }
  py::array_t<double> out({n, py::ssize_t(2)});
  double* u = out.mutable_data();
  {
    py::gil_scoped_release release;
    for (py::ssize_t k = 0; k < n; ++k)
      if (!dorvakProject(pose, &X[3 * k], u + 2 * k))
        u[2 * k] = u[2 * k + 1] = std::numeric_limits<double>::quiet_NaN();
  }
  return out;
}

// The signature of ransac in the docstring: every option of the table as its keyword, type and
// default.
std::string ransacSignature() {
  std::string s = "ransac(X: ArrayLike, u: ArrayLike, r0: float | None = None";
  for (const RansacOption& row : kRansacOptions) {
    const py::object value = optionArgument(row).value;
    const char* type = row.cameraReal ? "float | None"
                       : row.kind == OptionKind::Number ? "float"
                       : row.kind == OptionKind::Count || row.kind == OptionKind::Seed ? "int"
                       : row.kind == OptionKind::Choice ? "str"
                                                        : "ArrayLike | None";
    const std::string shown = row.kind == OptionKind::Choice
                                  ? "\"" + value.cast<std::string>() + "\""
                                  : py::repr(value).cast<std::string>();
    s += std::string(", ") + row.name[kPython] + ": " + type + " = " + shown;
  }
  return s + ", camera: Camera | None = None) -> Pose";
}

// ransac's keywords and defaults are the table's, in its order (the function's parameters).
template <std::size_t... K>
void defineRansac(py::module_& m, std::index_sequence<K...>) {
  static const std::string doc = ransacSignature() + R"(

The pose of a rolling-shutter image from many correspondences, some of them wrong.

X: (N, 3) array, one 3D point per row; u: (N, 2), their calibrated image points, or their
  pixels (x, y) with camera.
r0: the first image coordinate at which the pose is taken (calibrated call; None: 0).
threshold: inlier threshold on the reprojection error, calibrated units (None: 4e-3), or
  pixels with camera (None: 4).
confidence: probability of having drawn one sample of inliers when sampling stops (1:
  max_iterations samples).
max_iterations: samples at most.
model: of the refinement; with s = u1 - r0, a point seen at u1 is x(s) =
  'centred'     exp(s[w]x) (R X + C + s t)   (the camera turns about its centre)
  'exact'       exp(s[w]x) R X + C + s t
  'linearised'  (I + s[w]x) R X + C + s t
pre_rotation: (3, 3) world-to-camera rotation for every six-point sample; None: each
  sample is pre-rotated by its own global-shutter pose.
seed: the same seed gives the same result.
sampler: 'auto' (the estimator's choice: 'band', with or without angular_velocity),
  'band' (three points of nearby rows as one global-shutter camera, their rays derotated
  by angular_velocity when it is given, grown over the image) or 'six_point' (six points
  through solve).
angular_velocity: (3,) the camera's w when known (a gyroscope), radians per unit of u1
  (with camera: per line, as pose.w); not with sampler 'six_point'.
angular_velocity_uncertainty: the uncertainty of angular_velocity, same unit.
match_scores: (N,) a score per correspondence, higher is better: samples are drawn from
  the best first.
omega_max: a bound on |w| by which the band sampler widens its threshold, radians per unit
  of u1 (with camera too: per focal length of lines).
max_seconds: time budget (0: none); when it runs out pose.status is 'time limit reached'
  and the pose, not ok, is the best one so far, if any.
min_inliers: the inliers a pose needs, from 12 to N (just 12 for fewer points).
camera: a dorvak.Camera: u are then pixels, each point's time its observed line; the pose
  is at camera.r0 with w (radians) and t per line, and knows its camera (pose.camera).
  Pixels whose undistortion does not converge are left out (pose.left_out).

Random minimal samples, MSAC scoring, local optimisation and a least-squares refinement
on the inliers. pose.ok is False when there is none, with pose.status and pose.reason
saying why: fewer than 6 points or non-finite values ('invalid input'), points on one
line ('degenerate points'), no pose with min_inliers inliers ('too few inliers'), a
threshold not below the RMS distance of the image points from their mean ('invalid
options'), the time budget ('time limit reached').
Ctrl-C stops a call (KeyboardInterrupt). Raises ValueError for a wrong shape and for an
invalid option, naming it, TypeError for a non-real dtype.)";
  // The options are taken as Python objects, so that their errors name them.
  m.def("ransac", &ransac, py::arg("X"), py::arg("u"), py::arg("r0") = py::none(),
        optionArgument(kRansacOptions[K])..., py::arg("camera") = py::none(), doc.c_str());
}

}  // namespace

PYBIND11_MODULE(_dorvak, m) {
  m.doc() = "Absolute pose of a rolling-shutter camera from six 2D-3D correspondences.";
  m.attr("__version__") = DORVAK_VERSION;

  py::class_<Candidates>(m, "Candidates",
                         "Every real solution of one problem. Row k of v, w, t and C is "
                         "candidate k; len() is the number of candidates.")
      .def_readonly("v", &Candidates::v,
                    "(N, 3) float64: linearised rotation (X is turned by I + [v]x)")
      .def_readonly("w", &Candidates::w, "(N, 3) float64: angular velocity")
      .def_readonly("t", &Candidates::t, "(N, 3) float64: rate of the translation along u1")
      .def_readonly("C", &Candidates::C, "(N, 3) float64: translation")
      .def_property_readonly("status",
                             [](const Candidates& c) { return dorvakStatusText(c.status); },
                             "str: 'ok', or why there is no candidate ('invalid input', "
                             "'degenerate points', 'no real solution')")
      .def_readonly("reason", &Candidates::reason, "str: why there is no candidate; '' when ok")
      .def("__len__", [](const Candidates& c) { return c.n; })
      .def("__repr__", [](const Candidates& c) {
        return "<dorvak.Candidates: " + std::to_string(c.n) + " candidates>";
      });

  // The signature is written out: pybind11 would show the array arguments as "object".
  py::options options;
  options.disable_function_signatures();
  py::class_<Camera>(m, "Camera", R"(Camera(K: ArrayLike, dist: ArrayLike | None = None, readout: str = "rows", r0: float | None = None, reversed: bool = False, lines: int | None = None)

A real camera: intrinsics, lens distortion and the sensor's readout.

K: (3, 3) intrinsics as OpenCV writes them, [[fx, 0, cx], [0, fy, cy], [0, 0, 1]].
dist: OpenCV's distortion coefficients (k1, k2, p1, p2[, k3]) in any shape OpenCV returns,
  (5,), (1, 5), (4,), (1, 4); None: no distortion.
readout: "rows" (the line of a pixel is its image y: most CMOS sensors) or "columns" (x).
r0: the reference line, a pixel coordinate along the readout, at which poses are taken;
  None: cy for rows, cx for columns.
reversed: lines read bottom to top (rows) or right to left (columns).
lines: lines in the frame (image height for rows, width for columns), which bounds where a
  point can be recorded; None: 2 cy + 1 (rows) or 2 cx + 1 (columns).

A pixel's time is its observed (distorted) line's offset from r0, in lines; its ray is its
undistorted normalised point. Raises ValueError for a K that is not upper triangular with
zero skew, positive fx, fy and K[2, 2] = 1, for a non-finite entry, for distortion of another
length, an unknown readout or a non-finite r0.)")
      .def(py::init(&makeCamera), py::arg("K"), py::arg("dist") = py::none(),
           py::arg("readout") = "rows", py::arg("r0") = py::none(), py::arg("reversed") = false,
           py::arg("lines") = py::none())
      .def_property_readonly("K", [](const Camera& c) {
        py::array_t<double> K({3, 3});
        const double k[9] = {c.camera.fx, 0, c.camera.cx, 0, c.camera.fy, c.camera.cy, 0, 0, 1};
        std::memcpy(K.mutable_data(), k, sizeof k);
        return K;
      }, "(3, 3) float64: the intrinsics")
      .def_property_readonly("dist", [](const Camera& c) {
        py::array_t<double> d(5);
        const double k[5] = {c.camera.k1, c.camera.k2, c.camera.p1, c.camera.p2, c.camera.k3};
        std::memcpy(d.mutable_data(), k, sizeof k);
        return d;
      }, "(5,) float64: k1, k2, p1, p2, k3")
      .def_property_readonly("readout", [](const Camera& c) {
        return c.camera.readout == DorvakReadout::Rows ? "rows" : "columns";
      }, "str: 'rows' or 'columns'")
      .def_property_readonly("reversed", [](const Camera& c) { return c.camera.reversed; },
                             "bool: lines read towards lower coordinates")
      .def_property_readonly("r0", [](const Camera& c) { return referenceLine(c.camera); },
                             "float: the reference line, pixels")
      .def("__repr__", [](const Camera& c) {
        return "<dorvak.Camera: fx " + std::to_string(c.camera.fx) + ", fy " +
               std::to_string(c.camera.fy) + ", " +
               (c.camera.readout == DorvakReadout::Rows ? "rows" : "columns") + ", r0 " +
               std::to_string(referenceLine(c.camera)) + ">";
      });

  m.def("solve", &solve, py::arg("X"), py::arg("u"), py::arg("r0") = py::none(),
        py::arg("camera") = py::none(),
        R"(solve(X: ArrayLike, u: ArrayLike, r0: float | None = None, camera: Camera | None = None) -> Candidates

Every real pose that maps six 3D points exactly onto their image points.

X: (6, 3) array, one 3D point per row.
u: (6, 2) array, the calibrated image point (u1, u2) of each 3D point; with camera, their
  pixels (x, y).
r0: the first image coordinate at which the pose (v, C) is taken (calibrated call only).
camera: a dorvak.Camera; the pose is then taken at camera.r0, w (radians) and t per line.

Any real dtype and memory order is accepted; values are converted to float64.
A point X seen at u1 (s = u1 - r0) is moved to (I + s[w]x)(I + [v]x) X + C + s t,
which is parallel to (u1, u2, 1); with a camera, s is the pixel's line time and the ray its
undistorted normalised point. v is the linearised rotation (X is turned by I + [v]x, no
rotation matrix). Returns a Candidates object, unranked; when it is empty, status and reason
say why (non-finite values, degenerate points, no real solution; with a camera also a pixel
whose undistortion does not converge).
Raises ValueError for a wrong shape, r0 with camera, and TypeError for a non-real dtype or
neither r0 nor camera.)");

  py::class_<RobustPose>(m, "Pose", "The pose of one rolling-shutter image, from dorvak.ransac.")
      .def_property_readonly("ok", [](const RobustPose& p) { return p.pose.ok; },
                             "bool: whether a pose was found (else the arrays and rms are NaN)")
      .def_property_readonly("status",
                             [](const RobustPose& p) { return dorvakStatusText(p.pose.status); },
                             "str: 'ok', or why there is no pose ('invalid input', 'degenerate "
                             "points', 'too few inliers'), as MATLAB's info.status")
      .def_readonly("reason", &RobustPose::reason, "str: why there is no pose; '' when ok")
      .def_property_readonly("model", [](const RobustPose& p) { return modelName(p.pose.model); },
                             "str: 'centred', 'exact' or 'linearised'")
      .def_property_readonly("R", [](const RobustPose& p) {
        py::array_t<double> R({3, 3});
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) R.mutable_at(i, j) = p.pose.R[i + 3 * j];
        return R;
      }, "(3, 3) float64: rotation world to camera at row r0")
      .def_property_readonly("C", [](const RobustPose& p) { return vector3(p.pose.C); },
                             "(3,) float64: translation at row r0; the centre is -R.T @ C")
      .def_property_readonly("t", [](const RobustPose& p) { return vector3(p.pose.t); },
                             "(3,) float64: rate of the translation along u1")
      .def_property_readonly("w", [](const RobustPose& p) { return vector3(p.pose.w); },
                             "(3,) float64: angular velocity, radians per unit of u1 (per "
                             "line with a camera)")
      .def_property_readonly("inliers", [](const RobustPose& p) {
        py::array_t<bool> in(p.n);
        std::fill_n(in.mutable_data(), p.n, false);
        for (int k : p.pose.inliers) in.mutable_at(k) = true;
        return in;
      }, "(N,) bool: the correspondences the pose explains")
      .def_property_readonly("iterations", [](const RobustPose& p) { return p.pose.iterations; },
                             "int: samples drawn")
      .def_property_readonly("solver_calls", [](const RobustPose& p) { return p.pose.solverCalls; },
                             "int: minimal solves")
      .def_property_readonly("rms", [](const RobustPose& p) { return p.pose.rms; },
                             "float: RMS reprojection error of the inliers, calibrated units "
                             "or pixels with a camera")
      .def_property_readonly("r0", [](const RobustPose& p) { return p.pose.r0; },
                             "float: the reference line of R and C (u1, or pixels with a camera)")
      .def_property_readonly("camera", [](const RobustPose& p) -> py::object {
        if (!p.pose.hasCamera) return py::none();
        return py::cast(Camera{p.pose.camera});
      }, "Camera or None: the camera of the pixels the pose was estimated from")
      .def_property_readonly("left_out", [](const RobustPose& p) { return p.pose.leftOut; },
                             "int: pixels left out, their undistortion not converging")
      .def("__repr__", [](const RobustPose& p) {
        return std::string("<dorvak.Pose: ") + dorvakStatusText(p.pose.status) + ", " +
               std::to_string(p.pose.inliers.size()) + " of " + std::to_string(p.n) + " inliers>";
      });

  defineRansac(m, std::make_index_sequence<kRansacOptionCount>());


  m.def("project", &project, py::arg("X"), py::arg("pose"), py::arg("r0") = py::none(),
        py::arg("camera") = py::none(),
        R"(project(X: ArrayLike, pose: Pose, r0: float | None = None, camera: Camera | None = None) -> ndarray

The image points (N, 2) of the 3D points X (N, 3) under pose, in its model: with a camera
(the pose's own, or camera=) the pixels at which the sensor records them, else calibrated
points at r0 (None: the pose's). A row is NaN where the point has no projection (behind the
camera, recorded outside the frame's lines, no convergence).)");
}
