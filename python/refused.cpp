/*
 * Builds the Python exception for a Refusal and hooks it into the module. refused_object and the
 * translator share refused_type, which is null until add_refused has run, so that call has to come
 * first.
 */
#include "refused.hpp"

#include <exception>

#include "text.hpp"

namespace chiextract::python {

namespace {

PyObject* refused_type = nullptr;  // created once at import, lives as long as the process

}  // namespace

py::object refused_object(const Refusal& e) {
  py::object exc = py::reinterpret_borrow<py::object>(refused_type)(text(e.what()));
  exc.attr("log") = lines_of(e.log());
  exc.attr("warnings") = texts(e.warnings());
  return exc;
}

void add_refused(py::module_& m) {
  refused_type = PyErr_NewExceptionWithDoc(
      "chiextract.Refused",
      "A reduction or a file the program refuses; the message is the program's.\n\n"
      "A subclass of ValueError. Attributes: log (list of str, the lines of\n"
      "HISTORY.DAT written before the refusal) and warnings (list of str).",
      PyExc_ValueError, nullptr);
  if (!refused_type) throw py::error_already_set();
  m.attr("Refused") = py::handle(refused_type);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // An exception other than a Refusal leaves the lambda through this rethrow, and pybind11
      // hands it to the next translator.
      if (p) std::rethrow_exception(p);
    } catch (const Refusal& e) {
      const py::object exc = refused_object(e);
      PyErr_SetObject(refused_type, exc.ptr());
    }
  });
}

}  // namespace chiextract::python
