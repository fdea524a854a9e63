// The Python module chiextract._chiextract: the library's reduce, readers
// and writers on numpy arrays. Inputs are checked here, at the edge, and
// turned into the library's Parameters and Spectrum; the reduction itself is
// the library's, so the arrays hold the bits the programs' tables print.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "batch/summary.hpp"
#include "chiextract/athena.hpp"
#include "chiextract/chiextract.hpp"
#include "chiextract/export.hpp"
#include "chiextract/hdf5.hpp"
#include "chiextract/prep.hpp"
#include "chiextract/series.hpp"

namespace batch = chiextract::batch;

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using chiextract::Parameters;
using chiextract::Reduction;
using chiextract::Refusal;
using chiextract::Spectrum;
using chiextract::Variant;

// The keyword parameters of one reduction, as reduce and reduce_many name
// them.
constexpr const char* kParameterNames[] = {"x1", "x2",   "xx1",   "xx2",  "flat",
                                           "kpower", "s", "norm", "title", "fname"};
constexpr const char* kRequiredNames[] = {"x1", "x2", "xx1", "xx2"};

// --- texts -------------------------------------------------------------------

// Bytes from the library (titles, log lines, messages) as str. They are
// normally ASCII; anything else is kept byte for byte through surrogate
// escapes, so a title from a Latin-1 file reads and writes back unchanged.
py::str text(std::string_view bytes) {
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                     "surrogateescape");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// A str as the bytes it came from (the inverse of text()).
std::string bytes_of(const py::handle& s, const char* what) {
  if (!PyUnicode_Check(s.ptr()))
    throw py::type_error(std::string(what) + " must be a str, not " +
                         std::string(py::str(py::type::of(s).attr("__name__"))));
  PyObject* b = PyUnicode_AsEncodedString(s.ptr(), "utf-8", "surrogateescape");
  if (!b) throw py::error_already_set();
  const auto owned = py::reinterpret_steal<py::bytes>(b);
  return std::string(owned);
}

py::list lines_of(std::string_view log) {
  py::list lines;
  while (!log.empty()) {
    const std::size_t end = log.find('\n');
    lines.append(text(log.substr(0, end)));
    if (end == std::string_view::npos) break;
    log.remove_prefix(end + 1);
  }
  return lines;
}

py::list texts(const std::vector<std::string>& items) {
  py::list out;
  for (const std::string& s : items) out.append(text(s));
  return out;
}

// The shortest decimal text that reads back as v.
template <class T>
std::string shortest(T v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// --- the Refused exception ---------------------------------------------------

PyObject* refused_type = nullptr;  // created once at import, lives as long as the process

// The Refused instance for a refusal: the message as the program prints it,
// the log written before it and the warnings.
py::object refused_object(const Refusal& e) {
  py::object exc = py::reinterpret_borrow<py::object>(refused_type)(text(e.what()));
  exc.attr("log") = lines_of(e.log());
  exc.attr("warnings") = texts(e.warnings());
  return exc;
}

// --- numbers in ----------------------------------------------------------------

// The values of a one-dimensional sequence of real numbers (a list, a tuple,
// any numpy array of integers or floats) as 32-bit floats, the precision of
// the spectrum files. float32 input is taken as it is; anything else goes
// through float64 and is rounded to nearest once.
struct Values {
  std::vector<float> v;
  std::optional<std::pair<std::size_t, double>> not_finite;  // the first such value
};

py::handle numpy_asarray() {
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

// A list or tuple of Python floats and ints, read without numpy (a tenth of
// the time); anything else in it leaves it to numpy.
std::optional<Values> plain_numbers(const py::handle& obj) {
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
      const bool real = PyNumber_Check(p) && !PyComplex_Check(p) && !PyBool_Check(p);
      const double d = real ? PyFloat_AsDouble(p) : 0.0;
      if (!real || (d == -1.0 && PyErr_Occurred())) {
        PyErr_Clear();
        throw py::value_error(what + " must hold real numbers; " + what + "[" + std::to_string(i) +
                              "] is " + std::string(py::repr(item)));
      }
      m(static_cast<py::ssize_t>(i)) = d;
    }
    arr = reals;
  } else if (kind != 'f' && kind != 'i' && kind != 'u') {
    throw py::value_error(what + " must hold real numbers; its values are of type " +
                          std::string(py::str(arr.dtype())));
  }
  Values out;
  const auto n = static_cast<std::size_t>(arr.shape(0));
  out.v.resize(n);
  auto note = [&](std::size_t i, double original) {
    if (!std::isfinite(out.v[i]) && !out.not_finite) out.not_finite = {i, original};
  };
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

// A parameter as the 32-bit value PARFILE would hold; a value that is not
// finite there is refused as the program refuses a number too large for it.
float real32(double v, const char* name) {
  const auto f = static_cast<float>(v);
  if (!std::isfinite(f))
    throw Refusal("Error: parameter " + std::string(name) + " = " + shortest(v) +
                  " is not a finite 32-bit number");
  return f;
}

// --- one job ---------------------------------------------------------------------

// What one reduction needs, or the refusal its inputs already earn.
struct Job {
  Parameters par;
  Spectrum spectrum;
  Variant variant = Variant::difference;
  std::optional<Refusal> refused;
};

struct Settings {
  double x1 = 0, x2 = 0, xx1 = 0, xx2 = 0, flat = 0.5, s = 0;
  int kpower = 2;
  bool norm = false;
  std::string title, fname;
};

// The job for these arrays and settings; a value problem becomes the job's
// refusal, a type problem is raised.
Job make_job(Values xv, Values mv, const Settings& set) {
  Job job;
  job.spectrum.title = set.title;
  job.variant = set.norm ? Variant::normalised : Variant::difference;
  try {
    job.par.FNAME = set.fname;
    job.par.X1 = real32(set.x1, "x1");
    job.par.X2 = real32(set.x2, "x2");
    job.par.XX1 = real32(set.xx1, "xx1");
    job.par.XX2 = real32(set.xx2, "xx2");
    job.par.FLAT = real32(set.flat, "flat");
    job.par.KPOWER = set.kpower;
    real32(set.s, "s");
    job.par.S = set.s;
    // Lengths and the point count are the library's to refuse; values only
    // where they pair up and fit.
    if (xv.v.size() == mv.v.size() && xv.v.size() <= static_cast<std::size_t>(chiextract::kMaxPoints))
      for (const auto& [bad, name] : {std::pair{&xv, "x"}, std::pair{&mv, "mu"}})
        if (bad->not_finite)
          throw Refusal("Error: spectrum (in memory): " + std::string(name) + "[" +
                        std::to_string(bad->not_finite->first) + "] = " +
                        shortest(bad->not_finite->second) + " is not a finite 32-bit number");
  } catch (const Refusal& e) {
    job.refused = e;
  }
  job.spectrum.x = std::move(xv.v);
  job.spectrum.mu = std::move(mv.v);
  return job;
}

Reduction run_job(const Job& job) {
  if (job.refused) throw *job.refused;
  Reduction r = chiextract::reduce(job.par, job.spectrum, job.variant);
  r.log.shrink_to_fit();  // the log's room reserved for a long search
  return r;
}

// A parameter given by name (in reduce_many's keywords or a spectrum's
// dict) as the type it must have.
template <class T>
T setting(const py::handle& value, const std::string& name) {
  try {
    return value.cast<T>();
  } catch (const py::cast_error&) {
    throw py::type_error(name + " must be " +
                         (std::is_same_v<T, int> ? "a 32-bit integer" : std::is_same_v<T, bool> ? "a bool" : "a number") +
                         ", not " + std::string(py::str(py::type::of(value).attr("__name__"))));
  }
}

void apply(Settings& set, const std::string& key, const py::handle& v, const std::string& where) {
  const std::string name = where + key;
  if (key == "x1") set.x1 = setting<double>(v, name);
  else if (key == "x2") set.x2 = setting<double>(v, name);
  else if (key == "xx1") set.xx1 = setting<double>(v, name);
  else if (key == "xx2") set.xx2 = setting<double>(v, name);
  else if (key == "flat") set.flat = setting<double>(v, name);
  else if (key == "s") set.s = setting<double>(v, name);
  else if (key == "kpower") set.kpower = setting<int>(v, name);
  else if (key == "norm") set.norm = setting<bool>(v, name);
  else if (key == "title") set.title = bytes_of(v, name.c_str());
  else if (key == "fname") set.fname = bytes_of(v, name.c_str());
  else {
    std::string known;
    for (const char* n : kParameterNames) known += (known.empty() ? "" : ", ") + std::string(n);
    throw py::type_error(where + "unknown parameter '" + key + "' (known: " + known + ")");
  }
}

struct Given {
  Settings set;
  std::vector<std::string> keys;
};

void take(Given& g, const py::dict& d, const std::string& where, bool skip_arrays) {
  for (const auto& [k, v] : d) {
    if (!PyUnicode_Check(k.ptr())) throw py::type_error(where + "parameter names must be str");
    const std::string key = k.cast<std::string>();
    if (skip_arrays && (key == "x" || key == "mu")) continue;
    apply(g.set, key, v, where);
    g.keys.push_back(key);
  }
}

void require(const Given& g, const std::string& where,
             const std::string& hint = " (give it to reduce_many or in the spectrum's dict)") {
  for (const char* name : kRequiredNames)
    if (std::find(g.keys.begin(), g.keys.end(), name) == g.keys.end())
      throw py::type_error(where + "parameter '" + std::string(name) + "' is missing" + hint);
}

// reduce's arguments by position and by name, checked one by one so that a
// missing, unknown or mistyped one is named in a line (pybind11's own
// message would list every array in full).
constexpr const char* kReduceArguments[] = {"x",      "mu", "x1",   "x2",    "xx1",  "xx2",
                                            "flat",   "kpower", "s", "norm", "title", "fname"};

py::dict reduce_arguments(const py::args& args, const py::kwargs& kwargs) {
  constexpr std::size_t n = std::size(kReduceArguments);
  if (args.size() > n)
    throw py::type_error("reduce takes at most " + std::to_string(n) + " arguments (" +
                         std::to_string(args.size()) + " given)");
  py::dict given;
  for (std::size_t i = 0; i < args.size(); ++i) given[kReduceArguments[i]] = args[i];
  for (const auto& [k, v] : kwargs) {
    if (given.contains(k))
      throw py::type_error("reduce got two values for '" + k.cast<std::string>() + "'");
    given[k] = v;
  }
  for (const char* name : {"x", "mu"})
    if (!given.contains(name))
      throw py::type_error("reduce: the argument '" + std::string(name) + "' is missing");
  return given;
}

// One item of reduce_many: an (x, mu) pair, a Spectrum, or a mapping with
// x, mu and parameters of its own over the call's.
Job item_job(const py::handle& item, const Given& common, std::size_t index) {
  const std::string where = "spectra[" + std::to_string(index) + "]: ";
  Given g = common;
  if (py::isinstance<Spectrum>(item)) {
    const auto& sp = item.cast<const Spectrum&>();
    g.set.title = sp.title;
    require(g, where);
    return make_job(Values{sp.x, {}}, Values{sp.mu, {}}, g.set);
  }
  if (PyDict_Check(item.ptr()) || py::hasattr(item, "keys")) {
    const py::dict d(py::reinterpret_borrow<py::object>(item));
    if (!d.contains("x") || !d.contains("mu"))
      throw py::type_error(where + "a spectrum given as a dict needs the keys 'x' and 'mu'");
    take(g, d, where, true);
    require(g, where);
    return make_job(real_values(d["x"], where + "x"), real_values(d["mu"], where + "mu"), g.set);
  }
  if (PySequence_Check(item.ptr()) && !PyUnicode_Check(item.ptr()) && py::len(item) == 2) {
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(item);
    require(g, where);
    return make_job(real_values(pair[0], where + "x"), real_values(pair[1], where + "mu"), g.set);
  }
  throw py::type_error(where + "a spectrum must be an (x, mu) pair, a dict with 'x' and 'mu', "
                       "or a Spectrum");
}

// --- arrays out ---------------------------------------------------------------------

// A read-only float32 view of a vector that `owner` keeps alive.
py::array view(const std::vector<float>& v, const py::handle& owner) {
  if (v.empty()) return py::array_t<float>(0);
  py::array_t<float> a(static_cast<py::ssize_t>(v.size()), v.data(), owner);
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

template <class T, class F>
py::array column(const std::vector<chiextract::Pass>& passes, F field) {
  py::array_t<T> a(static_cast<py::ssize_t>(passes.size()));
  auto m = a.template mutable_unchecked<1>();
  for (std::size_t i = 0; i < passes.size(); ++i) m(static_cast<py::ssize_t>(i)) = field(passes[i]);
  return a;
}

py::dict passes_dict(const std::vector<chiextract::Pass>& p) {
  const float nan = std::nanf("");
  auto measured = [nan](float chiextract::Pass::*m) {
    return [m, nan](const chiextract::Pass& q) { return q.transformed ? q.*m : nan; };
  };
  return py::dict(
      "L"_a = column<std::int32_t>(p, [](const auto& q) { return q.L; }),
      "J"_a = column<std::int32_t>(p, [](const auto& q) { return q.J; }),
      "S"_a = column<float>(p, [](const auto& q) { return q.S; }),
      "B"_a = column<float>(p, [](const auto& q) { return q.B; }),
      "dlim"_a = column<float>(p, [](const auto& q) { return q.DLIM; }),
      "HR"_a = column<float>(p, measured(&chiextract::Pass::HR)),
      "HM"_a = column<float>(p, measured(&chiextract::Pass::HM)),
      "HN"_a = column<float>(p, measured(&chiextract::Pass::HN)));
}

py::dict parameters_dict(const Parameters& p) {
  return py::dict("fname"_a = text(p.FNAME), "x1"_a = p.X1, "x2"_a = p.X2, "xx1"_a = p.XX1,
                  "xx2"_a = p.XX2, "flat"_a = p.FLAT, "kpower"_a = p.KPOWER, "s"_a = p.S);
}

py::object float32(float v) {
  static const py::handle f = py::module_::import("numpy").attr("float32").cast<py::object>().release();
  return f(v);
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// --- pickling ----------------------------------------------------------------------

// A Reduction or a Spectrum as a tuple of plain values and back, bit for
// bit: floats as their bytes, texts as bytes. The first element names the
// layout, so that a change of it is refused rather than misread.
constexpr int kPickleLayout = 1;

py::bytes raw(const std::vector<float>& v) {
  return py::bytes(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

std::vector<float> floats_of(const py::handle& b) {
  const std::string bytes = b.cast<std::string>();
  if (bytes.size() % sizeof(float) != 0) throw py::value_error("not a pickled chiextract object");
  std::vector<float> v(bytes.size() / sizeof(float));
  std::copy_n(bytes.data(), bytes.size(), reinterpret_cast<char*>(v.data()));
  return v;
}

py::tuple reduction_state(const Reduction& r) {
  const Parameters& p = r.parameters;
  py::list passes, warnings;
  for (const auto& q : r.passes)
    passes.append(py::make_tuple(q.L, q.J, q.S, q.B, q.DLIM, q.transformed, q.HR, q.HM, q.HN,
                                 q.HMLIM, q.HRDIF));
  for (const auto& w : r.warnings) warnings.append(py::bytes(w));
  const int variant = r.variant ? static_cast<int>(*r.variant) : -1;
  return py::make_tuple(
      kPickleLayout, variant,
      py::make_tuple(py::bytes(p.FNAME), p.X1, p.X2, p.XX1, p.XX2, p.FLAT, p.KPOWER, p.S),
      py::make_tuple(py::bytes(r.title), py::bytes(r.echo), py::bytes(r.log),
                     py::bytes(r.window_header), py::bytes(r.range_header)),
      passes, r.searched, r.S, py::make_tuple(r.window[0], r.window[1], r.window[2], r.window[3]),
      r.kmin, r.kmax, r.NR, warnings,
      py::make_tuple(raw(r.k), raw(r.chi), raw(r.background), raw(r.k_grid), raw(r.chikw),
                     raw(r.r), raw(r.ft_re), raw(r.ft_im), raw(r.ft_mod)));
}

Reduction reduction_from(const py::tuple& t) {
  if (t.size() != 13 || t[0].cast<int>() != kPickleLayout)
    throw py::value_error("not a pickled chiextract.Reduction of this version");
  Reduction r;
  const int variant = t[1].cast<int>();
  if (variant >= 0) r.variant = static_cast<Variant>(variant);
  const auto par = t[2].cast<py::tuple>();
  r.parameters.FNAME = par[0].cast<std::string>();
  r.parameters.X1 = par[1].cast<float>();
  r.parameters.X2 = par[2].cast<float>();
  r.parameters.XX1 = par[3].cast<float>();
  r.parameters.XX2 = par[4].cast<float>();
  r.parameters.FLAT = par[5].cast<float>();
  r.parameters.KPOWER = par[6].cast<int>();
  r.parameters.S = par[7].cast<double>();
  const auto texts_in = t[3].cast<py::tuple>();
  r.title = texts_in[0].cast<std::string>();
  r.echo = texts_in[1].cast<std::string>();
  r.log = texts_in[2].cast<std::string>();
  r.window_header = texts_in[3].cast<std::string>();
  r.range_header = texts_in[4].cast<std::string>();
  for (const py::handle h : t[4].cast<py::list>()) {
    const auto q = h.cast<py::tuple>();
    r.passes.push_back({q[0].cast<int>(), q[1].cast<int>(), q[2].cast<float>(), q[3].cast<float>(),
                        q[4].cast<float>(), q[5].cast<bool>(), q[6].cast<float>(), q[7].cast<float>(),
                        q[8].cast<float>(), q[9].cast<float>(), q[10].cast<float>()});
  }
  r.searched = t[5].cast<bool>();
  r.S = t[6].cast<float>();
  const auto corners = t[7].cast<py::tuple>();
  for (std::size_t i = 0; i < 4; ++i) r.window[i] = corners[i].cast<float>();
  r.kmin = t[8].cast<float>();
  r.kmax = t[9].cast<float>();
  r.NR = t[10].cast<int>();
  for (const py::handle w : t[11].cast<py::list>()) r.warnings.push_back(w.cast<std::string>());
  const auto tables = t[12].cast<py::tuple>();
  std::vector<float>* const columns[] = {&r.k,     &r.chi, &r.background, &r.k_grid, &r.chikw,
                                         &r.r,     &r.ft_re, &r.ft_im,    &r.ft_mod};
  for (std::size_t i = 0; i < std::size(columns); ++i) *columns[i] = floats_of(tables[i]);
  // write_run takes NR rows of the first five columns and as many rows of
  // the transform as r holds.
  const auto nr = static_cast<std::size_t>(std::max(r.NR, 0));
  for (std::size_t i = 0; i < std::size(columns); ++i)
    if (columns[i]->size() != (i < 5 ? nr : r.r.size()) || r.NR < 0)
      throw py::value_error("not a pickled chiextract.Reduction: its tables do not agree in length");
  return r;
}

py::tuple spectrum_state(const Spectrum& s) {
  return py::make_tuple(kPickleLayout, py::bytes(s.title), raw(s.x), raw(s.mu), py::bytes(s.source));
}

Spectrum spectrum_from(const py::tuple& t) {
  if (t.size() != 5 || t[0].cast<int>() != kPickleLayout)
    throw py::value_error("not a pickled chiextract.Spectrum of this version");
  return Spectrum{t[1].cast<std::string>(), floats_of(t[2]), floats_of(t[3]), t[4].cast<std::string>()};
}

// --- the pool ------------------------------------------------------------------------

using Outcome = std::variant<std::monostate, Reduction, Refusal>;

// Runs every job on `threads` threads (the calling one among them) without
// the GIL; each thread takes the next job in turn. Errors other than
// refusals (out of memory) are raised after all threads are done.
std::vector<Outcome> run_all(const std::vector<Job>& jobs, unsigned threads) {
  std::vector<Outcome> out(jobs.size());
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < jobs.size();) {
      try {
        out[i] = run_job(jobs[i]);
      } catch (const Refusal& e) {
        out[i] = e;
      } catch (...) {
        if (!failed.exchange(true)) failure = std::current_exception();
        return;
      }
    }
  };
  {
    py::gil_scoped_release unlocked;
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return out;
}

// --- prep ------------------------------------------------------------------------------

// A column as chiextract-prep names it: a number from 1 or a label; for
// the fluorescence a sum may also be a sequence of columns.
std::string column_name(const py::handle& v, const std::string& name, bool sum = false) {
  if (PyUnicode_Check(v.ptr())) return bytes_of(v, name.c_str());
  if (PyIndex_Check(v.ptr()) && !PyBool_Check(v.ptr())) return std::to_string(v.cast<long long>());
  if (sum && PySequence_Check(v.ptr())) {
    std::string joined;
    for (const py::handle item : py::reinterpret_borrow<py::sequence>(v))
      joined += (joined.empty() ? "" : "+") + column_name(item, name);
    if (!joined.empty()) return joined;
  }
  throw py::type_error(name + " must be a column number (from 1) or a column label" +
                       (sum ? std::string(", or a sequence of them to sum") : std::string()));
}

template <class T>
std::array<T, 2> pair_option(const py::handle& v, const std::string& name,
                             const std::function<T(const py::handle&, const std::string&)>& one) {
  if (!PySequence_Check(v.ptr()) || PyUnicode_Check(v.ptr()) || py::len(v) != 2)
    throw py::type_error(name + " must be a pair");
  const auto seq = py::reinterpret_borrow<py::sequence>(v);
  return {one(seq[0], name + "[0]"), one(seq[1], name + "[1]")};
}

// The options of chiextract-prep, for one file or a series of scans.
struct PrepSettings {
  chiextract::PrepOptions prep;
  chiextract::SeriesOptions series;
  std::optional<std::string> group;  // of an Athena project: its number or label
};

PrepSettings prep_options(const py::kwargs& kw) {
  PrepSettings settings;
  chiextract::PrepOptions& o = settings.prep;
  chiextract::SeriesOptions& series = settings.series;
  const auto column = [](const py::handle& v, const std::string& n) { return column_name(v, n); };
  const auto number = [](const py::handle& v, const std::string& n) {
    return real32(setting<double>(v, n), n.c_str());
  };
  for (const auto& [k, v] : kw) {
    const std::string key = k.cast<std::string>();
    if (v.is_none()) continue;
    if (key == "energy") o.energy = column_name(v, key);
    else if (key == "mu") o.mu = column_name(v, key);
    else if (key == "trans") o.trans = pair_option<std::string>(v, key, column);
    else if (key == "fluo") {
      const auto sum = [](const py::handle& c, const std::string& n) { return column_name(c, n, true); };
      const std::array<std::string, 2> f = pair_option<std::string>(v, key, sum);
      o.fluo = f;
    } else if (key == "e0") {
      if (py::isinstance<py::str>(v) && v.cast<std::string>() == "find")
        o.e0_find = true;
      else
        o.e0 = setting<double>(v, key);
    } else if (key == "group") {
      if (PyIndex_Check(v.ptr()) && !PyBool_Check(v.ptr())) {
        const long long n = v.cast<long long>();
        if (n < 1) throw py::value_error("prep: group counts from 1");
        settings.group = std::to_string(n);
      } else if (py::isinstance<py::str>(v)) {
        settings.group = bytes_of(v, "group");
        if (*settings.group == "all")
          throw py::value_error("prep: group='all' writes folders; prepare each group by its number instead");
      } else {
        throw py::type_error("group must be a group number (from 1) or a group's label");
      }
    } else if (key == "raw") o.raw = setting<bool>(v, key);
    else if (key == "units") o.units = bytes_of(v, key.c_str());
    else if (key == "dspacing") o.dspacing = setting<double>(v, key);
    else if (key == "name") o.name = bytes_of(v, key.c_str());
    else if (key == "force") o.force = setting<bool>(v, key);
    else if (key == "range") o.range = pair_option<float>(v, key, number);
    else if (key == "window") o.window = pair_option<float>(v, key, number);
    else if (key == "flat") o.flat = number(v, key);
    else if (key == "kpower") o.kpower = setting<int>(v, key);
    else if (key == "s") {
      const double value = setting<double>(v, key);
      real32(value, "s");  // finite, as reduce takes it
      o.s = value;
    } else if (key == "scan") {
      series.scan = py::isinstance<py::str>(v) && v.cast<std::string>() == "all" ? 0 : setting<int>(v, key);
      if (series.scan < 0) throw py::value_error("prep: scan counts from 1 (or 'all')");
    } else if (key == "ref") series.ref = pair_option<std::string>(v, key, column);
    else if (key == "ref_e0") series.ref_e0 = setting<double>(v, key);
    else if (key == "align") series.align = setting<bool>(v, key);
    else if (key == "shift") series.shift = setting<double>(v, key);
    else if (key == "deglitch") {
      if (py::isinstance<py::bool_>(v)) {
        if (v.cast<bool>()) series.deglitch = chiextract::kDefaultGlitchFactor;
      } else {
        series.deglitch = setting<double>(v, key);
      }
    } else if (key == "drop_outliers") series.drop_outliers = setting<bool>(v, key);
    else if (key == "remove") {
      for (const py::handle e : py::iter(v)) series.remove.push_back(setting<double>(e, key));
    } else
      throw py::type_error("prep: unknown option '" + key +
                           "' (known: energy, mu, trans, fluo, e0, raw, units, dspacing, name, "
                           "force, range, window, flat, kpower, s, scan, ref, ref_e0, align, "
                           "shift, deglitch, drop_outliers, remove, group)");
  }
  return settings;
}

// One path, or a sequence of paths (repeated scans of one sample).
std::vector<std::filesystem::path> prep_paths(const py::object& paths) {
  std::vector<std::filesystem::path> out;
  if (py::isinstance<py::str>(paths) || py::hasattr(paths, "__fspath__")) {
    out.push_back(paths.cast<std::filesystem::path>());
  } else {
    for (const py::handle p : py::iter(paths)) out.push_back(p.cast<std::filesystem::path>());
  }
  if (out.empty()) throw py::value_error("prep: give at least one file");
  return out;
}

py::object optional_float(const std::optional<double>& v) {
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}

py::array float_copy(const std::vector<float>& v) {
  return py::array_t<float>(static_cast<py::ssize_t>(v.size()), v.data());
}

py::dict prepared_dict(chiextract::Prepared&& p) {
  py::list columns;
  for (const auto& c : p.columns)
    columns.append(py::dict("number"_a = c.number, "label"_a = text(c.label), "role"_a = text(c.role)));
  const py::object provenance = py::module_::import("json").attr("loads")(text(p.provenance));
  py::dict d("energy"_a = float_copy(p.spectrum.x), "mu"_a = float_copy(p.spectrum.mu),
             "e0"_a = p.e0, "edge_step"_a = p.edge_step, "title"_a = text(p.spectrum.title),
             "parameters"_a = parameters_dict(p.parameters), "provenance"_a = provenance);
  d["name"] = text(p.name);
  d["source"] = text(p.source.string());
  d["e0_found"] = optional_float(p.e0_found);
  d["e0_stated"] = optional_float(p.e0_stated);
  d["normalized"] = p.normalized;
  d["xanes"] = text(chiextract::xanes_text(p));
  d["exafs_refused"] = p.exafs_refused ? py::object(text(*p.exafs_refused)) : py::object(py::none());
  d["points_read"] = p.points_read;
  d["points_merged"] = p.points_merged;
  d["points_written"] = p.points_written;
  d["binned"] = p.binned;
  d["columns"] = columns;
  d["formula"] = text(p.formula);
  d["summary"] = texts(p.summary);
  d["warnings"] = texts(p.warnings);
  d["spectrum"] = py::cast(std::move(p.spectrum));
  return d;
}

// --- HDF5 series and stacks ---------------------------------------------------------------

// One HDF5 path given to prep.
bool hdf5_path(const std::vector<std::filesystem::path>& files) {
  return files.size() == 1 && chiextract::hdf5_input(files.front());
}

// prep's options of an HDF5 series, taken out of the keywords: entry (a
// name, a sequence of names or "all"), spectra ("A:B[:STEP]"), spectrum
// (an index of the selection) and e0="first".
struct Hdf5Prep {
  chiextract::Hdf5Selection selection;
  std::size_t spectrum = 0;
  bool spectrum_given = false;
  bool e0_first = false;
  bool any = false;
};

Hdf5Prep hdf5_options(py::dict& kw) {
  Hdf5Prep h;
  if (kw.contains("entry") && !kw["entry"].is_none()) {
    const py::object v = kw["entry"];
    if (py::isinstance<py::str>(v)) {
      const std::string names = bytes_of(v, "entry");
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = names.find(',', start);
        h.selection.entries.push_back(names.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else {
      for (const py::handle e : py::iter(v)) h.selection.entries.push_back(bytes_of(e, "entry"));
    }
    h.any = true;
  }
  if (kw.contains("spectra") && !kw["spectra"].is_none()) {
    h.selection.spectra = bytes_of(kw["spectra"], "spectra");
    h.any = true;
  }
  if (kw.contains("spectrum") && !kw["spectrum"].is_none()) {
    const long long n = setting<long long>(kw["spectrum"], "spectrum");
    if (n < 0) throw py::value_error("prep: spectrum counts from 0");
    h.spectrum = static_cast<std::size_t>(n);
    h.spectrum_given = h.any = true;
  }
  if (kw.contains("e0") && py::isinstance<py::str>(kw["e0"]) && kw["e0"].cast<std::string>() == "first") {
    h.e0_first = h.any = true;
    PyDict_DelItemString(kw.ptr(), "e0");
  }
  for (const char* key : {"entry", "spectra", "spectrum"})
    if (kw.contains(key)) PyDict_DelItemString(kw.ptr(), key);
  return h;
}

// One spectrum of an HDF5 series prepared, as chiextract-prep --spectrum does.
chiextract::Prepared prep_hdf5(const std::filesystem::path& file, chiextract::PrepOptions options,
                               const Hdf5Prep& h) {
  const std::string f = file.string();
  const chiextract::Hdf5Series series = chiextract::Hdf5Series::open(file, options, h.selection);
  if (!h.spectrum_given && series.size() > 1)
    throw Refusal("Error: file " + f + ": the selection holds " + std::to_string(series.size()) +
                  " spectra: give spectrum=N (from 0) to prepare one");
  if (h.spectrum >= series.size())
    throw Refusal("Error: file " + f + ": spectrum " + std::to_string(h.spectrum) + " is beyond the selection's " +
                  std::to_string(series.size()) + " spectra (counted from 0)");
  if (h.e0_first && h.spectrum > 0)
    options.e0 = chiextract::prepare_hdf5(series, series.read(0, 1).spectra.at(0), options).e0;
  return chiextract::prepare_hdf5(series, series.read(h.spectrum, 1).spectra.at(0), options);
}

// The rows of a 2-D array of numbers (or the one row of a 1-D array, shared
// by `rows` spectra), as the 32-bit values a spectrum holds.
std::vector<Values> stack_rows(const py::object& obj, const char* what, std::size_t rows, bool shared_ok) {
  py::array arr = py::isinstance<py::array>(obj) ? py::reinterpret_borrow<py::array>(obj)
                                                  : py::array(numpy_asarray()(obj));
  const char kind = arr.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u')
    throw py::value_error(std::string(what) + " must hold real numbers; its values are of type " +
                          std::string(py::str(arr.dtype())));
  if (!(arr.ndim() == 2 || (shared_ok && arr.ndim() == 1)))
    throw py::value_error(std::string(what) + " must be a 2-D stack [spectra, points]" +
                          (shared_ok ? " or 1-D [points], shared" : "") + "; it has shape " + shape_text(arr));
  if (arr.ndim() == 2 && rows != static_cast<std::size_t>(-1) && static_cast<std::size_t>(arr.shape(0)) != rows)
    throw py::value_error(std::string(what) + " has " + std::to_string(arr.shape(0)) +
                          " rows; the stack has " + std::to_string(rows) + " spectra");
  const auto a = py::array_t<double, py::array::forcecast | py::array::c_style>::ensure(arr);
  if (!a) throw py::error_already_set();
  const std::size_t n = a.ndim() == 2 ? static_cast<std::size_t>(a.shape(0)) : 1;
  const std::size_t points = static_cast<std::size_t>(a.shape(a.ndim() - 1));
  std::vector<Values> out(n);
  const double* data = a.data();
  for (std::size_t r = 0; r < n; ++r) {
    Values& v = out[r];
    v.v.resize(points);
    for (std::size_t i = 0; i < points; ++i) {
      const double d = data[r * points + i];
      v.v[i] = static_cast<float>(d);
      if (!std::isfinite(v.v[i]) && !v.not_finite) v.not_finite = {i, d};
    }
  }
  return out;
}

// A float32 array [rows, width] of NaN.
py::array_t<float> nan_table(std::size_t rows, std::size_t width) {
  py::array_t<float> a({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(width)});
  std::fill(a.mutable_data(), a.mutable_data() + rows * width, std::nanf(""));
  return a;
}

py::dict stack_dict(const std::vector<Outcome>& done) {
  const std::size_t n = done.size();
  std::size_t width = 0;
  for (const Outcome& o : done)
    if (const auto* r = std::get_if<Reduction>(&o)) width = std::max<std::size_t>(width, r->k.size());
  const char* tables[] = {"k", "chi", "background", "k_grid", "chikw"};
  std::vector<std::vector<float> Reduction::*> fields = {&Reduction::k, &Reduction::chi, &Reduction::background,
                                                         &Reduction::k_grid, &Reduction::chikw};
  const char* transforms[] = {"ft_re", "ft_im", "ft_mod"};
  std::vector<std::vector<float> Reduction::*> ft = {&Reduction::ft_re, &Reduction::ft_im, &Reduction::ft_mod};
  py::dict d;
  std::vector<py::array_t<float>> t, f;
  for (std::size_t i = 0; i < std::size(tables); ++i) t.push_back(nan_table(n, width));
  for (std::size_t i = 0; i < std::size(transforms); ++i) f.push_back(nan_table(n, chiextract::kFtRows));
  py::array_t<float> r_axis(chiextract::kFtRows);
  std::fill(r_axis.mutable_data(), r_axis.mutable_data() + chiextract::kFtRows, std::nanf(""));
  const char* scalars[] = {"S", "HR", "HM", "HN", "R_peak"};
  std::vector<py::array_t<float>> sc;
  for (std::size_t i = 0; i < std::size(scalars); ++i) sc.push_back(nan_table(n, 1).reshape({static_cast<py::ssize_t>(n)}));
  py::array_t<std::int32_t> nr(static_cast<py::ssize_t>(n)), passes(static_cast<py::ssize_t>(n));
  py::array_t<bool> refused(static_cast<py::ssize_t>(n));
  py::list messages, flags;
  for (std::size_t s = 0; s < n; ++s) {
    const auto* r = std::get_if<Reduction>(&done[s]);
    refused.mutable_data()[s] = r == nullptr;
    nr.mutable_data()[s] = r ? r->NR : 0;
    if (r == nullptr) {
      passes.mutable_data()[s] = 0;
      messages.append(text(std::get<Refusal>(done[s]).what()));
      flags.append(py::str(""));
      continue;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      std::copy((r->*fields[i]).begin(), (r->*fields[i]).end(), t[i].mutable_data() + s * width);
    for (std::size_t i = 0; i < ft.size(); ++i)
      std::copy((r->*ft[i]).begin(), (r->*ft[i]).end(), f[i].mutable_data() + s * chiextract::kFtRows);
    if (r->r.size() == static_cast<std::size_t>(chiextract::kFtRows))
      std::copy(r->r.begin(), r->r.end(), r_axis.mutable_data());
    const batch::LastFit fit = batch::last_fit(*r);
    passes.mutable_data()[s] = fit.passes;
    const float values[] = {fit.S, fit.transformed.HR, fit.transformed.HM, fit.transformed.HN, fit.R_peak};
    for (std::size_t i = 0; i < sc.size(); ++i) sc[i].mutable_data()[s] = values[i];
    messages.append(py::str(""));
    flags.append(text(batch::flags_of(fit)));
  }
  for (std::size_t i = 0; i < std::size(tables); ++i) d[tables[i]] = t[i];
  d["r"] = r_axis;
  for (std::size_t i = 0; i < std::size(transforms); ++i) d[transforms[i]] = f[i];
  for (std::size_t i = 0; i < std::size(scalars); ++i) d[scalars[i]] = sc[i];
  d["nr"] = nr;
  d["passes"] = passes;
  d["refused"] = refused;
  d["message"] = messages;
  d["flags"] = flags;
  return d;
}

// --- docstrings -------------------------------------------------------------------------

constexpr const char* kReduceDoc = R"doc(reduce(x, mu, x1, x2, xx1, xx2, flat=0.5, kpower=2, s=0.0, norm=False, title="", fname="") -> Reduction

Reduce one absorption spectrum to chi(k) and its Fourier transform.

The same reduction as the program chiextract (or chiextract_norm with
norm=True) run on a PARFILE of these values; the arrays hold the bits the
programs' tables print.

Parameters
----------
x : sequence of float, 1-D
    Abscissae: energies above the edge in eV when x2 > 25, else k in 1/A.
    At most 1000 points, at least 2; each value is rounded to float32, the
    precision of the spectrum files.
mu : sequence of float, 1-D, same length as x
    Absorption at each x (dimensionless).
x1, x2 : float
    Analysis range, eV above the edge (x2 > 25) or k in 1/A.
xx1, xx2 : float
    Fourier window limits, on the same scale as x1 and x2.
flat : float, default 0.5
    Flat fraction of the window, 0 (full Hann) to 1 (box).
kpower : int, default 2
    Power of k in the weighting of chi(k).
s : float, default 0.0
    Smoothing parameter of the background: > 0 fixes it, <= 0 searches it.
norm : bool, default False
    chi = (mu - background) / background as in chiextract_norm, instead of
    mu - background.
title : str, default ""
    The spectrum's title (128 characters are kept), shown in the tables'
    headers.
fname : str, default ""
    The file name the log's parameter echo shows (FNAME; 16 characters are
    kept). It names no file here.

Returns
-------
Reduction

Raises
------
Refused
    When the program would stop: the message is the program's.
ValueError, TypeError
    When x or mu is not a one-dimensional sequence of real numbers.

The GIL is released while the reduction runs.
)doc";

constexpr const char* kReduceManyDoc = R"doc(Reduce many spectra on a pool of threads.

Parameters
----------
spectra : sequence
    Each item an (x, mu) pair, a Spectrum (as read_spectrum returns it;
    its title is used), or a dict with keys 'x' and 'mu' and any parameters
    of reduce of its own ('x1', 's', 'title', ...), which override those
    given to this call.
threads : int, default 0
    Number of threads; 0 uses every core the machine has.
**parameters
    The parameters of reduce common to every spectrum (x1, x2, xx1, xx2,
    flat, kpower, s, norm, title, fname).

Returns
-------
list
    In the order of `spectra`: a Reduction for each spectrum reduced, the
    Refused exception object (not raised) for each spectrum refused. One
    refusal never stops the others.

Raises
------
TypeError, ValueError
    When an item is not of one of these forms, a parameter is unknown,
    missing or of the wrong type, or x or mu is no sequence of numbers;
    then nothing is reduced.

The inputs are converted first; then the GIL is released while all the
reductions run.
)doc";

constexpr const char* kReductionDoc = R"doc(The result of one reduction (one run of the program).

Arrays are read-only float32 numpy views, holding exactly what the tables
print to 7 digits; copy them (np.array(r.chi)) to change them.

Attributes
----------
k, chi, background : ndarray, float32, shape (nr,)
    k (1/A) at the analysis points, chi(k) there (CHI.DAT), the fitted
    background there (BGR.DAT; absorption units).
k_grid, chikw : ndarray, float32, shape (nr,)
    k (1/A) from 0 in grid steps of 0.0625 and k^kpower x window x chi(k)
    there (CHIKN.DAT).
r, ft_re, ft_im, ft_mod : ndarray, float32, shape (325,)
    Distance R (A) from 0 in steps of pi/128, real and imaginary part and
    modulus of the Fourier transform (FT.DAT; A^-(kpower+1) up to the
    transform's scaling).
S : float32
    The smoothing parameter of the last fit.
nr : int
    Number of analysis points.
kmin, kmax : float32
    The analysis range converted to k, 1/A.
window : ndarray, float32, shape (4,)
    The four corners of the Fourier window, 1/A.
passes : dict of ndarray
    One entry per fit: 'L' (fit number), 'J' (decade of the search), 'S',
    'B' (roughness of the background), 'dlim' (0.02*D, the roughness
    limit), and the measures of the transform 'HR', 'HM', 'HN' (NaN for a
    fit that was not transformed).
log : list of str
    The lines of HISTORY.DAT.
warnings : list of str
    Warnings of the set-up (abscissae out of order).

A Reduction pickles bit for bit.
)doc";

constexpr const char* kReduceStackDoc = R"doc(Reduce a stack of spectra (a time-resolved series) on a pool of threads.

Each row is reduced as reduce() reduces it, with the same parameters, the
GIL released; a row refused is NaN in every array, with its message.

Parameters
----------
energy : array_like, shape (points,) or (spectra, points)
    x of every spectrum (E - E0 in eV, or k in 1/A), shared or one row each.
mu : array_like, shape (spectra, points)
x1, x2, xx1, xx2, flat, kpower, s, norm
    As reduce takes them.
threads : int, default 0
    0: every core.

Returns
-------
dict of numpy arrays, one row per spectrum
    'k', 'chi', 'background', 'k_grid', 'chikw' (float32, (spectra, NR),
    NaN past a spectrum's own nr), 'r' (float32, (325,)), 'ft_re', 'ft_im',
    'ft_mod' (float32, (spectra, 325)), and per spectrum 'S', 'HR', 'HM',
    'HN', 'R_peak' (float32; the last fit's, as chiextract-batch's
    summary), 'nr', 'passes' (int32), 'refused' (bool), 'message' and
    'flags' (lists of str).

    st = chiextract.reduce_stack(x, mu2d, x1=30, x2=800, xx1=50, xx2=750)
    st["chikw"][st["refused"] == False]
)doc";

constexpr const char* kPrepDoc = R"doc(Prepare a raw beamline file for the reduction, as chiextract-prep does.

Reads an XDI 1.0 file or a plain column file, forms mu, finds E0 and the
edge step, normalises, bins a scan of more than 1000 points, and chooses
the PARFILE values; writes nothing.

Parameters
----------
path : str or os.PathLike, or a sequence of them
    The raw file, or several files: repeated scans of one sample, each
    prepared on its own, calibrated or aligned, and merged (mean of mu on
    the first used scan's energies), as chiextract-prep --merge does; scans
    that are not repeats of one measurement are refused unless force.
energy : str or int, optional
    The energy column (a label, or a number from 1); default the column
    labelled energy, else the first.
mu : str or int, optional
    A column of mu as measured.
trans : (I0, I1), optional
    Transmission: mu = ln(I0/I1).
fluo : (IF, I0), optional
    Fluorescence: mu = IF/I0; IF may be "a+b+c" or a sequence of columns,
    summed.
e0 : float or "find", optional
    The edge energy in eV, instead of finding it; "find": found from the
    data even where an Athena group holds the E0 its owner chose.
group : int or str, optional
    Of an Athena project (path): the group to prepare, its number (from 1)
    or its label; its E0 and ranges are those chosen in Athena (bkg_e0,
    bkg_pre1/2, bkg_nor1/2, fft_kmin/kmax) unless given here. read_athena
    lists the groups.
raw : bool, default False
    Keep mu as measured instead of normalising it to an edge step of 1.
units : {"eV", "keV", "deg"}, optional
    The energy column's units, for files that do not state them.
dspacing : float, optional
    The monochromator's d spacing in A, for units="deg".
name : str, optional
    NAME of the spectrum (NAME.dat in the parameters' fname); default the
    file's base name.
range, window : (float, float), optional
    The analysis range and the Fourier window, eV above the edge, instead
    of the chosen ones.
flat : float, optional
kpower : int, optional
s : float, optional
    The other PARFILE values, instead of the chosen ones.
force : bool, default False
    Apply a reference edge more than 25 eV from ref_e0, merge scans that
    are not repeats, and prepare a spectrum whose edge step is under 10
    times its noise, each with a warning.
scan : int or "all", default "all"
    Only block N (from 1) of each file; a file's blocks are its scans.
ref : (A, B), optional
    The reference foil's mu = ln(A/B), per scan; its edge calibrates it.
ref_e0 : float, optional
    The foil's tabulated edge energy in eV; without it the scans after the
    first are shifted so that their reference edges match the first's.
align : bool, default False
    Without a reference: shift each scan after the first so that its
    derivative dmu/dE matches the first's (least squares, to 0.01 eV).
shift : float, default 0
    eV added to every scan after any calibration.
deglitch : bool or float, optional
    Remove the points departing from the median of the other scans by more
    than 8 (or this many) times the scan's noise before the mean.
drop_outliers : bool, default False
    Leave out of the mean a scan more than three times the median deviation.
remove : sequence of float, optional
    Energies (eV, calibrated scale) whose nearest points are removed.

For an HDF5 file (NeXus entries or one group per scan), energy, mu, trans
and fluo name datasets by their paths relative to each entry, and
entry : str or sequence of str, optional
    The entries read ("all": every one); default the only one.
spectra : str, optional
    "A:B[:STEP]": the spectra selected, from 0, B excluded.
spectrum : int
    The spectrum of the selection to prepare (from 0); needed when it
    holds several. e0="first" takes the first spectrum's E0.
libhdf5 itself crashes on some damaged files, and here it reads them in
the interpreter's process: check a file of unknown origin with
`chiextract-prep F --list` first, which walks it in a child process.

Returns
-------
dict
    'energy' (E - E0 in eV, float32: the spectrum's x), 'mu' (float32),
    'e0' (eV), 'edge_step' (of mu as measured), 'title', 'parameters' (the
    chosen PARFILE values under the names reduce takes, as read_parfile
    gives them), 'provenance' (the record chiextract-prep writes to
    NAME.prep.json, as a dict), 'spectrum' (a Spectrum for reduce_many),
    and 'name', 'source', 'e0_found', 'e0_stated' (eV or None),
    'normalized', 'points_read', 'points_merged', 'points_written',
    'binned', 'columns', 'formula', 'summary', 'warnings', 'xanes' (the
    text of NAME.nor: energy, mu, pre_edge, post_edge, norm, flat, dflat
    under '#' lines; numpy.loadtxt reads it), 'exafs_refused' (None, or why
    a scan too short above its edge has no spectrum and no parameters:
    then 'energy' and 'mu' are empty), and 'scans' (one
    record per scan: source, sha256, scan, e0_found, e0_ref, energy_shift
    in eV, deviation, outlier, used, glitches, suspects, removed,
    deglitched), 'scans_used', 'points_dropped'.

    p = chiextract.prep("feo_rt1.xdi")
    r = chiextract.reduce(p["energy"], p["mu"], title=p["title"], **p["parameters"])

Raises
------
Refused
    With chiextract-prep's message when the file cannot be used.
TypeError
    For an unknown option or one of the wrong type.
)doc";

}  // namespace

PYBIND11_MODULE(_chiextract, m) {
  m.doc() = "The chiextract reduction of X-ray absorption spectra on numpy arrays.";
  py::module_::import("numpy");
  m.attr("__version__") = std::string(chiextract::version());
  m.attr("MAX_POINTS") = chiextract::kMaxPoints;

  refused_type = PyErr_NewExceptionWithDoc(
      "chiextract.Refused",
      "A reduction or a file the program refuses; the message is the program's.\n\n"
      "A subclass of ValueError. Attributes: log (list of str, the lines of\n"
      "HISTORY.DAT written before the refusal) and warnings (list of str).",
      PyExc_ValueError, nullptr);
  if (!refused_type) throw py::error_already_set();
  m.attr("Refused") = py::handle(refused_type);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Refusal& e) {
      const py::object exc = refused_object(e);
      PyErr_SetObject(refused_type, exc.ptr());
    }
  });

  // The classes show as chiextract.X (in help() and in the signatures).
  py::class_<Spectrum> spectrum_class(m, "Spectrum",
                       "A spectrum as read from a file: title (str), x (eV above the edge or\n"
                       "k in 1/A) and mu, read-only float32 arrays, and source (the path).");
  spectrum_class.attr("__module__") = "chiextract";
  spectrum_class.def_property_readonly("title", [](const Spectrum& s) { return text(s.title); })
      .def_property_readonly("x", [](py::object self) { return view(self.cast<const Spectrum&>().x, self); })
      .def_property_readonly("mu", [](py::object self) { return view(self.cast<const Spectrum&>().mu, self); })
      .def_property_readonly("source", [](const Spectrum& s) { return text(s.source); })
      .def("__len__", [](const Spectrum& s) { return s.x.size(); })
      .def(py::pickle(&spectrum_state, &spectrum_from))
      .def("__repr__", [](const Spectrum& s) {
        return "<chiextract.Spectrum " + std::string(py::repr(text(s.title))) + ", " +
               std::to_string(s.x.size()) + " points>";
      });

  auto floats = [](std::vector<float> Reduction::*member) {
    return [member](py::object self) { return view(self.cast<const Reduction&>().*member, self); };
  };
  py::class_<Reduction> reduction_class(m, "Reduction", kReductionDoc);
  reduction_class.attr("__module__") = "chiextract";
  reduction_class.def_property_readonly("k", floats(&Reduction::k), "k at the analysis points, 1/A")
      .def_property_readonly("chi", floats(&Reduction::chi), "chi(k) at the analysis points")
      .def_property_readonly("background", floats(&Reduction::background),
                             "the fitted background at the analysis points")
      .def_property_readonly("k_grid", floats(&Reduction::k_grid), "k from 0 in steps of 0.0625 1/A")
      .def_property_readonly("chikw", floats(&Reduction::chikw), "k^kpower x window x chi(k) on k_grid")
      .def_property_readonly("r", floats(&Reduction::r), "distance R, A, from 0 in steps of pi/128")
      .def_property_readonly("ft_re", floats(&Reduction::ft_re), "real part of the transform")
      .def_property_readonly("ft_im", floats(&Reduction::ft_im), "imaginary part of the transform")
      .def_property_readonly("ft_mod", floats(&Reduction::ft_mod), "modulus of the transform")
      .def_property_readonly("S", [](const Reduction& r) { return float32(r.S); },
                             "smoothing parameter of the last fit")
      .def_property_readonly("nr", [](const Reduction& r) { return r.NR; }, "number of analysis points")
      .def_property_readonly("kmin", [](const Reduction& r) { return float32(r.kmin); },
                             "lower end of the analysis range, 1/A")
      .def_property_readonly("kmax", [](const Reduction& r) { return float32(r.kmax); },
                             "upper end of the analysis range, 1/A")
      .def_property_readonly(
          "window",
          [](const Reduction& r) {
            return py::array_t<float>(4, r.window.data());
          },
          "the four corners of the Fourier window, 1/A (float32)")
      .def_property_readonly("passes", [](const Reduction& r) { return passes_dict(r.passes); },
                             "the figures of each fit, a dict of arrays")
      .def_property_readonly("log", [](const Reduction& r) { return lines_of(r.log); },
                             "the lines of HISTORY.DAT")
      .def_property_readonly("warnings", [](const Reduction& r) { return texts(r.warnings); },
                             "warnings of the set-up")
      .def_property_readonly("title", [](const Reduction& r) { return text(trimmed(r.title)); },
                             "the spectrum's title, without the padding")
      .def_property_readonly("echo", [](const Reduction& r) { return text(r.echo); },
                             "the parameter echo line the log starts with")
      .def_property_readonly("console", [](const Reduction& r) { return text(r.console()); },
                             "what the program shows on the console for this run")
      .def_property_readonly("searched", [](const Reduction& r) { return r.searched; },
                             "True when S was searched (s <= 0)")
      .def_property_readonly(
          "norm",
          [](const Reduction& r) -> py::object {
            if (!r.variant) return py::none();
            return py::bool_(*r.variant == Variant::normalised);
          },
          "True for chi = (mu - background) / background, False for mu - background, None "
          "when read back from a folder")
      .def_property_readonly(
          "parameters",
          [](const Reduction& r) { return parameters_dict(r.parameters); },
          "the parameters of the run as reduce names them (from PARFILE for read_run)")
      .def_property_readonly("window_header", [](const Reduction& r) { return text(r.window_header); },
                             "the header of FT.DAT, CHI.DAT and CHIKN.DAT")
      .def_property_readonly("range_header", [](const Reduction& r) { return text(r.range_header); },
                             "the header of BGR.DAT")
      .def(py::pickle(&reduction_state, &reduction_from))
      .def("__repr__", [](const Reduction& r) {
        std::string kind = r.searched ? "searched" : "fixed";
        return "<chiextract.Reduction " + std::string(py::repr(text(trimmed(r.title)))) + ": nr=" +
               std::to_string(r.NR) + ", S=" + shortest(r.S) + " (" + kind + ", " +
               std::to_string(r.passes.size()) + (r.passes.size() == 1 ? " fit)>" : " fits)>");
      });

  m.def(
      "reduce",
      [](const py::args& args, const py::kwargs& kwargs) {
        const py::dict given = reduce_arguments(args, kwargs);
        Given g;
        take(g, given, "reduce: ", true);
        require(g, "reduce: ", "");
        const Job job = make_job(real_values(given["x"], "x"), real_values(given["mu"], "mu"), g.set);
        py::gil_scoped_release unlocked;
        return run_job(job);
      },
      kReduceDoc);

  m.def(
      "reduce_many",
      [](const py::object& spectra, int threads, const py::kwargs& parameters) {
        if (threads < 0) throw py::value_error("threads must be 0 (every core) or more");
        Given common;
        take(common, parameters, "", false);
        std::vector<Job> jobs;
        const py::sequence items = py::reinterpret_borrow<py::sequence>(
            PySequence_Check(spectra.ptr()) ? spectra : py::list(spectra));
        jobs.reserve(py::len(items));
        for (std::size_t i = 0; i < py::len(items); ++i) jobs.push_back(item_job(items[i], common, i));
        unsigned n = threads > 0 ? static_cast<unsigned>(threads) : std::thread::hardware_concurrency();
        n = std::clamp<unsigned>(n, 1, static_cast<unsigned>(std::max<std::size_t>(jobs.size(), 1)));
        std::vector<Outcome> done = run_all(jobs, n);
        py::list out(done.size());
        for (std::size_t i = 0; i < done.size(); ++i) {
          if (auto* r = std::get_if<Reduction>(&done[i]))
            out[i] = py::cast(std::move(*r));
          else
            out[i] = refused_object(std::get<Refusal>(done[i]));
        }
        return out;
      },
      kReduceManyDoc, "spectra"_a, "threads"_a = 0);

  m.def(
      "reduce_stack",
      [](const py::object& energy, const py::object& mu, double x1, double x2, double xx1, double xx2,
         double flat, int kpower, double s, bool norm, int threads) {
        if (threads < 0) throw py::value_error("threads must be 0 (every core) or more");
        std::vector<Values> mus = stack_rows(mu, "mu", static_cast<std::size_t>(-1), false);
        std::vector<Values> xs = stack_rows(energy, "energy", mus.size(), true);
        Settings set{x1, x2, xx1, xx2, flat, s, kpower, norm, "", ""};
        std::vector<Job> jobs;
        jobs.reserve(mus.size());
        for (std::size_t i = 0; i < mus.size(); ++i)
          jobs.push_back(make_job(xs.size() == 1 ? xs.front() : std::move(xs[i]), std::move(mus[i]), set));
        unsigned n = threads > 0 ? static_cast<unsigned>(threads) : std::thread::hardware_concurrency();
        n = std::clamp<unsigned>(n, 1, static_cast<unsigned>(std::max<std::size_t>(jobs.size(), 1)));
        return stack_dict(run_all(jobs, n));
      },
      kReduceStackDoc, "energy"_a, "mu"_a, "x1"_a, "x2"_a, "xx1"_a, "xx2"_a, "flat"_a = 0.5,
      "kpower"_a = 2, "s"_a = 0.0, "norm"_a = false, "threads"_a = 0);

  m.def(
      "read_spectrum",
      [](const std::filesystem::path& path) { return chiextract::read_spectrum(path); },
      "read_spectrum(path) -> Spectrum\n\n"
      "Reads a spectrum file as the programs do: the title in apostrophes, then\n"
      "one point a record (x: eV above the edge or k in 1/A; mu), at most 1000.\n"
      "Raises Refused with the program's message when the file cannot be read.",
      "path"_a);

  m.def(
      "read_parfile",
      [](const std::filesystem::path& path) {
        const chiextract::Parameters par = chiextract::read_parfile(path);
        for (const std::string& w : par.warnings)
          if (PyErr_WarnEx(PyExc_UserWarning, w.c_str(), 1) != 0) throw py::error_already_set();
        return parameters_dict(par);
      },
      "read_parfile(path) -> dict\n\n"
      "Reads a PARFILE as the programs do and returns its eight values under\n"
      "the names reduce takes: fname, x1, x2, xx1, xx2 (eV above the edge or\n"
      "k in 1/A), flat, kpower, s; so reduce(sp.x, sp.mu, title=sp.title,\n"
      "**read_parfile(path)) is the program's run. Raises Refused with the\n"
      "program's message, naming path, when the file cannot be read; values\n"
      "beyond the eight (a decimal comma) give a UserWarning.",
      "path"_a);

  m.def(
      "prep",
      [](const py::object& paths, const py::kwargs& given) {
        const std::vector<std::filesystem::path> files = prep_paths(paths);
        py::dict options = py::dict(given);
        const Hdf5Prep h5 = hdf5_options(options);
        if (hdf5_path(files)) {
          const PrepSettings settings = prep_options(py::kwargs(options));
          chiextract::Prepared p;
          {
            py::gil_scoped_release unlocked;
            p = prep_hdf5(files.front(), settings.prep, h5);
          }
          return prepared_dict(std::move(p));
        }
        if (h5.any)
          throw Refusal("Error: entry, spectra, spectrum and e0='first' are for an HDF5 file of many spectra");
        const PrepSettings settings = prep_options(py::kwargs(options));
        chiextract::PreparedSeries prepared;
        if (settings.group) {
          const chiextract::SeriesOptions& s = settings.series;
          if (files.size() != 1) throw py::value_error("prep: group takes one Athena project");
          if (s.scan != 0 || s.ref || s.align || s.shift != 0 || s.deglitch || s.drop_outliers || !s.remove.empty())
            throw py::value_error("prep: scan, ref, align, shift, deglitch, drop_outliers and remove are for "
                                  "scans of text files, not a group of an Athena project");
          py::gil_scoped_release unlocked;
          prepared.prepared = chiextract::prepare_athena_group(files.front(), *settings.group, settings.prep);
          prepared.scans_used = 1;
        } else {
          py::gil_scoped_release unlocked;
          prepared = chiextract::prepare_series(files, settings.prep, settings.series);
        }
        py::dict d = prepared_dict(std::move(prepared.prepared));
        const py::dict record = d["provenance"];
        d["scans"] = record.contains("scans") ? py::object(record["scans"]) : py::object(py::list());
        d["scans_used"] = prepared.scans_used;
        d["points_dropped"] = prepared.points_dropped;
        return d;
      },
      kPrepDoc, "path"_a);

  m.def(
      "read_athena",
      [](const std::filesystem::path& path) {
        std::vector<chiextract::AthenaGroup> groups;
        {
          py::gil_scoped_release unlocked;
          groups = chiextract::read_athena(path);
        }
        const py::object loads = py::module_::import("json").attr("loads");
        py::list out;
        for (const chiextract::AthenaGroup& g : groups) {
          const auto doubles = [](const std::vector<double>& v) {
            return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
          };
          out.append(py::dict("index"_a = g.index, "label"_a = text(g.label), "id"_a = text(g.id),
                              "kind"_a = g.kind, "energy"_a = doubles(g.energy), "mu"_a = doubles(g.mu),
                              "e0"_a = optional_float(g.e0), "eshift"_a = g.eshift,
                              "args"_a = loads(text(g.args_json))));
        }
        return out;
      },
      "read_athena(path) -> list of dict\n\n"
      "Reads an Athena project file (gzip-compressed or plain; the Perl form of\n"
      "Athena and Demeter or the JSON form) and returns its groups in file\n"
      "order, each a dict: 'index' (from 1), 'label', 'id' (Athena's key),\n"
      "'kind' ('mu', 'xanes', 'chi' or 'other', from the group's flags),\n"
      "'energy' (the stored x plus 'eshift', eV; k for a chi group), 'mu' (the\n"
      "stored y), 'e0' (bkg_e0, or None), 'eshift' (bkg_eshift, eV) and 'args'\n"
      "(every @args value as stored, strings or numbers). prep(path,\n"
      "group=...) prepares one. Raises Refused naming the file and the group\n"
      "when the project cannot be read.",
      "path"_a);

  m.def(
      "export",
      [](const Reduction& r, const std::filesystem::path& path, const py::object& provenance,
         const py::object& norm) {
        std::optional<std::string> json;
        if (py::isinstance<py::dict>(provenance))
          json = py::module_::import("json").attr("dumps")(provenance).cast<std::string>();
        else if (!provenance.is_none())
          json = bytes_of(provenance, "provenance");
        chiextract::ExportOptions options;
        if (!norm.is_none())
          options.variant = norm.cast<bool>() ? Variant::normalised : Variant::difference;
        std::filesystem::path stem = path;
        if (stem.extension() == ".chi" || stem.extension() == ".chir") stem.replace_extension();
        const std::string name = stem.filename().string();
        if (name.empty()) throw py::value_error("export: the path names no file");
        py::gil_scoped_release unlocked;
        chiextract::write_export(r, stem.parent_path().empty() ? "." : stem.parent_path(), name,
                                 json, options);
      },
      "export(reduction, path, provenance=None, norm=None)\n\n"
      "Writes path.chi (k chi chik chik2 chik3 window, over the analysis\n"
      "range; k in 1/A) and path.chir (r chir_re chir_im chir_mag; r in A), the\n"
      "commented column files chiextract-export writes, for fitting programs.\n"
      "provenance: the dict prep returns as 'provenance' (or its JSON text),\n"
      "whose sources, E0, edge step and shifts go into the header. norm: which\n"
      "program made a reduction read back with read_run (True for\n"
      "chiextract_norm). Raises Refused when a file cannot be written.",
      "reduction"_a, "path"_a, "provenance"_a = py::none(), "norm"_a = py::none());

  m.def(
      "read_run",
      [](const std::filesystem::path& dir) { return chiextract::read_run(dir); },
      "read_run(dir) -> Reduction\n\n"
      "Reads a finished run folder back (HISTORY.DAT, FT.DAT, CHI.DAT,\n"
      "CHIKN.DAT, BGR.DAT, and PARFILE when present). The values are those the\n"
      "tables print (7 digits), not the bits of the reduction; norm is None.\n"
      "Raises Refused naming the file when a file is missing or not of the\n"
      "programs' shape.",
      "dir"_a);

  m.def(
      "write_run",
      [](const Reduction& r, const std::filesystem::path& dir) {
        py::gil_scoped_release unlocked;
        chiextract::write_run(r, dir);
      },
      "write_run(reduction, dir)\n\n"
      "Writes HISTORY.DAT, FT.DAT, CHI.DAT, CHIKN.DAT, BGR.DAT and console.txt\n"
      "into the existing folder dir, byte for byte as the program leaves them,\n"
      "each under a temporary name renamed when complete. Raises Refused\n"
      "(\"Error writing file ...\") when a file cannot be written.",
      "reduction"_a, "dir"_a);
}
