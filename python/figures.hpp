#pragma once
// The figures a notebook shows, drawn by the figures library as
// chiextract-plot draws them (built when cairo is found).
#include "pybind.hpp"

namespace chiextract::python {

void add_figures(py::module_& m);

}  // namespace chiextract::python
