/*
 * Turns Python arguments into settings and jobs, raising a TypeError that names the culprit. For
 * reduce, reduce_arguments merges positions and names into one dict, which take can then apply to
 * a Given. For reduce_many, item_job recognises the form of an item, lays its own parameters over
 * the common ones, calls require and ends in make_job. Given.keys records which names were
 * supplied, because the defaults in Settings cannot tell.
 */
#include "keywords.hpp"

#include <algorithm>
#include <iterator>

#include "text.hpp"
#include "values.hpp"

namespace chiextract::python {

namespace {

// The keyword parameters of one reduction, as reduce and reduce_many name
// them.
constexpr const char* kParameterNames[] = {"x1", "x2",   "xx1",   "xx2",  "flat",
                                           "kpower", "s", "norm", "title", "fname"};
constexpr const char* kRequiredNames[] = {"x1", "x2", "xx1", "xx2"};

// A new parameter needs a branch here and an entry in kParameterNames, which feeds the message for
// unknown keys. The prefix locates the error: where "spectra[3]: " and key x1 with a str value
// give "spectra[3]: x1 must be a number, not str".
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

// reduce's arguments by position and by name, checked one by one so that a
// missing, unknown or mistyped one is named in a line (pybind11's own
// message would list every array in full).
constexpr const char* kReduceArguments[] = {"x",      "mu", "x1",   "x2",    "xx1",  "xx2",
                                            "flat",   "kpower", "s", "norm", "title", "fname"};

}  // namespace

void take(Given& g, const py::dict& d, const std::string& where, bool skip_arrays) {
  for (const auto& [k, v] : d) {
    if (!PyUnicode_Check(k.ptr())) throw py::type_error(where + "parameter names must be str");
    const std::string key = k.cast<std::string>();
    // Without this, the arrays of a spectrum's dict would be reported as unknown parameters by
    // apply.
    if (skip_arrays && (key == "x" || key == "mu")) continue;
    apply(g.set, key, v, where);
    g.keys.push_back(key);
  }
}

void require(const Given& g, const std::string& where,
             const std::string& hint) {
  // Looks for names, not values: an explicit x1=0 equals the default in Settings. A name present
  // twice, from the call and from the item, does no harm.
  for (const char* name : kRequiredNames)
    if (std::find(g.keys.begin(), g.keys.end(), name) == g.keys.end())
      throw py::type_error(where + "parameter '" + std::string(name) + "' is missing" + hint);
}

py::dict reduce_arguments(const py::args& args, const py::kwargs& kwargs) {
  constexpr std::size_t n = std::size(kReduceArguments);
  if (args.size() > n)
    throw py::type_error("reduce takes at most " + std::to_string(n) + " arguments (" +
                         std::to_string(args.size()) + " given)");
  py::dict given;
  for (std::size_t i = 0; i < args.size(); ++i) given[kReduceArguments[i]] = args[i];
  for (const auto& [k, v] : kwargs) {
    // Catches a name already filled by position, as in reduce(x, mu, x=y), which Python itself
    // cannot detect behind bare args and kwargs.
    if (given.contains(k))
      throw py::type_error("reduce got two values for '" + k.cast<std::string>() + "'");
    given[k] = v;
  }
  for (const char* name : {"x", "mu"})
    if (!given.contains(name))
      throw py::type_error("reduce: the argument '" + std::string(name) + "' is missing");
  return given;
}

Job item_job(const py::handle& item, const Given& common, std::size_t index) {
  const std::string where = "spectra[" + std::to_string(index) + "]: ";
  // A copy, so that one item's overrides do not reach the next.
  Given g = common;
  if (py::isinstance<Spectrum>(item)) {
    const auto& sp = item.cast<const Spectrum&>();
    g.set.title = sp.title;
    require(g, where);
    return make_job(Values{sp.x, {}}, Values{sp.mu, {}}, g.set);
  }
  // Mappings are tested before pairs: a mapping class with just the keys x and mu has length 2 and
  // may pass the sequence check, and would then be indexed by 0 and 1.
  if (PyDict_Check(item.ptr()) || py::hasattr(item, "keys")) {
    const py::dict d(py::reinterpret_borrow<py::object>(item));
    if (!d.contains("x") || !d.contains("mu"))
      throw py::type_error(where + "a spectrum given as a dict needs the keys 'x' and 'mu'");
    take(g, d, where, true);
    require(g, where);
    return make_job(real_values(d["x"], where + "x"), real_values(d["mu"], where + "mu"), g.set);
  }
  // Strings are excluded because a two-character str is also a sequence of length 2.
  if (PySequence_Check(item.ptr()) && !PyUnicode_Check(item.ptr()) && py::len(item) == 2) {
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(item);
    require(g, where);
    return make_job(real_values(pair[0], where + "x"), real_values(pair[1], where + "mu"), g.set);
  }
  throw py::type_error(where + "a spectrum must be an (x, mu) pair, a dict with 'x' and 'mu', "
                       "or a Spectrum");
}

}  // namespace chiextract::python
