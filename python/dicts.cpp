/*
 * Builds Python dicts from C++ records by copying numbers and text into new Python objects.
 * prepared_dict does most of the work and calls the smaller helpers for arrays, parameters and
 * optional values. It reads the record first and gives its spectrum away at the end.
 */
#include "dicts.hpp"

#include <utility>
#include <vector>

#include "text.hpp"

namespace chiextract::python {

using namespace pybind11::literals;

namespace {

// Without a base object, array_t copies the data, so the array does not depend on the life of v.
py::array float_copy(const std::vector<float>& v) {
  return py::array_t<float>(static_cast<py::ssize_t>(v.size()), v.data());
}

}  // namespace

// The keys are keyword names of reduce, so the dict can be passed on with **.
py::dict parameters_dict(const Parameters& p) {
  return py::dict("fname"_a = text(p.FNAME), "x1"_a = p.X1, "x2"_a = p.X2, "xx1"_a = p.XX1,
                  "xx2"_a = p.XX2, "flat"_a = p.FLAT, "kpower"_a = p.KPOWER, "s"_a = p.S);
}

// Both branches are wrapped as py::object because the conditional operator needs one common type.
py::object optional_float(const std::optional<double>& v) {
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}

py::dict prepared_dict(chiextract::Prepared&& p) {
  py::list columns;
  for (const auto& c : p.columns)
    columns.append(py::dict("number"_a = c.number, "label"_a = text(c.label), "role"_a = text(c.role)));
  // Python's own json module parses the record, so callers get nested dicts and lists; malformed
  // text would raise here.
  const py::object provenance = py::module_::import("json").attr("loads")(text(p.provenance));
  py::dict d("energy"_a = float_copy(p.spectrum.x), "mu"_a = float_copy(p.spectrum.mu),
             "e0"_a = p.e0, "edge_step"_a = p.edge_step, "title"_a = text(p.spectrum.title),
             "parameters"_a = parameters_dict(p.parameters), "provenance"_a = provenance);
  d["name"] = text(p.name);
  d["source"] = text(p.source.string());
  d["e0_found"] = optional_float(p.e0_found);
  d["e0_stated"] = optional_float(p.e0_stated);
  d["normalized"] = p.normalized;
  d["xanes"] = p.xanes.energy.empty() ? py::object(py::none()) : py::object(text(chiextract::xanes_text(p)));
  d["exafs_refused"] = p.exafs_refused ? py::object(text(*p.exafs_refused)) : py::object(py::none());
  d["points_read"] = p.points_read;
  d["points_merged"] = p.points_merged;
  d["points_written"] = p.points_written;
  d["binned"] = p.binned;
  d["columns"] = columns;
  d["formula"] = text(p.formula);
  d["summary"] = texts(p.summary);
  d["warnings"] = texts(p.warnings);
  // Has to stay after every read of p.spectrum, whose vectors and title may be emptied by the
  // move.
  d["spectrum"] = py::cast(std::move(p.spectrum));
  return d;
}

}  // namespace chiextract::python
