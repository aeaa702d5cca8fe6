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
};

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

py::array_t<double> rows(const double (&a)[60], int n) {
  py::array_t<double> r({py::ssize_t(n), py::ssize_t(3)});
  std::memcpy(r.mutable_data(), a, sizeof(double) * 3 * n);
  return r;
}

Candidates solve(const py::object& Xin, const py::object& uin, double r0) {
  const std::vector<double> Xv = readPoints(Xin, "X", 6, 3, "3D point");
  const std::vector<double> uv = readPoints(uin, "u", 6, 2, "image point");
  const double* X = Xv.data();
  const double* u = uv.data();

  double C[60], t[60], v[60], w[60];
  int n;
  {
    py::gil_scoped_release release;
    n = dorvak<double>(X, u, r0, C, t, v, w);
  }
  // The arrays hold 20 candidates; a count beyond that would be read past their end.
  if (n < 0 || n > 20) throw std::runtime_error("dorvak returned an invalid count");

  Candidates c;
  c.v = rows(v, n);
  c.w = rows(w, n);
  c.t = rows(t, n);
  c.C = rows(C, n);
  c.n = n;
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

DorvakMotion modelOf(const std::string& name) {
  if (name == "centred") return DorvakMotion::CameraCentred;
  if (name == "exact") return DorvakMotion::Exact;
  if (name == "linearised") return DorvakMotion::Linearised;
  throw py::value_error("model must be 'centred', 'exact' or 'linearised', got '" + name + "'");
}

// The estimate with its arrays in NumPy's layout; pose is what dorvak.project hands back.
struct RobustPose {
  DorvakPose pose;
  py::ssize_t n = 0;
};

py::array_t<double> vector3(const double (&a)[3]) {
  py::array_t<double> r(3);
  std::memcpy(r.mutable_data(), a, sizeof a);
  return r;
}

DorvakSampler samplerOf(const std::string& name) {
  if (name == "auto") return DorvakSampler::Auto;
  if (name == "band") return DorvakSampler::Band;
  if (name == "six_point") return DorvakSampler::SixPoint;
  throw py::value_error("sampler must be 'auto', 'band' or 'six_point', got '" + name + "'");
}

// A real scalar option that must lie in its range; the message names the option.
void requireFinite(double value, bool inRange, const char* name, const char* range) {
  if (!std::isfinite(value) || !inRange)
    throw py::value_error(std::string(name) + " must be " + range + ", got " +
                          py::str(py::float_(value)).cast<std::string>());
}

// Ctrl-C during a call: the estimator asks this between its samples (without the GIL held
// otherwise); a pending KeyboardInterrupt stops it and is raised once the call returns.
bool pythonSignalled(void*) {
  py::gil_scoped_acquire acquire;
  return PyErr_CheckSignals() != 0;
}

RobustPose ransac(const py::object& Xin, const py::object& uin, double r0, double threshold,
                  double confidence, int maxIterations, const std::string& model,
                  const py::object& preRotation, std::uint64_t seed, const std::string& sampler,
                  const py::object& angularVelocity, double angularVelocityUncertainty,
                  const py::object& matchScores, double omegaMax, double maxSeconds) {
  const std::vector<double> X = readPoints(Xin, "X", -1, 3, "3D point");
  const std::vector<double> u = readPoints(uin, "u", -1, 2, "image point");
  const py::ssize_t n = static_cast<py::ssize_t>(X.size() / 3);
  if (static_cast<py::ssize_t>(u.size() / 2) != n)
    throw py::value_error("X and u must have the same number of rows, got " + std::to_string(n) +
                          " and " + std::to_string(u.size() / 2));
  if (n > std::numeric_limits<int>::max() / 3) throw py::value_error("too many points");
  DorvakRansacOptions o;
  o.threshold = threshold;
  o.confidence = confidence;
  o.maxIterations = maxIterations;
  o.model = modelOf(model);
  o.seed = seed;
  o.sampler = samplerOf(sampler);
  requireFinite(omegaMax, omegaMax > 0, "omega_max", "positive and finite");
  o.omegaMax = omegaMax;
  requireFinite(maxSeconds, maxSeconds >= 0, "max_seconds", "finite and >= 0 (0: no limit)");
  o.maxSeconds = maxSeconds;
  requireFinite(angularVelocityUncertainty, angularVelocityUncertainty >= 0,
                "angular_velocity_uncertainty", "finite and >= 0");
  o.angularVelocityUncertainty = angularVelocityUncertainty;
  double R[9];
  if (!preRotation.is_none()) {
    const std::vector<double> rows = readPoints(preRotation, "pre_rotation", 3, 3, "row");
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) R[i + 3 * j] = rows[3 * i + j];
    o.preRotation = R;
  }
  std::vector<double> w, scores;
  if (!angularVelocity.is_none()) {
    w = readPoints(py::module_::import("numpy").attr("reshape")(angularVelocity,
                                                                py::make_tuple(1, -1)),
                   "angular_velocity", 1, 3, "vector");
    for (double x : w)
      if (!std::isfinite(x)) throw py::value_error("angular_velocity must be finite");
    if (o.sampler == DorvakSampler::SixPoint)
      throw py::value_error("angular_velocity needs sampler 'auto' or 'band'");
    o.angularVelocity = w.data();
  }
  if (!matchScores.is_none()) {
    scores = readPoints(py::module_::import("numpy").attr("reshape")(matchScores,
                                                                     py::make_tuple(-1, 1)),
                        "match_scores", -1, 1, "score");
    if (static_cast<py::ssize_t>(scores.size()) != n)
      throw py::value_error("match_scores must have one score per point, got " +
                            std::to_string(scores.size()) + " for " + std::to_string(n));
    for (double x : scores)
      if (!std::isfinite(x)) throw py::value_error("match_scores must be finite");
    o.matchScores = scores.data();
  }
  o.interrupt = pythonSignalled;
  RobustPose r;
  r.n = n;
  {
    py::gil_scoped_release release;
    r.pose = dorvakRansac(X.data(), u.data(), static_cast<int>(n), r0, o);
  }
  if (r.pose.status == DorvakStatus::Interrupted) throw py::error_already_set();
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
      .def_readonly("v", &Candidates::v, "(N, 3) float64: rotation")
      .def_readonly("w", &Candidates::w, "(N, 3) float64: angular velocity")
      .def_readonly("t", &Candidates::t, "(N, 3) float64: rate of the translation along u1")
      .def_readonly("C", &Candidates::C, "(N, 3) float64: translation")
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
which is parallel to (u1, u2, 1). Returns a Candidates object, unranked.
Raises ValueError for a wrong shape and TypeError for a non-real dtype.)");

  py::class_<RobustPose>(m, "Pose", "The pose of one rolling-shutter image, from dorvak.ransac.")
      .def_property_readonly("ok", [](const RobustPose& p) { return p.pose.ok; },
                             "bool: whether a pose was found (else the arrays are NaN)")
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
        return std::string("<dorvak.Pose: ") + (p.pose.ok ? "ok" : "no pose") + ", " +
               std::to_string(p.pose.inliers.size()) + " of " + std::to_string(p.n) + " inliers>";
      });

  m.def("ransac", &ransac, py::arg("X"), py::arg("u"), py::arg("r0") = 0.0,
        py::arg("threshold") = 4e-3, py::arg("confidence") = 0.99,
        py::arg("max_iterations") = 1000, py::arg("model") = "centred",
        py::arg("pre_rotation") = py::none(), py::arg("seed") = 0, py::arg("sampler") = "auto",
        py::arg("angular_velocity") = py::none(), py::arg("angular_velocity_uncertainty") = 0.0,
        py::arg("match_scores") = py::none(), py::arg("omega_max") = 1.1,
        py::arg("max_seconds") = 0.0,
        R"(ransac(X: ArrayLike, u: ArrayLike, r0: float = 0.0, threshold: float = 4e-3, confidence: float = 0.99, max_iterations: int = 1000, model: str = "centred", pre_rotation: ArrayLike | None = None, seed: int = 0, sampler: str = "auto", angular_velocity: ArrayLike | None = None, angular_velocity_uncertainty: float = 0.0, match_scores: ArrayLike | None = None, omega_max: float = 1.1, max_seconds: float = 0.0) -> Pose

The pose of a rolling-shutter image from many correspondences, some of them wrong.

X: (N, 3) array, one 3D point per row; u: (N, 2), their calibrated image points.
r0: the first image coordinate at which the pose is taken.
threshold: inlier threshold on the reprojection error, calibrated units.
model: of the refinement; with s = u1 - r0, a point seen at u1 is x(s) =
  'centred'     exp(s[w]x) (R X + C + s t)   (the camera turns about its centre)
  'exact'       exp(s[w]x) R X + C + s t
  'linearised'  (I + s[w]x) R X + C + s t
pre_rotation: (3, 3) world-to-camera rotation for every six-point sample; None: each
  sample is pre-rotated by its own global-shutter pose.
seed: the same seed gives the same result.
sampler: 'auto' ('band', or with angular_velocity three points anywhere, derotated),
  'band' (three points of nearby rows as one global-shutter camera, grown over the
  image) or 'six_point' (six points through solve).
angular_velocity: (3,) the camera's w when known (a gyroscope), radians per unit of u1;
  angular_velocity_uncertainty its uncertainty (same unit).
match_scores: (N,) a score per correspondence, higher is better: samples are drawn from
  the best first.
omega_max: a bound on |w| by which the band sampler widens its threshold.
max_seconds: time budget (0: none); when it runs out the pose is not ok and holds the
  best pose so far, if any.

Random minimal samples, MSAC scoring, local optimisation and a least-squares refinement
on the inliers. pose.ok is False when there is none (fewer than 12 points or inliers,
non-finite values, invalid options, degenerate points, time out). Ctrl-C stops a call
(KeyboardInterrupt). Raises ValueError for a wrong shape, option name or value, TypeError
for a non-real dtype.)");

  m.def("project", &project, py::arg("X"), py::arg("pose"), py::arg("r0") = 0.0,
        R"(project(X: ArrayLike, pose: Pose, r0: float = 0.0) -> ndarray

The image points (N, 2) of the 3D points X (N, 3) under pose, in its model; a row is NaN
where the point has no projection (behind the camera, no convergence).)");
}
