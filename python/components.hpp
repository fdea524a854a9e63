#pragma once
// chiextract.pca and chiextract.lcf: the components of a series on numpy
// arrays, by the same routines as chiextract-series.
#include "pybind.hpp"

namespace chiextract::python {

void add_components(py::module_& m);

}  // namespace chiextract::python
