#pragma once
// The Refused exception: a subclass of ValueError that carries the
// library's Refusal (its message, the log written before it, the warnings).
#include "pybind.hpp"

#include "chiextract/chiextract.hpp"

namespace chiextract::python {

// The Refused instance for a refusal: the message as the program prints it,
// the log written before it and the warnings.
py::object refused_object(const Refusal& e);

// Creates chiextract.Refused in `m` and turns every Refusal raised through
// the module into it.
void add_refused(py::module_& m);

}  // namespace chiextract::python
