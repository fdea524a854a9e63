#pragma once
// Text between the library and Python: the library's bytes as str and back,
// log lines, and numbers in their shortest decimal form.
#include "pybind.hpp"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace chiextract::python {

// Bytes from the library (titles, log lines, messages) as str. They are
// normally ASCII; anything else is kept byte for byte through surrogate
// escapes, so a title from a Latin-1 file reads and writes back unchanged.
py::str text(std::string_view bytes);

// A str as the bytes it came from (the inverse of text()).
std::string bytes_of(const py::handle& s, const char* what);

// The lines of a log (HISTORY.DAT's text), without their line ends.
py::list lines_of(std::string_view log);

py::list texts(const std::vector<std::string>& items);

// The shortest decimal text that reads back as v.
template <class T>
std::string shortest(T v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace chiextract::python
