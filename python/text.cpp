/*
 * Passes text between bytes and Python's str, using UTF-8 with surrogateescape in both directions
 * so that other bytes survive the round trip. lines_of and texts build their lists through text,
 * so they keep such bytes too.
 */
#include "text.hpp"


namespace chiextract::python {

py::str text(std::string_view bytes) {
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                     "surrogateescape");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

std::string bytes_of(const py::handle& s, const char* what) {
  if (!PyUnicode_Check(s.ptr()))
    throw py::type_error(std::string(what) + " must be a str, not " +
                         std::string(py::str(py::type::of(s).attr("__name__"))));
  PyObject* b = PyUnicode_AsEncodedString(s.ptr(), "utf-8", "surrogateescape");
  if (!b) throw py::error_already_set();
  const auto owned = py::reinterpret_steal<py::bytes>(b);
  return std::string(owned);
}

py::list lines_of(std::string_view log) {
  py::list lines;
  // "a\nb\n" gives a and b: the last line end adds no empty line, while an empty line in between
  // is kept.
  while (!log.empty()) {
    const std::size_t end = log.find('\n');
    lines.append(text(log.substr(0, end)));
    if (end == std::string_view::npos) break;
    log.remove_prefix(end + 1);
  }
  return lines;
}

py::list texts(const std::vector<std::string>& items) {
  py::list out;
  for (const std::string& s : items) out.append(text(s));
  return out;
}

}  // namespace chiextract::python
