/*
 * Turns Python keywords into the library's option structs, and a path argument into a list. Each
 * keyword is matched by name in one chain, converted to the type its field needs and stored; a bad
 * value raises before any settings are returned. Options not given keep the structs' defaults. No
 * option is checked against another here.
 */
#include "prep_options.hpp"

#include <array>
#include <functional>

#include "keywords.hpp"
#include "text.hpp"
#include "values.hpp"

namespace chiextract::python {

namespace {

// A column as chiextract-prep names it: a number from 1 or a label; for
// the fluorescence a sum may also be a sequence of columns.
std::string column_name(const py::handle& v, const std::string& name, bool sum = false) {
  // Text is tried before the sequence case, because a str is a sequence too and a label would
  // otherwise be split into letters.
  if (PyUnicode_Check(v.ptr())) return bytes_of(v, name.c_str());
  // A Python bool passes PyIndex_Check, so it is excluded by hand; otherwise True would become
  // column 1.
  if (PyIndex_Check(v.ptr()) && !PyBool_Check(v.ptr())) return std::to_string(v.cast<long long>());
  if (sum && PySequence_Check(v.ptr())) {
    std::string joined;
    // Items are converted without `sum`, so a sequence within the sequence is refused. [3, 4]
    // gives "3+4"; an empty one leaves `joined` empty and falls through to the TypeError.
    for (const py::handle item : py::reinterpret_borrow<py::sequence>(v))
      joined += (joined.empty() ? "" : "+") + column_name(item, name);
    if (!joined.empty()) return joined;
  }
  throw py::type_error(name + " must be a column number (from 1) or a column label" +
                       (sum ? std::string(", or a sequence of them to sum") : std::string()));
}

// Converts a two-item sequence with `one`, which gets the item's own name, such as trans[1], so
// that an error can point at the half that failed.
template <class T>
std::array<T, 2> pair_option(const py::handle& v, const std::string& name,
                             const std::function<T(const py::handle&, const std::string&)>& one) {
  // Text is refused here, since a two-letter str would pass as a pair of letters.
  if (!PySequence_Check(v.ptr()) || PyUnicode_Check(v.ptr()) || py::len(v) != 2)
    throw py::type_error(name + " must be a pair");
  const auto seq = py::reinterpret_borrow<py::sequence>(v);
  return {one(seq[0], name + "[0]"), one(seq[1], name + "[1]")};
}

}  // namespace

PrepSettings prep_options(const py::kwargs& kw) {
  PrepSettings settings;
  chiextract::PrepOptions& o = settings.prep;
  chiextract::MergeOptions& merge = settings.merge;
  const auto column = [](const py::handle& v, const std::string& n) { return column_name(v, n); };
  const auto number = [](const py::handle& v, const std::string& n) {
    return real32(setting<double>(v, n), n.c_str());
  };
  for (const auto& [k, v] : kw) {
    const std::string key = k.cast<std::string>();
    // Skipped before any conversion, so None leaves the default in place for every option.
    if (v.is_none()) continue;
    if (key == "energy") o.energy = column_name(v, key);
    else if (key == "mu") o.mu = column_name(v, key);
    else if (key == "trans") o.trans = pair_option<std::string>(v, key, column);
    else if (key == "fluo") {
      // Each half may be a sum: fluo=([3, 4], 2) becomes {"3+4", "2"}.
      const auto sum = [](const py::handle& c, const std::string& n) { return column_name(c, n, true); };
      const std::array<std::string, 2> f = pair_option<std::string>(v, key, sum);
      o.fluo = f;
    } else if (key == "e0") {
      if (py::isinstance<py::str>(v) && v.cast<std::string>() == "find")
        o.e0_find = true;
      else
        o.e0 = setting<double>(v, key);
    } else if (key == "group") {
      // A number is kept as its digits, in the same string a label uses: group=2 and group='2'
      // both store "2".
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
    } else if (key == "pre") o.pre_edge = pair_option<double>(v, key, setting<double>);
    else if (key == "post") o.post_edge = pair_option<double>(v, key, setting<double>);
    else if (key == "raw") o.raw = setting<bool>(v, key);
    else if (key == "nnorm") o.nnorm = setting<int>(v, key);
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
      // Called for its check alone: the result is dropped and o.s keeps the double.
      real32(value, "s");  // finite, as reduce takes it
      o.s = value;
    } else if (key == "scan") {
      // 'all' is stored as 0; other text fails in setting<int>.
      merge.scan = py::isinstance<py::str>(v) && v.cast<std::string>() == "all" ? 0 : setting<int>(v, key);
      if (merge.scan < 0) throw py::value_error("prep: scan counts from 1 (or 'all')");
    } else if (key == "ref") merge.ref = pair_option<std::string>(v, key, column);
    else if (key == "ref_e0") merge.ref_e0 = setting<double>(v, key);
    else if (key == "align") merge.align = setting<bool>(v, key);
    else if (key == "shift") merge.shift = setting<double>(v, key);
    else if (key == "deglitch") {
      // The bool is tested before the number, because True would also convert, to a factor of 1.
      // True selects the default factor and False leaves the field as it was.
      if (py::isinstance<py::bool_>(v)) {
        if (v.cast<bool>()) merge.deglitch = chiextract::kDefaultGlitchFactor;
      } else {
        merge.deglitch = setting<double>(v, key);
      }
    } else if (key == "drop_outliers") merge.drop_outliers = setting<bool>(v, key);
    else if (key == "remove") {
      // An iterable is needed even for one value, as in remove=[7112.5].
      for (const py::handle e : py::iter(v)) merge.remove.push_back(setting<double>(e, key));
    } else
      throw py::type_error("prep: unknown option '" + key +
                           "' (known: energy, mu, trans, fluo, e0, pre, post, nnorm, raw, units, dspacing, name, "
                           "force, range, window, flat, kpower, s, scan, ref, ref_e0, align, "
                           "shift, deglitch, drop_outliers, remove, group)");
  }
  return settings;
}

std::vector<std::filesystem::path> prep_paths(const py::object& paths) {
  std::vector<std::filesystem::path> out;
  // A str can be iterated, so a single path must be recognised first or it would be taken letter
  // by letter.
  if (py::isinstance<py::str>(paths) || py::hasattr(paths, "__fspath__")) {
    out.push_back(paths.cast<std::filesystem::path>());
  } else {
    for (const py::handle p : py::iter(paths)) out.push_back(p.cast<std::filesystem::path>());
  }
  if (out.empty()) throw py::value_error("prep: give at least one file");
  return out;
}

}  // namespace chiextract::python
