#pragma once
// The classes Spectrum and Reduction: read-only views of the library's
// records, pickled bit for bit.
#include "pybind.hpp"

namespace chiextract::python {

void add_classes(py::module_& m);

}  // namespace chiextract::python
