// The extension dorvak._dorvak: NumPy arrays in, NumPy arrays out, one point per row.
//
// A (6, 3) C-ordered array of float64 holds its points one after another, which is exactly
// the 3x6 column-major layout of the C++ entry; likewise (6, 2) for u and (N, 3) for each
// output. So the wrapper converts and copies, and never reorders.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pose/dorvak.h"
#include "robust/dorvak_ransac.h"

namespace py = pybind11;

namespace {

struct Candidates {
  py::array_t<double> v, w, t, C;
  py::ssize_t n = 0;
  DorvakStatus status = DorvakStatus::Ok;
  std::string reason;
};

// Why a valid call found no result, a sentence for each status (pose.reason); the short
// text (pose.status) is dorvakStatusText's, the same as MATLAB's info.status.
std::string reasonOf(DorvakStatus status, py::ssize_t n) {
  switch (status) {
    case DorvakStatus::Ok: return "";
    case DorvakStatus::InvalidInput:
      return n < 6 ? "at least 6 points are needed, got " + std::to_string(n)
                   : "X, u and r0 must be finite";
    case DorvakStatus::InvalidOptions: return "an option is out of its range";
    case DorvakStatus::DegeneratePoints:
      return "the points determine no pose (equal or collinear points, or a repeated "
             "correspondence)";
    case DorvakStatus::NoRealRoot: return "the six correspondences have no real solution";
    case DorvakStatus::TooFewInliers: return "no pose explains at least 12 of the points";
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

Candidates solve(const py::object& Xin, const py::object& uin, double r0) {
  const std::vector<double> X = readPoints(Xin, "X", 6, 3, "3D point");
  const std::vector<double> u = readPoints(uin, "u", 6, 2, "image point");
  DorvakCandidates found;
  {
    py::gil_scoped_release release;
    found = dorvakSolve(X.data(), u.data(), r0);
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

const char* modelName(DorvakMotion m) {
  switch (m) {
    case DorvakMotion::Linearised: return "linearised";
    case DorvakMotion::Exact: return "exact";
    case DorvakMotion::CameraCentred: break;
  }
  return "centred";
}

// The readers of the options: each converts a Python value of its option's type into options
// and returns false for a value of another type or form. The ranges are the estimator's
// (dorvakInvalidOption); a reader checks what that cannot see, such as a threshold that is not
// finite. `storage` keeps what options points to.
struct OptionStorage {
  double preRotation[9];
};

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

bool readThreshold(const py::handle& v, DorvakRansacOptions& o, OptionStorage&) {
  return realNumber(v, o.threshold) && std::isfinite(o.threshold);
}

bool readConfidence(const py::handle& v, DorvakRansacOptions& o, OptionStorage&) {
  return realNumber(v, o.confidence);
}

bool readMaxIterations(const py::handle& v, DorvakRansacOptions& o, OptionStorage&) {
  unsigned long long n = 0;
  if (!wholeNumber(v, std::numeric_limits<int>::max(), n)) return false;
  o.maxIterations = static_cast<int>(n);
  return true;
}

bool readModel(const py::handle& v, DorvakRansacOptions& o, OptionStorage&) {
  if (!py::isinstance<py::str>(v)) return false;
  const std::string name = v.cast<std::string>();
  for (DorvakMotion m :
       {DorvakMotion::CameraCentred, DorvakMotion::Exact, DorvakMotion::Linearised})
    if (name == modelName(m)) {
      o.model = m;
      return true;
    }
  return false;
}

bool readPreRotation(const py::handle& v, DorvakRansacOptions& o, OptionStorage& storage) {
  if (v.is_none()) {
    o.preRotation = nullptr;
    return true;
  }
  // Its shape and dtype are checked like those of X and u, with their errors.
  const std::vector<double> rows = readPoints(v, "pre_rotation", 3, 3, "row");
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) storage.preRotation[i + 3 * j] = rows[3 * i + j];
  o.preRotation = storage.preRotation;
  return true;
}

bool readSeed(const py::handle& v, DorvakRansacOptions& o, OptionStorage&) {
  unsigned long long seed = 0;
  if (!wholeNumber(v, std::numeric_limits<std::uint64_t>::max(), seed)) return false;
  o.seed = seed;
  return true;
}

// Every option of ransac: its keyword, its field in DorvakRansacOptions (the name
// dorvakInvalidOption gives), what its value must be (the words of the MEX gateway's errors)
// and its reader. A new option is a row here and an argument of ransac.
const struct Option {
  const char* keyword;
  const char* field;
  const char* must;
  bool (*read)(const py::handle&, DorvakRansacOptions&, OptionStorage&);
} kOptions[] = {
    {"threshold", "threshold", "a positive real number", readThreshold},
    {"confidence", "confidence", "a real number from 0 to 1", readConfidence},
    {"max_iterations", "maxIterations", "a positive whole number up to 2^31 - 1",
     readMaxIterations},
    {"model", "model", "'centred', 'exact' or 'linearised'", readModel},
    {"pre_rotation", "preRotation", "a 3x3 rotation matrix or None", readPreRotation},
    {"seed", "seed", "a whole number from 0 to 2^64 - 1", readSeed},
};
constexpr std::size_t kOptionCount = sizeof kOptions / sizeof *kOptions;

// The options in the order of kOptions; raises ValueError naming the first invalid one.
DorvakRansacOptions readOptions(const py::handle (&values)[kOptionCount], OptionStorage& storage) {
  DorvakRansacOptions o;
  for (std::size_t k = 0; k < kOptionCount; ++k) {
    const Option& row = kOptions[k];
    // The options before this one are valid and those after it still at their defaults, so
    // an invalid one now is this one.
    if (!row.read(values[k], o, storage) || dorvakInvalidOption(o))
    {
      // The value itself where it is short, as an array's repr is not.
      const std::string got = py::repr(values[k]).cast<std::string>();
      throw py::value_error(std::string(row.keyword) + " must be " + row.must +
                            (got.size() <= 40 ? ", got " + got : std::string()));
    }
  }
  return o;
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

RobustPose ransac(const py::object& Xin, const py::object& uin, double r0,
                  const py::object& threshold, const py::object& confidence,
                  const py::object& maxIterations, const py::object& model,
                  const py::object& preRotation, const py::object& seed) {
  const std::vector<double> X = readPoints(Xin, "X", -1, 3, "3D point");
  const std::vector<double> u = readPoints(uin, "u", -1, 2, "image point");
  const py::ssize_t n = static_cast<py::ssize_t>(X.size() / 3);
  if (static_cast<py::ssize_t>(u.size() / 2) != n)
    throw py::value_error("X and u must have the same number of rows, got " + std::to_string(n) +
                          " and " + std::to_string(u.size() / 2));
  if (n > std::numeric_limits<int>::max() / 3) throw py::value_error("too many points");
  OptionStorage storage;
  const DorvakRansacOptions o =
      readOptions({threshold, confidence, maxIterations, model, preRotation, seed}, storage);
  RobustPose r;
  r.n = n;
  {
    py::gil_scoped_release release;
    r.pose = dorvakRansac(X.data(), u.data(), static_cast<int>(n), r0, o);
  }
  r.reason = reasonOf(r.pose.status, n);
  return r;
}

py::array_t<double> project(const py::object& Xin, const RobustPose& p, double r0) {
  const std::vector<double> X = readPoints(Xin, "X", -1, 3, "3D point");
  const py::ssize_t n = static_cast<py::ssize_t>(X.size() / 3);
  py::array_t<double> out({n, py::ssize_t(2)});
  double* u = out.mutable_data();
  {
    py::gil_scoped_release release;
    for (py::ssize_t k = 0; k < n; ++k)
      if (!dorvakProject(p.pose, r0, &X[3 * k], u + 2 * k))
        u[2 * k] = u[2 * k + 1] = std::numeric_limits<double>::quiet_NaN();
  }
  return out;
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
  m.def("solve", &solve, py::arg("X"), py::arg("u"), py::arg("r0"),
        R"(solve(X: ArrayLike, u: ArrayLike, r0: float) -> Candidates

Every real pose that maps six 3D points exactly onto their image points.

X: (6, 3) array, one 3D point per row.
u: (6, 2) array, the calibrated image point (u1, u2) of each 3D point.
r0: the first image coordinate at which the pose (v, C) is taken.

Any real dtype and memory order is accepted; values are converted to float64.
A point X seen at u1 (s = u1 - r0) is moved to (I + s[w]x)(I + [v]x) X + C + s t,
which is parallel to (u1, u2, 1); v is the linearised rotation (X is turned by I + [v]x,
no rotation matrix). Returns a Candidates object, unranked; when it is empty, status and
reason say why (non-finite values, degenerate points, no real solution).
Raises ValueError for a wrong shape and TypeError for a non-real dtype.)");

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
                             "(3,) float64: angular velocity")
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
                             "float: RMS reprojection error of the inliers, calibrated units")
      .def("__repr__", [](const RobustPose& p) {
        return std::string("<dorvak.Pose: ") + dorvakStatusText(p.pose.status) + ", " +
               std::to_string(p.pose.inliers.size()) + " of " + std::to_string(p.n) + " inliers>";
      });

  // The options are taken as Python objects, so that their errors name them (kOptions).
  const DorvakRansacOptions defaults;
  m.def("ransac", &ransac, py::arg("X"), py::arg("u"), py::arg("r0") = 0.0,
        py::arg("threshold") = py::float_(defaults.threshold),
        py::arg("confidence") = py::float_(defaults.confidence),
        py::arg("max_iterations") = py::int_(defaults.maxIterations),
        py::arg("model") = py::str(modelName(defaults.model)),
        py::arg("pre_rotation") = py::none(), py::arg("seed") = py::int_(defaults.seed),
        R"(ransac(X: ArrayLike, u: ArrayLike, r0: float = 0.0, threshold: float = 4e-3, confidence: float = 0.99, max_iterations: int = 1000, model: str = "centred", pre_rotation: ArrayLike | None = None, seed: int = 0) -> Pose

The pose of a rolling-shutter image from many correspondences, some of them wrong.

X: (N, 3) array, one 3D point per row; u: (N, 2), their calibrated image points.
r0: the first image coordinate at which the pose is taken.
threshold: inlier threshold on the reprojection error, calibrated units.
model: of the refinement; with s = u1 - r0, a point seen at u1 is x(s) =
  'centred'     exp(s[w]x) (R X + C + s t)   (the camera turns about its centre)
  'exact'       exp(s[w]x) R X + C + s t
  'linearised'  (I + s[w]x) R X + C + s t
pre_rotation: (3, 3) world-to-camera rotation for every sample; None: each sample is
  pre-rotated by its own global-shutter pose.
seed: the same seed gives the same result.

Random six-point samples through solve, MSAC scoring, local optimisation and a
least-squares refinement on the inliers. pose.ok is False when there is none, with
pose.status and pose.reason saying why: fewer than 6 points or non-finite values
('invalid input'), points on one line ('degenerate points'), fewer than 12 inliers ('too
few inliers'). Raises ValueError for a wrong shape and for an invalid option, naming it
(threshold: positive and finite; confidence: from 0 to 1; max_iterations: from 1 to 2^31 -
1; seed: from 0 to 2^64 - 1; pre_rotation: a rotation), TypeError for a non-real dtype.)");

  m.def("project", &project, py::arg("X"), py::arg("pose"), py::arg("r0") = 0.0,
        R"(project(X: ArrayLike, pose: Pose, r0: float = 0.0) -> ndarray

The image points (N, 2) of the 3D points X (N, 3) under pose, in its model; a row is NaN
where the point has no projection (behind the camera, no convergence).)");
}
