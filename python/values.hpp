#pragma once
// Numbers in: sequences and numpy arrays as the 32-bit values of a
// spectrum, parameters as the 32-bit values of PARFILE.
#include "pybind.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace chiextract::python {

// The values of a one-dimensional sequence of real numbers (a list, a tuple,
// any numpy array of integers or floats) as 32-bit floats, the precision of
// the spectrum files. float32 input is taken as it is; anything else goes
// through float64 and is rounded to nearest once.
struct Values {
  std::vector<float> v;
  std::optional<std::pair<std::size_t, double>> not_finite;  // the first such value
};

// numpy.asarray, looked up once.
py::handle numpy_asarray();

// An array's shape as Python prints it: "(3,)", "(2, 5)".
std::string shape_text(const py::array& a);

Values real_values(const py::handle& obj, const std::string& what);

// A parameter as the 32-bit value PARFILE would hold; a value that is not
// finite there is refused as the program refuses a number too large for it.
float real32(double v, const char* name);

}  // namespace chiextract::python
