// The extension dorvak._dorvak: NumPy arrays in, NumPy arrays out, one point per row.
//
// A (6, 3) C-ordered array of float64 holds its points one after another, which is exactly
// the 3x6 column-major layout of the C++ entry; likewise (6, 2) for u and (N, 3) for each
// output. So the wrapper converts and copies, and never reorders.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dorvak/dorvak.h"
#include "dorvak/dorvak_ransac.h"
#include "pose/camera_model.h"
#include "robust/pose_reason.h"
#include "robust/ransac_options.h"

namespace py = pybind11;

namespace {

using namespace dorvak_internal;

// Three Python entries (solve, ransac, project) and three classes sit here over the C++ solvers. A
// call's arguments are matched to a parameter list by bindArguments, then checked and copied into
// C++ vectors while the GIL is held; the numeric work runs on those copies with the GIL released,
// and the results are copied into new NumPy arrays. The keywords, defaults, ranges and error texts
// of ransac come from the table kRansacOptions, so reading, documentation and error messages
// follow one source. The module initialiser must create optionError before a call can raise it.
// Pickled states are read back by position and validated, because getters later use the stored
// sizes and indices to fill arrays.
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
      // For n = 4 the text ends in "got 4". With six or more points the count cannot be the cause,
      // so the sentence turns to finiteness. solve passes 6 and therefore gets the second
      // sentence; with a camera it asks cameraInputReason instead.
      return n < 6 ? "at least 6 points are needed, got " + std::to_string(n)
                   : "X, u and r0 must be finite";
    case DorvakStatus::InvalidOptions:
      // The options alone are checked before the call; the estimator names a rule of the
      // data in pose.reason.
      return "the options are invalid for these data";
    case DorvakStatus::DegeneratePoints:
      return "the points determine no pose (equal or collinear points, or a repeated "
             "correspondence)";
    case DorvakStatus::NoRealRoot: return "the six correspondences have no real solution";
    case DorvakStatus::TooFewInliers:
      // minInliers has a default because solve has no such option; ransac passes the value the
      // call really used, so the sentence shows the caller's own limit.
      return "no pose explains at least " + std::to_string(minInliers) + " of the points";
    case DorvakStatus::TimeLimit: return "the time limit ran out before a pose was found";
    case DorvakStatus::Interrupted: return "the call was interrupted";
  }
  // Reached by a status value that no case names. Having no default in the switch lets a compiler
  // warn when an enumerator is added without a sentence, while this line still returns a text.
  return dorvakStatusText(status);
}

// Writes a shape as Python prints a tuple, so it can be compared with what a.shape shows. A
// one-dimensional array of 5 gives "(5,)" with the trailing comma, a 6 by 3 array "(6, 3)", and a
// scalar array "()".
std::string shapeText(const py::array& a) {
  std::string s = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) {
    if (i) s += ", ";
    s += std::to_string(a.shape(i));
  }
  return s + (a.ndim() == 1 ? ",)" : ")");
}

// dorvak.OptionError: an unknown keyword, or an option's value of the wrong type. A TypeError,
// as Python raises for both, and a ValueError, as dorvak raises for its other option errors.
PyObject* optionError = nullptr;

[[noreturn]] void raise(PyObject* type, const std::string& message) {
  // The error indicator has to be set before error_already_set is constructed, since that
  // constructor takes over the pending Python error. Both steps need the GIL, so this must not be
  // called inside a gil_scoped_release block.
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

// The type of h as Python names it ("str", "numpy.float64", "dorvak.Camera").
std::string typeName(const py::handle& h) {
  const std::string name = Py_TYPE(h.ptr())->tp_name;
  const std::string own = "dorvak._dorvak.";
  // The prefix is 15 characters long, so "dorvak._dorvak.Camera" becomes "dorvak." plus "Camera",
  // the name under which users import it. A name shorter than the prefix, such as "str", compares
  // unequal and is returned as it is.
  return name.compare(0, own.size(), own) == 0 ? "dorvak." + name.substr(own.size()) : name;
}

// obj as a NumPy array, with what NumPy objects to (a ragged list) under the argument's name.
py::array asArray(const py::handle& obj, const std::string& name) {
  try {
    return py::module_::import("numpy").attr("asarray")(obj);
  } catch (py::error_already_set& e) {
    // Just the two errors that describe bad data are reworded. Others, for example a MemoryError
    // or a KeyboardInterrupt raised during the conversion, go on unchanged so that their type is
    // kept.
    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    std::string why = py::str(e.value()).cast<std::string>();
    // NumPy's text can quote a lot, so the limit is 120: a longer reason keeps its first 117
    // characters and gets three dots.
    if (why.size() > 120) why = why.substr(0, 117) + "...";
    raise(PyExc_ValueError, name + " must be an array of real numbers (" + why + ")");
  }
}

// obj as an array of a real dtype (float, signed or unsigned integer); TypeError otherwise.
py::array realArray(const py::handle& obj, const std::string& name) {
  const py::array a = asArray(obj, name);
  // NumPy's one-letter kind puts all widths of a number type together, so float32 and float64 are
  // both 'f'. Booleans ('b'), complex ('c'), strings and object arrays fall through to the
  // TypeError. An empty list becomes a float64 array and passes, which is what lets dist=[] mean
  // no distortion.
  const char kind = a.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u')
    raise(PyExc_TypeError, name + " must hold real numbers, got dtype " +
                               py::str(a.dtype()).cast<std::string>());
  return a;
}

// a's values as float64, in C order.
std::vector<double> valuesOf(const py::array& a) {
  // c_style forces a contiguous row-by-row layout, so a transposed or strided view is rearranged
  // before its pointer is used as one range; forcecast lets float32 and integer input convert to
  // double.
  const auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!d) throw py::error_already_set();
  // The returned vector owns its memory. That is what allows callers to release the GIL afterwards
  // and still read the values, whatever happens to the NumPy array.
  return std::vector<double>(d.data(), d.data() + d.size());
}

// Checks one (rows, cols) argument (rows < 0: any number of points) and copies it as float64,
// point after point. With openCv also (rows, 1, cols) and (1, rows, cols), the shapes cv2
// gives points in, whose values are in the same order. The copy is taken with the GIL held,
// so no other thread can change it during the solve.
std::vector<double> readPoints(const py::handle& obj, const char* name, py::ssize_t rows,
                               py::ssize_t cols, const char* what, bool openCv = true) {
  // The dtype is checked before the shape, so an array wrong in both ways is reported as a
  // TypeError about its dtype.
  const py::array a = realArray(obj, name);
  const auto fits = [&](py::ssize_t r, py::ssize_t c) {
    return (rows < 0 || r == rows) && c == cols;
  };
  const bool plain = a.ndim() == 2 && fits(a.shape(0), a.shape(1));
  // The dimension of length 1 may be the second or the first, and the point count is taken from
  // the other one. With rows = 6 and cols = 2, both (6, 1, 2) and (1, 6, 2) pass, and (6, 2, 1)
  // does not because its last dimension must be cols.
  const bool cv = openCv && a.ndim() == 3 && a.shape(2) == cols &&
                  ((a.shape(1) == 1 && fits(a.shape(0), cols)) ||
                   (a.shape(0) == 1 && fits(a.shape(1), cols)));
  if (!plain && !cv) {
    const std::string n = rows >= 0 ? std::to_string(rows) : std::string("N");
    const std::string c = std::to_string(cols);
    std::string msg = std::string(name) + " must have shape (" + n + ", " + c + "), one " +
                      what + " per row" +
                      (openCv ? ", or (" + n + ", 1, " + c + ") or (1, " + n + ", " + c +
                                    ") as OpenCV has them"
                              : std::string()) +
                      ", got shape " + shapeText(a);
    // Recognises the transposed layout: X of shape (3, 6) where (6, 3) is needed, or (3, N) where
    // any count is accepted. A square (3, 3) is left out, since transposing it would not change
    // its shape.
    if (a.ndim() == 2 && a.shape(0) == cols && a.shape(1) != cols &&
        (rows < 0 || a.shape(1) == rows))
      msg += "; points are in columns, pass " + std::string(name) + ".T";
    throw py::value_error(msg);
  }
  return valuesOf(a);
}

// A real number: a Python or NumPy number but a bool (a flag is no number here).
bool realNumber(const py::handle& value, double& x) {
  // These are refused first because Python's float() would take them: True would become 1.0 and
  // "3" would become 3.0. NumPy's bool is tested separately since it is not a subclass of Python's
  // bool.
  if (py::isinstance<py::bool_>(value) || py::isinstance<py::str>(value) ||
      py::isinstance(value, py::module_::import("numpy").attr("bool_")))
    return false;
  try {
    // The conversion goes through Python's float protocol, so NumPy scalars work as well as int
    // and float. On failure x is left unassigned, so callers must look at the return value before
    // they read it.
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
    // Integers, NumPy's included, are taken through the index protocol and not through double. A
    // double holds 53 bits, so a large 64-bit seed would otherwise lose its last digits. A float
    // has no index and goes to the branch below.
    whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole) {
      // The failed index call leaves a Python error pending; it must be cleared before further
      // Python calls are made in realNumber.
      PyErr_Clear();
      double x;
      // 18446744073709551616 is 2^64, the first value the cast below cannot represent, and casting
      // it would be undefined. Writing the range test as a negation also refuses NaN. So 1000.0
      // passes, while 2.5, -1.0 and infinity do not.
      if (!realNumber(value, x) || !(x >= 0 && x < 18446744073709551616.0) || x != std::floor(x))
        return false;
      n = static_cast<unsigned long long>(x);
      return n <= most;
    }
    // The sign is asked of the Python integer, which has no size limit, before anything is
    // narrowed to 64 bits.
    if (whole.attr("__lt__")(0).cast<bool>()) return false;
    // An integer too large for 64 bits makes this cast throw, and the handlers turn that into a
    // plain false, just like a value above `most`.
    n = whole.cast<unsigned long long>();
  } catch (const py::error_already_set&) {
    return false;
  } catch (const py::cast_error&) {
    return false;
  }
  return n <= most;
}

// A real number argument (not an option of the table): TypeError naming it when it is none.
double realArgument(const py::handle& value, const char* name, const char* what) {
  // x needs no initial value: realNumber assigns it whenever it returns true, and raise does not
  // return otherwise. Finiteness is not checked here, so NaN and infinity reach the caller, which
  // decides about them.
  double x;
  if (!realNumber(value, x))
    raise(PyExc_TypeError, std::string(name) + " must be " + what + ", got " + typeName(value));
  return x;
}

// The parameters of an entry in order, each with its default (a null object: required).
struct Parameter {
  std::string name;
  py::object value;
};

std::string parameterList(const std::vector<Parameter>& params) {
  std::string s;
  // Four names give "X, u, r0 and camera": nothing before the first, a comma before those in
  // between, "and" before the last. With two names the comma case does not occur.
  for (std::size_t k = 0; k < params.size(); ++k)
    s += (k == 0 ? "" : k + 1 < params.size() ? ", " : " and ") + params[k].name;
  return s;
}

// Lower case without '_': maxIterations, MaxIterations and max_iterations are alike.
std::string folded(const std::string& name) {
  std::string s;
  // tolower is defined for unsigned char values and EOF, so a char that is negative, as in a
  // non-ASCII keyword, is converted first.
  for (char ch : name)
    if (ch != '_') s += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Keeps hints relevant to the function being called: a spelling of max_iterations is explained to
// a caller of ransac, but not to a caller of solve, which has no such keyword.
bool hasParameter(const std::vector<Parameter>& params, const std::string& name) {
  for (const Parameter& p : params)
    if (p.name == name) return true;
  return false;
}

// The keyword meant by an unknown one, in words; "" when none is recognised. MATLAB's and
// C++'s spellings are the options table's; OpenCV's the few of its solvePnPRansac and
// calibration that have a keyword here.
std::string keywordMeant(const std::string& key, const std::vector<Parameter>& params) {
  // Exact spellings from the table are tried before the looser comparison at the end, so the hint
  // can say whose spelling it is. A name that MATLAB and C++ share is reported as MATLAB's,
  // because that binding comes first in the inner loop.
  for (const RansacOption& row : kRansacOptions)
    for (Binding b : {kMatlab, kCpp})
      if (key == row.name[b] && hasParameter(params, row.name[kPython]))
        return std::string(b == kMatlab ? "MATLAB's" : "C++'s") + " spelling: in Python " +
               row.name[kPython];
  // One list serves all entries; the hasParameter test picks what applies. cameraMatrix leads to K
  // for Camera, reprojectionError to threshold for ransac, and neither gives a hint in solve.
  static const char* const openCv[][2] = {{"reprojectionError", "threshold"},
                                          {"iterationsCount", "max_iterations"},
                                          {"cameraMatrix", "K"},
                                          {"distCoeffs", "dist"},
                                          {"objectPoints", "X"},
                                          {"imagePoints", "u"}};
  for (const auto& alias : openCv)
    if (key == alias[0] && hasParameter(params, alias[1]))
      return std::string("OpenCV's name: here ") + alias[1];
  // The last resort ignores case and underscores: "Max_Iterations" and "max_iterations" both fold
  // to "maxiterations". It also catches a lower-case "x" given for X.
  for (const Parameter& p : params)
    if (folded(key) == folded(p.name)) return "did you mean " + p.name + "?";
  return "";
}

// The values of an entry's parameters from its positional and keyword arguments, the defaults
// where not given, by Python's rules; an unknown keyword raises OptionError naming it, the one
// meant and the valid ones. No error shows the arguments' values (arrays can be long).
std::vector<py::object> bindArguments(const char* function, const std::vector<Parameter>& params,
                                      const py::args& args, const py::kwargs& kwargs) {
  const std::string f = std::string(function) + "()";
  // Checked before the loop below, which writes values[k] for each positional argument and relies
  // on there being no more of them than parameters.
  if (args.size() > params.size())
    raise(PyExc_TypeError, f + " takes at most " + std::to_string(params.size()) +
                               " positional arguments, got " + std::to_string(args.size()));
  std::vector<py::object> values(params.size());
  // A separate flag is needed because a null object cannot tell an omitted argument from one that
  // was given: the first loop and the keyword loop mark what they fill, and the last loop defaults
  // the rest.
  std::vector<bool> given(params.size(), false);
  for (std::size_t k = 0; k < args.size(); ++k) {
    // Borrowing adds a reference, so the objects stay alive as long as the returned vector.
    // cameraArgument relies on this when it returns a pointer into one of them.
    values[k] = py::reinterpret_borrow<py::object>(args[k]);
    given[k] = true;
  }
  for (const auto& item : kwargs) {
    const std::string key = py::str(item.first).cast<std::string>();
    std::size_t k = 0;
    while (k < params.size() && params[k].name != key) ++k;
    if (k == params.size()) {
      // The keyword is the caller's text and may be of any length; above 40 characters it is cut
      // to 37 plus three dots.
      const std::string shown = key.size() <= 40 ? key : key.substr(0, 37) + "...";
      const std::string meant = keywordMeant(key, params);
      raise(optionError, f + " has no keyword '" + shown + "'" +
                             (meant.empty() ? "" : " (" + meant + ")") + "; its keywords are " +
                             parameterList(params));
    }
    // Happens when one parameter comes both by position and by name, as in solve(X, u, X=Y): the
    // positional loop has already marked it.
    if (given[k]) raise(PyExc_TypeError, f + " got multiple values for " + key);
    values[k] = py::reinterpret_borrow<py::object>(item.second);
    given[k] = true;
  }
  for (std::size_t k = 0; k < params.size(); ++k) {
    // An explicit None counts as given and is passed on as None. It therefore differs from
    // omitting an option whose default is a number: seed=None reaches readValue and is refused
    // there, while leaving seed out uses the table's default.
    if (given[k]) continue;
    // A null default marks a required parameter, so this test must come before the default is
    // used; the readers expect a real Python object.
    if (!params[k].value) raise(PyExc_TypeError, f + " needs " + params[k].name);
    values[k] = params[k].value;
  }
  return values;
}

// One field (v, w, C or t) of every candidate, one candidate per row.
py::array_t<double> rows(const std::vector<DorvakCandidate>& all,
                         const double (DorvakCandidate::*field)[3]) {
  // With no candidates the shape is (0, 3), so callers can loop over or index the result without a
  // special case.
  py::array_t<double> r({static_cast<py::ssize_t>(all.size()), py::ssize_t(3)});
  double* p = r.mutable_data();
  // copy_n returns the position after the last value written, so p moves on by three per candidate
  // and ends at 3 times the candidate count.
  for (const DorvakCandidate& c : all) p = std::copy_n(c.*field, 3, p);
  return r;
}

// A camera of dorvak.Camera: K and dist in the shapes OpenCV returns.
struct Camera {
  DorvakCamera camera;
};

// A camera argument (camera=): TypeError for anything but a dorvak.Camera.
const DorvakCamera* cameraArgument(const py::handle& obj) {
  // A null pointer stands for "no camera" in all callers, which then choose the calibrated form of
  // the call.
  if (obj.is_none()) return nullptr;
  if (!py::isinstance<Camera>(obj))
    raise(PyExc_TypeError, "camera must be a dorvak.Camera or None, got " + typeName(obj));
  // The pointer leads into the Python object, so it is valid while the caller holds a reference to
  // that object. solve and ransac copy the camera before they release the GIL.
  return &obj.cast<const Camera&>().camera;
}

// reversed: True or False (a NumPy bool, 0 or 1 too); None: False.
bool flagArgument(const py::handle& obj, const char* name) {
  if (obj.is_none()) return false;
  if (py::isinstance<py::bool_>(obj) ||
      py::isinstance(obj, py::module_::import("numpy").attr("bool_")))
    return obj.cast<bool>();
  unsigned long long n;
  // Whole numbers reach this after true booleans were handled, because wholeNumber refuses bool.
  // The index test keeps floats out: 1 is accepted, 1.0 ends in the TypeError below, and 2 ends in
  // the ValueError.
  if (PyIndex_Check(obj.ptr()) && wholeNumber(obj, 1, n)) return n == 1;
  if (PyIndex_Check(obj.ptr()))
    raise(PyExc_ValueError, std::string(name) + " must be True or False");
  raise(PyExc_TypeError, std::string(name) + " must be True or False, got " + typeName(obj));
}

// The order is a contract: makeCamera reads its arguments by these positions (0 is K, 6 is
// fisheye, 8 is line_time), and positional Python calls use the same order. A new parameter
// belongs at the end, with its index used there.
const std::vector<Parameter>& cameraParameters() {
  // Leaked: they hold Python objects, which must not be released after the interpreter.
  static const auto* params = new std::vector<Parameter>{
      {"K", py::object()}, {"dist", py::none()},         {"readout", py::str("rows")},
      {"r0", py::none()},  {"reversed", py::bool_(false)}, {"lines", py::none()},
      {"fisheye", py::bool_(false)}, {"image_size", py::none()}, {"line_time", py::none()}};
  return *params;
}

Camera makeCamera(const py::args& args, const py::kwargs& kwargs) {
  const std::vector<py::object> a = bindArguments("Camera", cameraParameters(), args, kwargs);
  const py::array K = realArray(a[0], "K");
  if (K.ndim() != 2 || K.shape(0) != 3 || K.shape(1) != 3)
    throw py::value_error("K must have shape (3, 3), got shape " + shapeText(K));
  const std::vector<double> k = valuesOf(K);
  // Read ahead of its position in the list because the accepted number of coefficients depends on
  // it.
  const bool fisheye = flagArgument(a[6], "fisheye");
  std::vector<double> dist;
  // None or no coefficients: no distortion.
  if (!a[1].is_none()) {
    const py::array d = realArray(a[1], "dist");
    // A row or a column of a two-dimensional array counts as a vector. A (2, 2) array is refused
    // although it has four elements, since its element count alone would pass the tests below.
    const bool vector = d.ndim() == 1 || (d.ndim() == 2 && (d.shape(0) == 1 || d.shape(1) == 1));
    const auto count = d.size();
    // The fisheye test comes first, so an empty or five-element dist with fisheye=True gets the
    // message about that model and not the list of standard lengths.
    if (fisheye && (!vector || count != 4))
      throw py::value_error("dist must hold the fisheye model's 4 coefficients (k1, k2, k3, k4) "
                            "as cv2.fisheye returns them, e.g. shape (4, 1) or (1, 4), got "
                            "shape " + shapeText(d));
    // Zero elements are allowed here and leave dist empty, the same as None. The sizes 4, 5, 8, 12
    // and 14 are the lengths OpenCV's standard model uses.
    if (!vector || (count != 0 && count != 4 && count != 5 && count != 8 && count != 12 &&
                    count != 14))
      throw py::value_error("dist must hold 4, 5, 8, 12 or 14 coefficients (k1, k2, p1, p2[, "
                            "k3[, k4, k5, k6[, s1, s2, s3, s4[, tau_x, tau_y]]]]) as OpenCV "
                            "returns them, e.g. shape (5,) or (1, 5), or none, got shape " +
                            shapeText(d));
    dist = valuesOf(d);
  }
  // dist=None skips the whole block above, so this is where a fisheye camera without coefficients
  // is caught. dorvakFisheyeCameraFromK receives a bare pointer and no count, hence four values
  // must be there.
  if (fisheye && dist.empty())
    throw py::value_error("dist must hold the fisheye model's 4 coefficients (k1, k2, k3, k4)");
  if (!py::isinstance<py::str>(a[2]))
    raise(PyExc_TypeError, "readout must be 'rows' or 'columns', got " + typeName(a[2]));
  const std::string readout = a[2].cast<std::string>();
  if (readout != "rows" && readout != "columns")
    throw py::value_error("readout must be 'rows' or 'columns', got '" +
                          (readout.size() <= 40 ? readout : readout.substr(0, 37) + "...") + "'");
  const bool reversed = flagArgument(a[4], "reversed");
  // NaN is the mark for "not given", which referenceLine later resolves to the principal point.
  // That is why an r0 the caller does give has to be finite: a NaN could not be told from an
  // omitted one.
  double r0 = std::numeric_limits<double>::quiet_NaN();
  if (!a[3].is_none()) {
    r0 = realArgument(a[3], "r0", "a real number (pixels) or None");
    if (!std::isfinite(r0)) throw py::value_error("r0 must be finite");
  }
  // Zero stands for "not given", so a caller's own zero is refused below and cannot be mistaken
  // for it.
  int lines = 0;
  if (!a[5].is_none()) {
    double x;
    // The value converted here is thrown away; the call only separates the two kinds of error. A
    // string gives a TypeError, while 1080.5, which is a number but not whole, goes on to the
    // ValueError. 1080.0 is accepted as 1080.
    if (!realNumber(a[5], x))
      raise(PyExc_TypeError, "lines must be a positive whole number or None, got " +
                                 typeName(a[5]));
    unsigned long long l;
    if (!wholeNumber(a[5], std::numeric_limits<int>::max(), l) || l == 0)
      throw py::value_error("lines must be a positive whole number (up to 2^31 - 1) or None");
    // wholeNumber was given the largest int as its limit, so the conversion cannot overflow.
    lines = static_cast<int>(l);
  }

  int size[2] = {0, 0};
  if (!a[7].is_none()) {
    const char* what = "image_size must be two positive whole numbers (width, height) as "
                       "OpenCV's imageSize, or None";
    py::sequence wh;
    // A string is a sequence in Python, and "64" even has two elements, so strings are excluded
    // explicitly. NumPy arrays, tuples and lists go on.
    if (py::isinstance<py::str>(a[7]) || !py::isinstance<py::sequence>(a[7]))
      raise(PyExc_TypeError, std::string(what) + ", got " + typeName(a[7]));
    wh = a[7].cast<py::sequence>();
    if (wh.size() != 2) throw py::value_error(what);
    for (int j = 0; j < 2; ++j) {
      unsigned long long v;
      // Unlike for lines, an element of the wrong type and one out of range give the same
      // ValueError, because the message describes the pair as a whole.
      if (!wholeNumber(wh[j], std::numeric_limits<int>::max(), v) || v == 0)
        throw py::value_error(what);
      size[j] = static_cast<int>(v);
    }
  }
  double lineTime = std::numeric_limits<double>::quiet_NaN();
  if (!a[8].is_none()) {
    lineTime = realArgument(a[8], "line_time", "a real number (seconds per line) or None");
    // Written as a negation of what is wanted; the finiteness test is needed on top because
    // infinity is greater than zero.
    if (!(std::isfinite(lineTime) && lineTime > 0))
      throw py::value_error("line_time must be positive and finite (seconds per line)");
  }

  Camera c;
  const char* reason = nullptr;
  // Both factories take K as nine row-major values, report through the status, and leave their
  // explanation in reason. It is passed to Python below when the status is not Ok.
  const DorvakStatus made =
      fisheye ? dorvakFisheyeCameraFromK(k.data(), dist.data(), c.camera, &reason)
              : dorvakCameraFromK(k.data(), dist.data(), static_cast<int>(dist.size()), c.camera,
                                  &reason);
  if (made != DorvakStatus::Ok) throw py::value_error(reason);
  c.camera.readout = readout == "rows" ? DorvakReadout::Rows : DorvakReadout::Columns;
  c.camera.reversed = reversed;
  c.camera.r0 = r0;
  c.camera.lines = lines;
  c.camera.width = size[0];
  c.camera.height = size[1];
  c.camera.lineTime = lineTime;
  // This has to follow all the assignments above, since the check takes the finished camera and
  // can then compare fields with one another, such as lines with the image size. cameraFromState
  // runs the same check, so an unpickled camera meets the same conditions.
  if (const char* problem = dorvakCameraProblem(c.camera)) throw py::value_error(problem);
  return c;
}

// Turns the "not given" mark into a number: a camera with rows, cy = 540 and no r0 has its
// reference line at 540. Keeping NaN in the camera and resolving it here lets a copy or a pickle
// remember that r0 was left open.
double referenceLine(const DorvakCamera& c) {
  if (!std::isnan(c.r0)) return c.r0;
  return c.readout == DorvakReadout::Rows ? c.cy : c.cx;
}

// Why a six-point solve from pixels is invalid input: a non-finite value, or the first pixel
// that has no ray.
std::string cameraInputReason(const std::vector<double>& X, const std::vector<double>& pixels,
                              const DorvakCamera& camera) {
  const auto finite = [](const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
  };
  // Finiteness is examined first so that the message names the general cause and the lens model
  // below is not run on NaN or infinity.
  if (!finite(X) || !finite(pixels)) return "X and pixels must be finite";
  const CameraModel model = cameraModel(camera);
  // pixels is a flat list of x, y pairs, so pixel k lies at 2k and 2k + 1; the loop ends at the
  // first one that fails. The undistortion is repeated here just to find that index, after the
  // solve has already reported invalid input. py::repr needs the GIL.
  for (std::size_t k = 0; 2 * k < pixels.size(); ++k) {
    Eigen::Vector2d n;
    if (!model.undistort(Eigen::Vector2d(pixels[2 * k], pixels[2 * k + 1]), n))
      return "pixel " + std::to_string(k) + " (" + py::repr(py::float_(pixels[2 * k])).cast<std::string>() +
             ", " + py::repr(py::float_(pixels[2 * k + 1])).cast<std::string>() +
             ") could not be undistorted: the lens model has no unique ray there";
  }
  // Reached when no pixel fails in this second pass; the caller still gets a sentence.
  return "a pixel could not be undistorted";
}

// solve reads its arguments by these positions: 0 and 1 are the points, 2 is r0, 3 the camera.
const std::vector<Parameter>& solveParameters() {
  static const auto* params = new std::vector<Parameter>{
      {"X", py::object()}, {"u", py::object()}, {"r0", py::none()}, {"camera", py::none()}};
  return *params;
}

Candidates solve(const py::args& args, const py::kwargs& kwargs) {
  const std::vector<py::object> a = bindArguments("solve", solveParameters(), args, kwargs);
  // Read before the points because it decides whether the second argument is called "pixels" or
  // "u" in an error message.
  const DorvakCamera* cam = cameraArgument(a[3]);
  const std::vector<double> X = readPoints(a[0], "X", 6, 3, "3D point");
  const std::vector<double> u = readPoints(a[1], cam ? "pixels" : "u", 6, 2, "image point");
  // Two reference lines would contradict each other, so r0 next to a camera is an error and not
  // silently ignored.
  if (cam && !a[2].is_none())
    throw py::value_error("r0 is the camera's with camera= (dorvak.Camera(..., r0=...))");
  if (!cam && a[2].is_none())
    throw py::type_error("solve() needs r0 (the calibrated call) or camera=");
  // The zero used with a camera is a placeholder that the camera form of dorvakSolve is not given.
  // In the calibrated call a NaN or infinite r0 is let through here, and the sentence for
  // InvalidInput names r0 among the possible causes.
  const double r0 = cam ? 0.0 : realArgument(a[2], "r0", "a real number");
  // A copy, so that after the GIL is released nothing belonging to a Python object is read.
  const DorvakCamera camera = cam ? *cam : DorvakCamera{};

  DorvakCandidates found;
  {
    // Inside this block no Python object may be touched. The braces end the release before the
    // arrays are built below, and found is declared outside so that it outlives them.
    py::gil_scoped_release release;
    found = cam ? dorvakSolve(X.data(), u.data(), camera) : dorvakSolve(X.data(), u.data(), r0);
  }
  Candidates c;
  c.v = rows(found.candidates, &DorvakCandidate::v);
  c.w = rows(found.candidates, &DorvakCandidate::w);
  c.t = rows(found.candidates, &DorvakCandidate::t);
  c.C = rows(found.candidates, &DorvakCandidate::C);
  c.n = static_cast<py::ssize_t>(found.candidates.size());
  c.status = found.status;
  // The general sentence would not say which pixel is at fault, so with a camera the inputs are
  // examined again. Other statuses use the shared sentences with six points.
  c.reason = cam && found.status == DorvakStatus::InvalidInput ? cameraInputReason(X, u, camera)
                                                                : reasonOf(found.status, 6);
  return c;
}

// The Python name of a model, from the options' table.
const char* modelName(DorvakMotion m) {
  // The row is looked up by its C++ name, and the result is the Python spelling of the same value.
  // findOption's result is dereferenced directly, so the table must keep a row called "model".
  const char* name = choiceName(*findOption(kCpp, "model"), kPython, static_cast<int>(m));
  return name ? name : "centred";
}

// What became of an option's value: read, of the wrong type, or of the right type but not a
// valid value.
enum class Read { Ok, WrongType, BadValue };

// An array of finite reals (any real dtype) of one dimension, or with perPoint also (N, 1) or
// (1, N) as cv2 gives scores; None: empty.
Read readVector(const py::handle& v, std::vector<double>& out, bool perPoint) {
  // Clearing first means that None leaves the storage empty; Vector3 and PerPoint then turn None
  // into a null pointer themselves.
  out.clear();
  if (v.is_none()) return Read::Ok;
  py::array a;
  try {
    a = py::module_::import("numpy").attr("asarray")(v);
  } catch (const py::error_already_set&) {
    // Any failure of the conversion counts as a bad value, so the option's own range text is shown
    // and not NumPy's message. readPoints does the opposite and quotes NumPy.
    return Read::BadValue;
  }
  const char kind = a.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u') return Read::WrongType;
  // Accepts one column or one row when perPoint is set. A prior vector of three values goes
  // through with perPoint false, so (3, 1) is refused for it.
  const bool column = perPoint && a.ndim() == 2 && (a.shape(0) == 1 || a.shape(1) == 1);
  if (a.ndim() != 1 && !column) return Read::BadValue;
  out = valuesOf(a);
  for (double x : out)
    if (!std::isfinite(x)) return Read::BadValue;
  return Read::Ok;
}

Read wholeValue(const py::handle& v, unsigned long long most, unsigned long long& n) {
  double x;
  // Asked first to tell the two failures apart: "7" is a wrong type and gives OptionError, while
  // 7.5 and -1 are numbers with a bad value and give a ValueError.
  if (!realNumber(v, x)) return Read::WrongType;
  return wholeNumber(v, most, n) ? Read::Ok : Read::BadValue;
}

// A dorvak.Pose's [R C] (3x4 column-major) into storage; false when v is no Pose.
bool poseMatrixOf(const py::handle& v, std::vector<double>& storage);

// One option's value, of Python's types and forms, into options (its range is the table's).
// `storage` holds what options point to.
Read readValue(const py::handle& v, const RansacOption& row, DorvakRansacOptions& o,
               std::vector<double>& storage) {
  unsigned long long n = 0;
  Read r = Read::Ok;
  switch (row.kind) {
    // The table row holds a pointer to a member, so the value is written straight into the
    // option's field. With a wrong type the field keeps its default, since realNumber assigns x on
    // success alone.
    case OptionKind::Number: return realNumber(v, o.*row.real) ? Read::Ok : Read::WrongType;
    case OptionKind::Count:
      r = wholeValue(v, std::numeric_limits<int>::max(), n);
      if (r == Read::Ok) o.*row.count = static_cast<int>(n);
      return r;
    case OptionKind::Seed:
      // The full 64-bit range is allowed here, while counts stop at the largest int because their
      // field is an int.
      r = wholeValue(v, std::numeric_limits<std::uint64_t>::max(), n);
      if (r == Read::Ok) o.*row.seed = n;
      return r;
    case OptionKind::Choice:
      if (!py::isinstance<py::str>(v)) return Read::WrongType;
      // The comparison is exact, including case. Near misses are refused and then explained by
      // choiceMeant in the error text.
      for (int k = 0; k < row.choiceCount; ++k)
        if (v.cast<std::string>() == row.choices[k].name[kPython]) {
          row.set(o, row.choices[k].value);
          return Read::Ok;
        }
      return Read::BadValue;
    case OptionKind::Rotation:
    case OptionKind::PoseMatrix: {
      if (v.is_none()) {
        o.*row.values = nullptr;
        return Read::Ok;
      }
      // A pose of an earlier call (its R and C; NaN where it has none, which the table refuses).
      if (row.kind == OptionKind::PoseMatrix && poseMatrixOf(v, storage)) {
        // The option points into storage and does not own the values. readOptions hands each table
        // row its own vector, so reading a later option cannot move this one.
        o.*row.values = storage.data();
        return Read::Ok;
      }
      // Its shape and dtype are checked like those of X and u, with their errors; stored
      // column-major.
      const int cols = row.kind == OptionKind::Rotation ? 3 : 4;
      // readPoints raises its own errors for a wrong dtype or shape, so these kinds do not come
      // back with WrongType or BadValue. The OpenCV shapes are switched off, as a matrix is not a
      // list of points.
      const std::vector<double> rows = readPoints(v, row.name[kPython], 3, cols, "row", false);
      storage.resize(3 * cols);
      // Turns row-major input into column-major storage. For a 3 by 4 matrix, row 1 and column 3
      // lie at rows[4 * 1 + 3] = rows[7] and move to storage[1 + 3 * 3] = storage[10].
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < cols; ++j) storage[i + 3 * j] = rows[cols * i + j];
      o.*row.values = storage.data();
      return Read::Ok;
    }
    case OptionKind::Vector3:
      r = readVector(v, storage, false);
      // None reads as Ok with an empty storage, so it has to be excluded from the length test or
      // it would be refused for not having three elements.
      if (r == Read::Ok && !v.is_none() && storage.size() != 3) r = Read::BadValue;
      o.*row.values = v.is_none() ? nullptr : storage.data();
      return r;
    case OptionKind::PerPoint:
      // Its length is checked against the points after all options are read.
      r = readVector(v, storage, true);
      o.*row.values = v.is_none() ? nullptr : storage.data();
      return r;
  }
  // Reached when a row's kind matches no case; the option is then refused and not left at its
  // default unnoticed.
  return Read::BadValue;
}

// A Choice's value in another binding's spelling or another case ('sixPoint', 'SIX_POINT'):
// the words that name the Python one; "" otherwise.
std::string choiceMeant(const RansacOption& row, const py::handle& v) {
  if (row.kind != OptionKind::Choice || !py::isinstance<py::str>(v)) return "";
  const std::string given = v.cast<std::string>();
  for (int k = 0; k < row.choiceCount; ++k) {
    const OptionChoice& c = row.choices[k];
    // The folded comparison comes last, so "SIX_POINT" and "sixPoint" both lead to 'six_point',
    // and the text adds whose spelling it is when it equals the MATLAB or C++ name exactly.
    if (given == c.name[kMatlab] || given == c.name[kCpp] ||
        folded(given) == folded(c.name[kPython]))
      return std::string(" (") + (given == c.name[kMatlab] ? "MATLAB's spelling; "
                                  : given == c.name[kCpp]  ? "C++'s spelling; "
                                                           : "") +
             "in Python '" + c.name[kPython] + "')";
  }
  return "";
}

using OptionValues = std::vector<py::object>;
using OptionStorage = std::array<std::vector<double>, kRansacOptionCount>;

// The options in the order of the table (values[first + k] is row k's), the threshold None
// when not given; raises ValueError naming the first invalid one, OptionError (a TypeError and
// a ValueError) when its value is of the wrong type.
DorvakRansacOptions readOptions(const OptionValues& values, std::size_t first,
                                OptionStorage& storage) {
  // Starts from the defaults and is filled in row by row; checking after each row is what allows
  // an error to name the option that caused it.
  DorvakRansacOptions o;
  for (int k = 0; k < kRansacOptionCount; ++k) {
    const RansacOption& row = kRansacOptions[k];
    const py::object& value = values[first + k];
    // The threshold's default depends on whether the points are pixels, which is unknown here.
    // None leaves the field alone, and ransac settles it through thresholdInCallUnits.
    if (row.cameraReal && value.is_none()) continue;
    // The options before this one are valid and those after it still at their defaults, so
    // an invalid one now is this one.
    const Read r = readValue(value, row, o, storage[k]);
    if (r != Read::Ok || !inRange(row, o)) {
      // The value itself where it is short, as an array's repr is not.
      const std::string got = py::repr(value).cast<std::string>();
      char must[128];
      mustText(row, kPython, must, sizeof must);
      raise(r == Read::WrongType ? optionError : PyExc_ValueError,
            std::string(row.name[kPython]) + " must be " + must +
                (got.size() <= 40 ? ", got " + got : ", got " + typeName(value)) +
                choiceMeant(row, value));
    }
    // Tested after each option, so a pair that excludes each other is reported as soon as the
    // later of the two has been read, and before the solver runs.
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
  // The default-constructed options are the source of the defaults, so what Python shows in the
  // docstring and passes for an omitted keyword is the same value the C++ side starts from.
  const DorvakRansacOptions d;
  const py::arg name(row.name[kPython]);
  if (row.cameraReal) return name = py::none();
  switch (row.kind) {
    case OptionKind::Number: return name = py::float_(d.*row.real);
    case OptionKind::Count: return name = py::int_(d.*row.count);
    case OptionKind::Seed: return name = py::int_(d.*row.seed);
    case OptionKind::Choice: return name = py::str(choiceName(row, kPython, row.get(d)));
    // The array-valued kinds default to None, which readValue turns into a null pointer.
    default: return name = py::none();
  }
}

// The estimate with its arrays in NumPy's layout; pose is what dorvak.project hands back.
struct RobustPose {
  DorvakPose pose;
  // The number of points passed in, including those left out. The inlier mask and the error array
  // get this length, which keeps them aligned with the caller's rows.
  py::ssize_t n = 0;
  std::string reason;
};

bool poseMatrixOf(const py::handle& v, std::vector<double>& storage) {
  if (!py::isinstance<RobustPose>(v)) return false;
  const DorvakPose& p = v.cast<const RobustPose&>().pose;
  // R is stored column by column, so putting C's three values behind its nine gives a 3 by 4
  // column-major matrix directly: C lands in storage[9] to storage[11], its last column. No
  // transposition is needed, unlike for an array given by the user.
  storage.assign(std::begin(p.R), std::end(p.R));
  storage.insert(storage.end(), std::begin(p.C), std::end(p.C));
  return true;
}

py::array_t<double> vector3(const double (&a)[3]) {
  py::array_t<double> r(3);
  // a is a reference to an array and not a pointer, so sizeof gives all 24 bytes. The result is a
  // fresh copy; writing to it in Python leaves the pose unchanged.
  std::memcpy(r.mutable_data(), a, sizeof a);
  return r;
}

// Ctrl-C during a call: the estimator asks this between its samples (the call runs without the
// GIL otherwise); a pending KeyboardInterrupt stops it and is raised once the call returns.
bool pythonSignalled(void*) {
  py::gil_scoped_acquire acquire;
  // The call runs pending Python signal handlers and returns nonzero if one raised. The exception
  // stays pending in this thread, and ransac picks it up after the estimator has stopped.
  return PyErr_CheckSignals() != 0;
}

// ransac's parameters: X, u, r0, the table's options with their defaults, camera.
const std::vector<Parameter>& ransacParameters() {
  static const auto* params = [] {
    auto* p = new std::vector<Parameter>{{"X", py::object()}, {"u", py::object()},
                                         {"r0", py::none()}};
    // The table's rows follow the first three parameters, so row k is argument 3 + k, and camera
    // comes after the last row. ransac uses the same arithmetic; both must change together.
    for (const RansacOption& row : kRansacOptions)
      p->push_back({row.name[kPython], optionArgument(row).value});
    p->push_back({"camera", py::none()});
    return p;
  }();
  return *params;
}

RobustPose ransac(const py::args& args, const py::kwargs& kwargs) {
  const std::vector<py::object> a = bindArguments("ransac", ransacParameters(), args, kwargs);
  const py::object& r0in = a[2];
  // Assumes that the threshold is the first row of the table. It is kept as the original object
  // because whether it was None matters later.
  const py::object& threshold = a[3];
  const DorvakCamera* cam = cameraArgument(a[3 + kRansacOptionCount]);
  const bool withCamera = cam != nullptr;
  const std::vector<double> X = readPoints(a[0], "X", -1, 3, "3D point");
  const std::vector<double> u = readPoints(a[1], withCamera ? "pixels" : "u", -1, 2, "image point");
  if (withCamera && !r0in.is_none())
    throw py::value_error("r0 is the camera's with camera= (dorvak.Camera(..., r0=...))");
  const double r0 = r0in.is_none() ? 0.0 : realArgument(r0in, "r0", "a real number or None");
  const py::ssize_t n = static_cast<py::ssize_t>(X.size() / 3);
  // Compared as points and not as values: 30 coordinates in X and 20 in u both mean 10 points.
  if (static_cast<py::ssize_t>(u.size() / 2) != n)
    throw py::value_error("X and u must have the same number of rows, got " + std::to_string(n) +
                          " and " + std::to_string(u.size() / 2));
  // The estimator takes the count as an int. Dividing the limit by three leaves room for 3 * n,
  // the number of coordinates, to fit an int as well.
  if (n > std::numeric_limits<int>::max() / 3) throw py::value_error("too many points");
  // The options hold pointers into these vectors, so storage has to live until the estimator has
  // returned and must not be resized after readOptions.
  OptionStorage storage;
  DorvakRansacOptions o = readOptions(a, 3, storage);
  for (int k = 0; k < kRansacOptionCount; ++k) {
    const RansacOption& row = kRansacOptions[k];
    const std::size_t given = storage[k].size();
    // Possible only now, since readOptions does not know the number of points. A null pointer
    // means the option was None, and there is no length to check.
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
  // Set after the options are read, as it is no keyword of the table. The estimator calls it while
  // this thread has released the GIL, so the function acquires the GIL itself.
  o.interrupt = pythonSignalled;
  // Told whether the caller gave a threshold, so that an omitted one can become the default for
  // pixels or for calibrated units (4 or 4e-3 by the docstring).
  thresholdInCallUnits(o, withCamera, !threshold.is_none());
  const DorvakCamera camera = withCamera ? *cam : DorvakCamera{};
  RobustPose r;
  r.n = n;
  {
    py::gil_scoped_release release;
    r.pose = withCamera ? dorvakRansac(X.data(), u.data(), static_cast<int>(n), camera, o)
                        : dorvakRansac(X.data(), u.data(), static_cast<int>(n), r0, o);
  }
  // Takes over the exception that pythonSignalled left pending, so Python sees the original
  // KeyboardInterrupt. Returning a pose with that error still set would break the call.
  if (r.pose.status == DorvakStatus::Interrupted) throw py::error_already_set();
  // The estimator's own reason is more exact and is preferred when it exists; otherwise the status
  // picks a general sentence.
  r.reason = r.pose.reason ? reasonText(r.pose, n) : reasonOf(r.pose.status, n, o.minInliers);
  // Non-finite correspondences are left out, and the camera was checked: only r0 is left.
  if (!r.pose.reason && r.pose.status == DorvakStatus::InvalidInput && n >= 6)
    r.reason = "r0 must be finite";
  // The general sentence says that no pose was found, which would be wrong when the budget ran out
  // with inliers in hand, so it is replaced.
  if (r.pose.status == DorvakStatus::TimeLimit && !r.pose.inliers.empty())
    r.reason = "the time limit ran out; the pose is the best one found so far";
  return r;
}

const std::vector<Parameter>& projectParameters() {
  static const auto* params = new std::vector<Parameter>{
      {"X", py::object()}, {"pose", py::object()}, {"r0", py::none()}, {"camera", py::none()}};
  return *params;
}

py::array_t<double> project(const py::args& args, const py::kwargs& kwargs) {
  const std::vector<py::object> a = bindArguments("project", projectParameters(), args, kwargs);
  // Has to precede the cast below, which would fail with pybind11's generic message for any other
  // object.
  if (!py::isinstance<RobustPose>(a[1]))
    raise(PyExc_TypeError, "pose must be a dorvak.Pose (of dorvak.ransac), got " + typeName(a[1]));
  const DorvakCamera* cam = cameraArgument(a[3]);
  const std::vector<double> X = readPoints(a[0], "X", -1, 3, "3D point");
  const py::ssize_t n = static_cast<py::ssize_t>(X.size() / 3);
  // The pose's own reference line and camera, unless the call names others.
  DorvakPose pose = a[1].cast<const RobustPose&>().pose;
  if (cam) {
    if (!a[2].is_none())
      throw py::value_error("r0 is the camera's with camera= (dorvak.Camera(..., r0=...))");
    pose.hasCamera = true;
    pose.camera = *cam;
    // Writes the resolved line into the copy, so a camera without r0 projects with its principal
    // point's coordinate as the line at which the pose is taken.
    pose.camera.r0 = referenceLine(pose.camera);
  } else if (!a[2].is_none()) {
    // Refused because r0 of the pose is not what a camera projection goes by: the camera brings
    // its own line. A caller who wants another one passes camera=.
    if (pose.hasCamera)
      throw py::value_error("the pose has a camera: its reference line is camera.r0");
    pose.r0 = realArgument(a[2], "r0", "a real number or None");
  }
  py::array_t<double> out({n, py::ssize_t(2)});
  // Taken while the GIL is held; the loop then writes through the plain pointer. No other code can
  // see the array until it is returned.
  double* u = out.mutable_data();
  {
    py::gil_scoped_release release;
    // A failed projection sets both coordinates to NaN, so one bad point does not end the call and
    // no row keeps the uninitialised memory of the new array. With no points the loop is skipped
    // and the result has shape (0, 2).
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
    // Uses the same optionArgument as ransacParameters, so the printed default cannot differ from
    // the one applied.
    const py::object value = optionArgument(row).value;
    const char* type = row.cameraReal ? "float | None"
                       : row.kind == OptionKind::Number ? "float"
                       : row.kind == OptionKind::Count || row.kind == OptionKind::Seed ? "int"
                       : row.kind == OptionKind::Choice ? "str"
                                                        : "ArrayLike | None";
    // Strings are put in double quotes by hand, since repr would use single ones; None, numbers
    // and the rest read well through repr.
    const std::string shown = row.kind == OptionKind::Choice
                                  ? "\"" + value.cast<std::string>() + "\""
                                  : py::repr(value).cast<std::string>();
    s += std::string(", ") + row.name[kPython] + ": " + type + " = " + shown;
  }
  return s + ", camera: Camera | None = None) -> Pose";
}

// ransac's keywords and defaults are the table's, in its order (ransacParameters).
void defineRansac(py::module_& m) {
  // The generated signature forms the first line and the handwritten text follows. A new table row
  // shows up in the signature by itself, but its description has to be added below by hand.
  static const std::string doc = ransacSignature() + R"(

The pose of a rolling-shutter image from many correspondences, some of them wrong.

X: (N, 3) array, one 3D point per row; u: (N, 2), their calibrated image points, or their
  pixels (x, y) with camera. cv2's (N, 1, 3) and (1, N, 3), (N, 1, 2) and (1, N, 2) too, of
  any real dtype (float32 as cv2 gives them): the values are read as float64.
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
  (with camera: per line, as pose.w; from a gyroscope's reading g in rad/s, camera axes:
  -g * line_time, docs/camera.md); not with sampler 'six_point'.
angular_velocity_uncertainty: the standard deviation of angular_velocity, same unit (0
  holds w at it in the search and the least squares).
match_scores: (N,) a score per correspondence (or (N, 1), (1, N)), higher is better:
  samples are drawn from the best first.
omega_max: a bound on |w| by which the band sampler widens its threshold, radians per unit
  of u1 (with camera too: per focal length of lines).
max_seconds: time budget (0: none); when it runs out pose.status is 'time limit reached'
  and the pose, not ok, is the best one so far, if any.
min_inliers: the inliers a pose needs, from 12 to N (just 12 for fewer points).
motion_order: the motion the pose may have: 'still' (w = t = a = 0), 'constant' (w, t),
  'accelerating' (w(s) = w + s a) or 'auto' (the simplest the inliers do not reject).
velocity: (3,) a prior on t (as pose.t); None: none.
velocity_uncertainty: its standard deviation, same unit (0 holds t fixed).
prior_pose: (3, 4) [R C] or a dorvak.Pose (its R and C), a prior on R and C (e.g. the last
  frame's), also tried as a first hypothesis; None: none.
prior_rotation_uncertainty: its rotation's standard deviation, radians (0 holds R fixed).
prior_c_uncertainty: its C's standard deviation, C's units (0 holds C fixed).
camera: a dorvak.Camera: u are then pixels, each point's time its observed line; the pose
  is at camera.r0 with w (radians) and t per line, and knows its camera (pose.camera).
  Pixels whose undistortion does not converge are left out (pose.left_out); the threshold
  must be at least 0.1 px.
A correspondence with a NaN or an infinity (in X or u) is left out and counted in
pose.left_out, as such pixels are: never an inlier, its error NaN.

Random minimal samples, MSAC scoring, local optimisation and a least-squares refinement
on the inliers. pose.ok is False when there is none, with pose.status and pose.reason
saying why: fewer than 6 points or a non-finite r0 ('invalid input'), points on one
line ('degenerate points'), no pose with min_inliers inliers ('too few inliers'; the
reason says so when too few points are left once some were left out, or when the image
points spread like pixels in a call without a camera), a threshold not below the RMS
distance of the image points from their mean or a pixel threshold under 0.1 px ('invalid
options'), the time budget ('time limit reached').
Ctrl-C stops a call (KeyboardInterrupt). Every argument is checked before the call: a
wrong type raises TypeError naming it (for an option, dorvak.OptionError, a TypeError and
a ValueError), a wrong shape or an invalid value ValueError naming it. An unknown keyword
raises dorvak.OptionError naming it, the keyword meant when it is MATLAB's, C++'s or
OpenCV's spelling of one (maxIterations, reprojectionError), and the valid ones.)";
  // The arguments are bound by bindArguments, so that their errors name them.
  m.def("ransac", &ransac, doc.c_str());
}

// Pickling: each object as a tuple of its fields, checked when read back (a state is data
// from outside: an index out of range would be a write out of bounds). A state that is not
// one raises ValueError.
template <typename F>
auto fromState(const char* type, F read) -> decltype(read()) {
  try {
    // When read succeeds, its result leaves the function here. The three handlers are empty on
    // purpose: control falls to the raise below, so a wrong element type, a wrong shape and a
    // badState all end in the same ValueError. Exceptions of other types pass through.
    return read();
  } catch (const py::cast_error&) {
  } catch (const py::builtin_exception&) {
  } catch (const py::error_already_set&) {
  }
  raise(PyExc_ValueError, std::string("not the state of a dorvak.") + type);
}

[[noreturn]] void badState(const char* type) {
  raise(PyExc_ValueError, std::string("not the state of a dorvak.") + type);
}

// The camera's real fields in the order of its state.
std::array<double*, 19> cameraReals(DorvakCamera& c) {
  // Pointers into the given camera, valid while it lives. Writer and reader both go through this
  // list, so the order defines the pickle format: moving an entry would make stored cameras load
  // with values in the wrong fields.
  return {&c.fx, &c.fy, &c.cx, &c.cy, &c.k1, &c.k2, &c.p1, &c.p2, &c.k3, &c.k4,
          &c.k5, &c.k6, &c.s1, &c.s2, &c.s3, &c.s4, &c.tauX, &c.tauY, &c.lineTime};
}

py::tuple cameraState(const DorvakCamera& camera) {
  // cameraReals needs a camera it could write to, so the constant argument is copied first.
  DorvakCamera c = camera;
  py::list reals;
  for (double* x : cameraReals(c)) reals.append(*x);
  // r0 is stored as it stands, possibly NaN, and not as the resolved reference line. A camera
  // without its own r0 therefore still has none after loading.
  return py::make_tuple(reals, c.readout == DorvakReadout::Rows ? "rows" : "columns", c.reversed,
                        c.r0, c.lines, c.fisheye, c.width, c.height);
}

Camera cameraFromState(const py::tuple& t) {
  return fromState("Camera", [&] {
    if (t.size() != 8) badState("Camera");
    Camera c;
    const auto reals = cameraReals(c.camera);
    const py::list values = t[0].cast<py::list>();
    // Compared before the loop because it writes through one pointer per value and indexes the
    // list with the same counter.
    if (values.size() != reals.size()) badState("Camera");
    for (std::size_t k = 0; k < reals.size(); ++k) *reals[k] = values[k].cast<double>();
    const std::string readout = t[1].cast<std::string>();
    if (readout != "rows" && readout != "columns") badState("Camera");
    c.camera.readout = readout == "rows" ? DorvakReadout::Rows : DorvakReadout::Columns;
    c.camera.reversed = t[2].cast<bool>();
    c.camera.r0 = t[3].cast<double>();
    c.camera.lines = t[4].cast<int>();
    c.camera.fisheye = t[5].cast<bool>();
    c.camera.width = t[6].cast<int>();
    c.camera.height = t[7].cast<int>();
    // The fields were each convertible, but that does not make them a camera; the check used by
    // the constructor decides. NaN for an omitted r0 passes it, as it does there.
    if (dorvakCameraProblem(c.camera)) badState("Camera");
    return c;
  });
}

py::list listOf(const double* a, int n) {
  py::list l;
  // Goes through plain Python floats, so the state does not depend on NumPy arrays. A count of
  // zero gives an empty list, used when a pose has no errors or covariance.
  for (int k = 0; k < n; ++k) l.append(a[k]);
  return l;
}

void readList(const py::handle& h, double* a, std::size_t n) {
  const py::list l = h.cast<py::list>();
  // a has room for exactly n values, so the length is settled before the first write. The
  // cast_error is turned into the ValueError about the state by fromState.
  if (l.size() != n) throw py::cast_error();
  for (std::size_t k = 0; k < n; ++k) a[k] = l[k].cast<double>();
}

py::tuple poseState(const RobustPose& r) {
  const DorvakPose& p = r.pose;
  py::list inliers;
  for (int k : p.inliers) inliers.append(k);
  // 22 entries, read back by position in poseFromState: for example 9 is the inliers, 14 the
  // camera or None, 16 the errors and 21 the covariance. A field added here needs the new count
  // and index there.
  return py::make_tuple(
      r.n, r.reason, p.ok, static_cast<int>(p.status), static_cast<int>(p.model),
      listOf(p.R, 9), listOf(p.C, 3), listOf(p.t, 3), listOf(p.w, 3), inliers, p.iterations,
      p.solverCalls, p.rms, p.r0,
      p.hasCamera ? py::object(cameraState(p.camera)) : py::object(py::none()), p.leftOut,
      listOf(p.errors.data(), static_cast<int>(p.errors.size())), listOf(p.angularVelocity, 3),
      listOf(p.velocity, 3), listOf(p.a, 3), static_cast<int>(p.motionOrder),
      listOf(p.covariance.data(), static_cast<int>(p.covariance.size())));
}

RobustPose poseFromState(const py::tuple& t) {
  return fromState("Pose", [&] {
    if (t.size() != 22) badState("Pose");
    RobustPose r;
    DorvakPose& p = r.pose;
    r.n = t[0].cast<py::ssize_t>();
    r.reason = t[1].cast<std::string>();
    p.ok = t[2].cast<bool>();
    const int status = t[3].cast<int>();
    const int model = t[4].cast<int>();
    // The integers are checked before they are cast to enumerations. The status bound relies on
    // Interrupted being the last enumerator; the model is valid when the options table has a name
    // for it.
    if (r.n < 0 || status < 0 || status > static_cast<int>(DorvakStatus::Interrupted) ||
        !choiceName(*findOption(kCpp, "model"), kPython, model))
      badState("Pose");
    p.status = static_cast<DorvakStatus>(status);
    p.model = static_cast<DorvakMotion>(model);
    readList(t[5], p.R, 9);
    readList(t[6], p.C, 3);
    readList(t[7], p.t, 3);
    readList(t[8], p.w, 3);
    for (const py::handle k : t[9].cast<py::list>()) p.inliers.push_back(k.cast<int>());
    // The indices must rise strictly and stay below n, because the inlier mask uses them as
    // positions. With n = 5, the list 0, 2, 4 is accepted, while 0, 2, 2 and 0, 5 are refused.
    for (std::size_t k = 0; k < p.inliers.size(); ++k)
      if (p.inliers[k] < 0 || p.inliers[k] >= r.n || (k > 0 && p.inliers[k] <= p.inliers[k - 1]))
        badState("Pose");
    p.iterations = t[10].cast<int>();
    p.solverCalls = t[11].cast<int>();
    p.rms = t[12].cast<double>();
    p.r0 = t[13].cast<double>();
    p.hasCamera = !t[14].is_none();
    if (p.hasCamera) p.camera = cameraFromState(t[14].cast<py::tuple>()).camera;
    p.leftOut = t[15].cast<int>();
    for (const py::handle e : t[16].cast<py::list>()) p.errors.push_back(e.cast<double>());
    // Either no errors or one per point: the errors getter copies the whole vector into an array
    // of n values, so a longer one would write past its end.
    if (!p.errors.empty() && static_cast<py::ssize_t>(p.errors.size()) != r.n) badState("Pose");
    readList(t[17], p.angularVelocity, 3);
    readList(t[18], p.velocity, 3);
    readList(t[19], p.a, 3);
    const int order = t[20].cast<int>();
    // Auto is a request to the estimator and not a motion a pose can have, so it is refused
    // although the table has a name for it.
    if (!choiceName(*findOption(kCpp, "motionOrder"), kPython, order) ||
        order == static_cast<int>(DorvakMotionOrder::Auto))
      badState("Pose");
    p.motionOrder = static_cast<DorvakMotionOrder>(order);
    for (const py::handle e : t[21].cast<py::list>()) p.covariance.push_back(e.cast<double>());
    // 225 is 15 times 15. The getter shows a matrix of NaN for an empty covariance, so empty is
    // valid and other sizes are not.
    if (!p.covariance.empty() && p.covariance.size() != 225) badState("Pose");
    return r;
  });
}

py::tuple candidatesState(const Candidates& c) {
  return py::make_tuple(c.v, c.w, c.t, c.C, c.n, static_cast<int>(c.status), c.reason);
}

Candidates candidatesFromState(const py::tuple& t) {
  return fromState("Candidates", [&] {
    if (t.size() != 7) badState("Candidates");
    Candidates c;
    c.n = t[4].cast<py::ssize_t>();
    const int status = t[5].cast<int>();
    // 20 is the most candidates a solve can return: the solver's arrays hold 60 values, three for
    // each one.
    if (c.n < 0 || c.n > 20 || status < 0 || status > static_cast<int>(DorvakStatus::Interrupted))
      badState("Candidates");
    c.status = static_cast<DorvakStatus>(status);
    c.reason = t[6].cast<std::string>();
    // The same order as the first four entries of candidatesState, so t[k] belongs to fields[k].
    py::array_t<double>* fields[] = {&c.v, &c.w, &c.t, &c.C};
    for (int k = 0; k < 4; ++k) {
      // With the OpenCV shapes off, each array must be exactly (n, 3). That ties the row counts of
      // all four to c.n, which __len__ reports.
      const std::vector<double> values = readPoints(t[k], "state", c.n, 3, "row", false);
      *fields[k] = py::array_t<double>({c.n, py::ssize_t(3)});
      std::copy(values.begin(), values.end(), fields[k]->mutable_data());
    }
    return c;
  });
}

}  // namespace

PYBIND11_MODULE(_dorvak, m) {
  m.doc() = "Absolute pose of a rolling-shutter camera from six 2D-3D correspondences.";
  m.attr("__version__") = DORVAK_VERSION;
  {
    const py::tuple bases = py::make_tuple(py::handle(PyExc_TypeError), py::handle(PyExc_ValueError));
    // Both bases are given, so existing handlers for either TypeError or ValueError catch it. It
    // is created before the functions are defined because raise uses the pointer without a null
    // check.
    optionError = PyErr_NewExceptionWithDoc(
        "dorvak.OptionError",
        "An unknown keyword, or an option's value of the wrong type: a TypeError, as Python "
        "raises for both, and a ValueError, as for dorvak's other invalid options.",
        bases.ptr(), nullptr);
    if (!optionError) throw py::error_already_set();
    // The module keeps it alive; optionError borrows it.
    m.attr("OptionError") = py::reinterpret_steal<py::object>(optionError);
  }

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
      .def(py::pickle(&candidatesState, &candidatesFromState))
      .def("__repr__", [](const Candidates& c) {
        return "<dorvak.Candidates: " + std::to_string(c.n) + " candidates>";
      });

  // The signature is written out: pybind11 would show the array arguments as "object".
  py::options options;
  // Applies to everything defined while the options object lives, which is until the end of the
  // module function. The docstrings below therefore have to open with their own signature line.
  options.disable_function_signatures();
  py::class_<Camera>(m, "Camera", R"(Camera(K: ArrayLike, dist: ArrayLike | None = None, readout: str = "rows", r0: float | None = None, reversed: bool = False, lines: int | None = None, fisheye: bool = False, image_size: tuple[int, int] | None = None, line_time: float | None = None)

A real camera: intrinsics, lens distortion and the sensor's readout.

K: (3, 3) intrinsics as OpenCV writes them, [[fx, 0, cx], [0, fy, cy], [0, 0, 1]].
dist: OpenCV's distortion coefficients in any shape OpenCV returns, e.g. (5,), (1, 5), (8, 1):
  4, 5, 8, 12 or 14 of (k1, k2, p1, p2, k3, k4, k5, k6, s1, s2, s3, s4, tau_x, tau_y) as
  cv2.calibrateCamera gives them (rational, thin prism, tilted sensor), or with fisheye=True
  cv2.fisheye's 4 (k1, k2, k3, k4); None or none ([]): no distortion.
readout: "rows" (the line of a pixel is its image y: most CMOS sensors) or "columns" (x).
r0: the reference line, a pixel coordinate along the readout, at which poses are taken;
  None: cy for rows, cx for columns.
reversed: lines read bottom to top (rows) or right to left (columns).
lines: lines in the frame (image height for rows, width for columns), which bounds where a
  point can be recorded; None: from image_size, else 2 cy + 1 (rows) or 2 cx + 1 (columns).
fisheye: dist is cv2.fisheye's model (its equidistant projection), not the standard one.
image_size: (width, height) in pixels as OpenCV's imageSize; gives lines (height for rows,
  width for columns), and must agree with lines when both are given.
line_time: seconds from one line's readout to the next; with it poses also give their rates
  per second (pose.angular_velocity, pose.velocity).

A pixel's time is its observed (distorted) line's offset from r0, in lines; its ray is its
undistorted normalised point. Raises ValueError for a K that is not upper triangular with
zero skew, positive fx, fy and K[2, 2] = 1 (a transposed K, cx and cy in its last row, is
named so), for a non-finite entry, for distortion of another length, an unknown readout, a
non-finite r0, lines that are not a positive whole number, an image_size that is not two
positive whole numbers or disagrees with lines, or a line_time not positive and finite;
TypeError naming the argument for one of the wrong type (a string r0, a number readout).)")
      .def(py::init(&makeCamera))
      .def(py::pickle([](const Camera& c) { return cameraState(c.camera); }, &cameraFromState))
      .def_property_readonly("K", [](const Camera& c) {
        py::array_t<double> K({3, 3});
        // Rebuilt from the four stored numbers in row order, which is how a new NumPy array lies
        // in memory. The zeros and the one are constants, since the camera keeps no skew.
        const double k[9] = {c.camera.fx, 0, c.camera.cx, 0, c.camera.fy, c.camera.cy, 0, 0, 1};
        std::memcpy(K.mutable_data(), k, sizeof k);
        return K;
      }, "(3, 3) float64: the intrinsics")
      .def_property_readonly("dist", [](const Camera& c) {
        const DorvakCamera& k = c.camera;
        // The fisheye model has four radial coefficients and no tangential ones, so it skips p1
        // and p2 and returns exactly four values.
        if (k.fisheye) {
          py::array_t<double> d(4);
          const double fish[4] = {k.k1, k.k2, k.k3, k.k4};
          std::memcpy(d.mutable_data(), fish, sizeof fish);
          return d;
        }
        // OpenCV's order, in which p1 and p2 stand between k2 and k3; the prefix lengths below
        // depend on it.
        const double all[14] = {k.k1, k.k2, k.p1, k.p2, k.k3, k.k4, k.k5,
                                k.k6, k.s1, k.s2, k.s3, k.s4, k.tauX, k.tauY};
        // The shortest of OpenCV's lengths that holds every coefficient given.
        int count = 5;
        // Each step looks at the entries between the length kept so far and the next one. If k6
        // (index 7) is nonzero the count becomes 8; if just tauX (index 12) is nonzero, 8 and 12
        // add nothing and 14 is taken. Four coefficients given as input come back as five, with k3
        // = 0.
        for (int length : {8, 12, 14})
          if (std::any_of(all + count, all + length, [](double x) { return x != 0; }))
            count = length;
        py::array_t<double> d(count);
        std::memcpy(d.mutable_data(), all, count * sizeof(double));
        return d;
      }, "float64: OpenCV's coefficients, (5,) k1, k2, p1, p2, k3, or (8,), (12,), (14,) "
         "where the further ones are not all 0; fisheye: (4,) k1, k2, k3, k4")
      .def_property_readonly("fisheye", [](const Camera& c) { return c.camera.fisheye; },
                             "bool: cv2.fisheye's lens model")
      .def_property_readonly("image_size", [](const Camera& c) -> py::object {
        // Width alone decides, because makeCamera sets both sides or neither and refuses zero for
        // either.
        if (c.camera.width == 0) return py::none();
        return py::make_tuple(c.camera.width, c.camera.height);
      }, "(int, int) or None: (width, height) as given")
      .def_property_readonly("line_time", [](const Camera& c) -> py::object {
        if (std::isnan(c.camera.lineTime)) return py::none();
        return py::float_(c.camera.lineTime);
      }, "float or None: seconds per line as given")
      .def_property_readonly("readout", [](const Camera& c) {
        return c.camera.readout == DorvakReadout::Rows ? "rows" : "columns";
      }, "str: 'rows' or 'columns'")
      .def_property_readonly("reversed", [](const Camera& c) { return c.camera.reversed; },
                             "bool: lines read towards lower coordinates")
      .def_property_readonly("r0", [](const Camera& c) { return referenceLine(c.camera); },
                             "float: the reference line, pixels")
      .def_property_readonly("lines", [](const Camera& c) -> py::object {
        if (c.camera.lines == 0) return py::none();
        return py::int_(c.camera.lines);
      }, "int or None: lines in the frame as given (None: 2 cy + 1 or 2 cx + 1)")
      .def("__repr__", [](const Camera& c) {
        const DorvakCamera& k = c.camera;
        std::string s = "<dorvak.Camera: fx " + std::to_string(k.fx) + ", fy " +
                        std::to_string(k.fy) + ", " +
                        (k.readout == DorvakReadout::Rows ? "rows" : "columns") + ", r0 " +
                        std::to_string(referenceLine(k));
        if (k.fisheye) s += ", fisheye";
        if (k.width > 0) s += ", " + std::to_string(k.width) + " x " + std::to_string(k.height);
        // repr keeps the significant digits where std::to_string has six decimals: a line time of
        // 2.5e-07 would be shown as 0.000000.
        if (!std::isnan(k.lineTime))
          s += ", line time " + py::repr(py::float_(k.lineTime)).cast<std::string>() + " s";
        return s + ">";
      });

  m.def("solve", &solve,
        R"(solve(X: ArrayLike, u: ArrayLike, r0: float | None = None, camera: Camera | None = None) -> Candidates

Every real pose that maps six 3D points exactly onto their image points.

X: (6, 3) array, one 3D point per row.
u: (6, 2) array, the calibrated image point (u1, u2) of each 3D point; with camera, their
  pixels (x, y).
r0: the first image coordinate at which the pose (v, C) is taken (calibrated call only).
camera: a dorvak.Camera; the pose is then taken at camera.r0, w (radians) and t per line.

Any real dtype and memory order is accepted, and cv2's shapes (6, 1, 3) and (1, 6, 3),
(6, 1, 2) and (1, 6, 2); values are converted to float64.
A point X seen at u1 (s = u1 - r0) is moved to (I + s[w]x)(I + [v]x) X + C + s t,
which is parallel to (u1, u2, 1); with a camera, s is the pixel's line time and the ray its
undistorted normalised point. v is the linearised rotation (X is turned by I + [v]x, no
rotation matrix). Returns a Candidates object, unranked; when it is empty, status and reason
say why (non-finite values, degenerate points, no real solution; with a camera also the
first pixel that could not be undistorted).
Raises ValueError for a wrong shape, r0 with camera, and TypeError for a non-real dtype,
an argument of the wrong type (naming it) or neither r0 nor camera.)");

  py::class_<RobustPose>(m, "Pose", "The pose of one rolling-shutter image, from dorvak.ransac.")
      .def(py::pickle(&poseState, &poseFromState))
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
        // Copies element by element because the pose stores R by columns, entry (i, j) at i + 3 *
        // j, while the NumPy array lies by rows; a plain memory copy would return the transpose.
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
        // A new NumPy array is not initialised, so the mask is cleared before the inliers are
        // marked.
        std::fill_n(in.mutable_data(), p.n, false);
        for (int k : p.pose.inliers) in.mutable_at(k) = true;
        return in;
      }, "(N,) bool: the correspondences the pose explains")
      .def_property_readonly("inlier_indices", [](const RobustPose& p) {
        const py::ssize_t k = static_cast<py::ssize_t>(p.pose.inliers.size());
        // The second dimension of 1 reproduces OpenCV's column of indices; the order is that of
        // the stored list.
        py::array_t<std::int32_t> in({k, py::ssize_t(1)});
        std::copy(p.pose.inliers.begin(), p.pose.inliers.end(), in.mutable_data());
        return in;
      }, "(K, 1) int32: the inliers' indices, ascending, as cv2.solvePnPRansac returns them")
      .def_property_readonly("errors", [](const RobustPose& p) {
        py::array_t<double> e(p.n);
        // An empty list means that no errors were computed. The array still has n entries, all
        // NaN, so code that indexes it by point keeps working.
        if (p.pose.errors.empty())
          std::fill_n(e.mutable_data(), p.n, std::numeric_limits<double>::quiet_NaN());
        else
          std::copy(p.pose.errors.begin(), p.pose.errors.end(), e.mutable_data());
        return e;
      }, "(N,) float64: each point's reprojection error under the pose (calibrated units, or "
         "pixels with a camera); NaN where it has no projection, was left out, or there is no "
         "pose. A point is an inlier exactly when its error is within the threshold (a "
         "'linearised' pose with a distorted camera: to thousandths of a pixel)")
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
        // Makes a new Camera object from a copy at each access; it stays valid after the pose is
        // gone.
        return py::cast(Camera{p.pose.camera});
      }, "Camera or None: the camera of the pixels the pose was estimated from")
      .def_property_readonly("left_out", [](const RobustPose& p) { return p.pose.leftOut; },
                             "int: correspondences left out: a NaN or an infinity in X or u, or "
                             "a pixel whose undistortion does not converge")
      .def_property_readonly(
          "angular_velocity", [](const RobustPose& p) { return vector3(p.pose.angularVelocity); },
          "(3,) float64: w in rad/s (w / line_time; camera frame at r0): the world's turn as "
          "the camera sees it, the negative of a gyroscope's reading in camera axes; NaN "
          "without the camera's line_time")
      .def_property_readonly(
          "velocity", [](const RobustPose& p) { return vector3(p.pose.velocity); },
          "(3,) float64: the camera centre's velocity at r0, world units per second in the "
          "world frame; NaN without the camera's line_time")
      .def_property_readonly("a", [](const RobustPose& p) { return vector3(p.pose.a); },
                             "(3,) float64: the change of w along the frame, w(s) = w + s a "
                             "(radians per unit of u1 squared, per line squared with a camera); "
                             "zeros unless motion_order is 'accelerating'")
      .def_property_readonly("motion_order", [](const RobustPose& p) {
        return std::string(choiceName(*findOption(kCpp, "motionOrder"), kPython,
                                      static_cast<int>(p.pose.motionOrder)));
      }, "str: the motion the pose has, 'still', 'constant' or 'accelerating'")
      .def_property_readonly("covariance", [](const RobustPose& p) {
        py::array_t<double> c({15, 15});
        if (p.pose.covariance.size() != 225)
          std::fill_n(c.mutable_data(), 225, std::numeric_limits<double>::quiet_NaN());
        else  // symmetric: column-major is row-major
          std::copy(p.pose.covariance.begin(), p.pose.covariance.end(), c.mutable_data());
        return c;
      }, "(15, 15) float64: the covariance of (d, C, w, t, a), d the rotation vector of R's "
         "error (true R = expm([d]x) R, radians); 0 for what the motion order or a prior with "
         "uncertainty 0 holds, inf along directions the data do not determine, NaN where it "
         "cannot be formed or there is no pose")
      .def("__repr__", [](const RobustPose& p) {
        return std::string("<dorvak.Pose: ") + dorvakStatusText(p.pose.status) + ", " +
               std::to_string(p.pose.inliers.size()) + " of " + std::to_string(p.n) + " inliers>";
      });

  // Has to run while the options object above is alive, or pybind11 would put a bare (*args,
  // **kwargs) signature before the generated one.
  defineRansac(m);


  m.def("project", &project,
        R"(project(X: ArrayLike, pose: Pose, r0: float | None = None, camera: Camera | None = None) -> ndarray

The image points (N, 2) of the 3D points X (N, 3), (N, 1, 3) or (1, N, 3), under pose, in its model and
motion order (an 'accelerating' pose turns with its a as well): with a camera
(the pose's own, or camera=) the pixels at which the sensor records them, else calibrated
points at r0 (None: the pose's). A row is NaN where the point has no projection (behind the
camera, recorded outside the frame's lines, no convergence). Raises TypeError naming an
argument of the wrong type, ValueError for a wrong shape.)");
}
