#pragma once
// The parameters of a reduction by position and by name, checked one by
// one so that a missing, unknown or mistyped one is named in the message.
#include "pybind.hpp"

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "job.hpp"

namespace chiextract::python {

// A parameter given by name (in reduce_many's keywords or a spectrum's
// dict) as the type it must have.
template <class T>
T setting(const py::handle& value, const std::string& name) {
  try {
    return value.cast<T>();
  } catch (const py::cast_error&) {
    throw py::type_error(name + " must be " +
                         (std::is_same_v<T, int> ? "a 32-bit integer" : std::is_same_v<T, bool> ? "a bool" : "a number") +
                         ", not " + std::string(py::str(py::type::of(value).attr("__name__"))));
  }
}

// The settings given so far and the names they were given by.
struct Given {
  Settings set;
  std::vector<std::string> keys;
};

// The parameters of `d` applied to g; x and mu skipped when `skip_arrays`.
void take(Given& g, const py::dict& d, const std::string& where, bool skip_arrays);

// Raises TypeError when a required parameter was not given.
void require(const Given& g, const std::string& where,
             const std::string& hint = " (give it to reduce_many or in the spectrum's dict)");

// reduce's arguments by position and by name as one dict.
py::dict reduce_arguments(const py::args& args, const py::kwargs& kwargs);

// One item of reduce_many: an (x, mu) pair, a Spectrum, or a mapping with
// x, mu and parameters of its own over the call's.
Job item_job(const py::handle& item, const Given& common, std::size_t index);

}  // namespace chiextract::python
