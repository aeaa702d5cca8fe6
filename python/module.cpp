// The extension dorvak._dorvak: NumPy arrays in, NumPy arrays out, one point per row.
//
// A (6, 3) C-ordered array of float64 holds its points one after another, which is exactly
// the 3x6 column-major layout of the C++ entry; likewise (6, 2) for u and (N, 3) for each
// output. So the wrapper converts and copies, and never reorders.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <string>

#include "pose/dorvak.h"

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

// Checks one (6, cols) argument and copies it as float64, point after point, into out.
// The copy is taken with the GIL held, so no other thread can change it during the solve.
void readPoints(const py::handle& obj, const char* name, py::ssize_t cols, const char* what,
                double* out) {
  const py::array a = py::module_::import("numpy").attr("asarray")(obj);
  const char kind = a.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u')
    throw py::type_error(std::string(name) + " must hold real numbers, got dtype " +
                         py::str(a.dtype()).cast<std::string>());
  if (a.ndim() != 2 || a.shape(0) != 6 || a.shape(1) != cols) {
    const std::string expected = "(6, " + std::to_string(cols) + ")";
    std::string msg = std::string(name) + " must have shape " + expected + ", one " + what +
                      " per row, got shape " + shapeText(a);
    if (a.ndim() == 2 && a.shape(0) == cols && a.shape(1) == 6)
      msg += "; points are in columns, pass " + std::string(name) + ".T";
    throw py::value_error(msg);
  }
  const auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!d) throw py::error_already_set();
  std::memcpy(out, d.data(), sizeof(double) * 6 * cols);
}

py::array_t<double> rows(const double (&a)[60], int n) {
  py::array_t<double> r({py::ssize_t(n), py::ssize_t(3)});
  std::memcpy(r.mutable_data(), a, sizeof(double) * 3 * n);
  return r;
}

Candidates solve(const py::object& Xin, const py::object& uin, double r0) {
  double X[18], u[12];
  readPoints(Xin, "X", 3, "3D point", X);
  readPoints(uin, "u", 2, "image point", u);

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
}
