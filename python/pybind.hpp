#pragma once
// The pybind11 headers of the module, in every file alike: a file without
// the casters of the standard library's types (stl, filesystem) would
// convert them otherwise than the rest, or not at all.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

namespace chiextract::python {
namespace py = pybind11;
}  // namespace chiextract::python
