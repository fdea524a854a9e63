#pragma once
// reduce_stack's arrays: the rows of a stack of spectra in, the tables of
// their reductions out, one row per spectrum.
#include "pybind.hpp"

#include <cstddef>
#include <vector>

#include "pool.hpp"
#include "values.hpp"

namespace chiextract::python {

// The rows of a 2-D array of numbers (or the one row of a 1-D array, shared
// by `rows` spectra), as the 32-bit values a spectrum holds; a row of a 2-D
// array ends before the NaN at its end (the padding of a shorter spectrum).
std::vector<Values> stack_rows(const py::object& obj, const char* what, std::size_t rows, bool shared_ok);

// The outcomes as a dict of arrays: NaN rows and the message for a refusal.
py::dict stack_dict(const std::vector<Outcome>& done);

}  // namespace chiextract::python
