#pragma once
// A Reduction or a Spectrum as a tuple of plain values and back, bit for
// bit: floats as their bytes, texts as bytes. The first element names the
// layout, so that a change of it is refused rather than misread.
#include "pybind.hpp"

#include "chiextract/chiextract.hpp"

namespace chiextract::python {

py::tuple reduction_state(const Reduction& r);
Reduction reduction_from(const py::tuple& t);
py::tuple spectrum_state(const Spectrum& s);
Spectrum spectrum_from(const py::tuple& t);

}  // namespace chiextract::python
