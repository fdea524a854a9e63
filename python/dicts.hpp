#pragma once
// The library's records as Python dicts: a run's parameters under the
// names reduce takes, and a prepared spectrum.
#include "pybind.hpp"

#include <optional>

#include "chiextract/chiextract.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::python {

py::dict parameters_dict(const Parameters& p);

// A float, or None.
py::object optional_float(const std::optional<double>& v);

// Everything prep returns: the spectrum, its figures, the chosen parameters
// and the provenance record.
py::dict prepared_dict(chiextract::Prepared&& p);

}  // namespace chiextract::python
