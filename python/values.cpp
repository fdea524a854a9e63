/*
 * Reads Python numbers as 32-bit floats. real_values first tries plain_numbers, which handles
 * simple lists and tuples, and goes through a numpy array when that declines. Both note the first
 * value that is not finite after rounding instead of raising, which leaves the decision to the
 * caller; real32, for single parameters, refuses such a value at once.
 */
#include "values.hpp"

#include <cmath>

#include "chiextract/chiextract.hpp"
#include "text.hpp"

namespace chiextract::python {

namespace {

// A list or tuple of Python floats and ints, read without numpy (a tenth of
// the time); anything else in it leaves it to numpy.
std::optional<Values> plain_numbers(const py::handle& obj) {
  // Only the exact types are taken: the macros below read the object's storage directly, and with
  // plain floats and ints no Python code runs that could change the list meanwhile.
  if (!PyList_CheckExact(obj.ptr()) && !PyTuple_CheckExact(obj.ptr())) return std::nullopt;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(obj.ptr());
  PyObject** items = PySequence_Fast_ITEMS(obj.ptr());
  Values out;
  out.v.resize(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    double d;
    if (PyFloat_CheckExact(items[i])) {
      d = PyFloat_AS_DOUBLE(items[i]);
    } else if (PyLong_CheckExact(items[i])) {
      d = PyLong_AsDouble(items[i]);
      // -1.0 is also how PyLong_AsDouble reports failure, so the error flag decides. An int too
      // large for a double, such as 10**400, is left to numpy.
      if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    const auto k = static_cast<std::size_t>(i);
    out.v[k] = static_cast<float>(d);
    if (!std::isfinite(out.v[k]) && !out.not_finite) out.not_finite = {k, d};
  }
  return out;
}

}  // namespace

py::handle numpy_asarray() {
  // Releasing the reference keeps the function alive for the whole process, with no destructor to
  // touch it after the interpreter has ended.
  static const py::handle f = py::module_::import("numpy").attr("asarray").cast<py::object>().release();
  return f;
}

std::string shape_text(const py::array& a) {
  std::string s = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) {
    if (i) s += ", ";
    s += std::to_string(a.shape(i));
  }
  return s + (a.ndim() == 1 ? ",)" : ")");
}

Values real_values(const py::handle& obj, const std::string& what) {
  if (std::optional<Values> plain = plain_numbers(obj)) return std::move(*plain);
  py::array arr = py::isinstance<py::array>(obj) ? py::reinterpret_borrow<py::array>(obj)
                                                  : py::array(numpy_asarray()(obj));
  if (arr.ndim() != 1)
    throw py::value_error(what + " must be a one-dimensional sequence of numbers; it has shape " +
                          shape_text(arr));
  const char kind = arr.dtype().kind();
  if (kind == 'O') {
    // A list of Python objects: each must be a real number (None, text and
    // the like are refused rather than turned into NaN).
    const auto n = static_cast<std::size_t>(arr.shape(0));
    py::array_t<double> reals(static_cast<py::ssize_t>(n));
    auto m = reals.mutable_unchecked<1>();
    for (std::size_t i = 0; i < n; ++i) {
      const py::object item = arr.attr("__getitem__")(i);
      PyObject* p = item.ptr();
      // Python's bool passes as a number, so it has to be excluded by its type.
      const bool real = PyNumber_Check(p) && !PyComplex_Check(p) && !PyBool_Check(p);
      const double d = real ? PyFloat_AsDouble(p) : 0.0;
      if (!real || (d == -1.0 && PyErr_Occurred())) {
        PyErr_Clear();
        throw py::value_error(what + " must hold real numbers; " + what + "[" + std::to_string(i) +
                              "] is " + std::string(py::repr(item)));
      }
      m(static_cast<py::ssize_t>(i)) = d;
    }
    // From here on the objects are a float64 array and take the last branch below, where each is
    // rounded.
    arr = reals;
  } else if (kind != 'f' && kind != 'i' && kind != 'u') {
    throw py::value_error(what + " must hold real numbers; its values are of type " +
                          std::string(py::str(arr.dtype())));
  }
  Values out;
  const auto n = static_cast<std::size_t>(arr.shape(0));
  out.v.resize(n);
  // Reads out.v[i], so it has to be called after that element is written.
  auto note = [&](std::size_t i, double original) {
    if (!std::isfinite(out.v[i]) && !out.not_finite) out.not_finite = {i, original};
  };
  // The size matters: float16 and longer floats share kind f but go through double.
  if (arr.dtype().kind() == 'f' && arr.itemsize() == 4) {
    const auto a = py::array_t<float, py::array::forcecast>::ensure(arr);
    const auto u = a.unchecked<1>();
    for (std::size_t i = 0; i < n; ++i) {
      out.v[i] = u(static_cast<py::ssize_t>(i));
      note(i, out.v[i]);
    }
  } else {
    const auto a = py::array_t<double, py::array::forcecast>::ensure(arr);
    if (!a) throw py::error_already_set();
    const auto u = a.unchecked<1>();
    for (std::size_t i = 0; i < n; ++i) {
      const double d = u(static_cast<py::ssize_t>(i));
      out.v[i] = static_cast<float>(d);
      note(i, d);
    }
  }
  return out;
}

float real32(double v, const char* name) {
  // 3.5e38 is above the largest 32-bit float, about 3.4e38, and turns infinite here; the message
  // still shows the value as given.
  const auto f = static_cast<float>(v);
  if (!std::isfinite(f))
    throw Refusal("Error: parameter " + std::string(name) + " = " + shortest(v) +
                  " is not a finite 32-bit number");
  return f;
}

}  // namespace chiextract::python
