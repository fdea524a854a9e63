/*
 * Makes the library's Spectrum and Reduction visible in Python as classes with read-only
 * properties. The long float vectors are handed out as numpy views on the C++ memory, each view
 * keeping its Python object alive, so these vectors must not be resized once Python holds the
 * object. The figures of the fits lie in an array of structs and are copied column by column,
 * while most single floats become numpy float32 scalars. Figures of the last fit are worked out
 * anew from the Reduction on each access. add_classes has to run before a function of the module
 * returns either type.
 */
#include "classes.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/summary.hpp"
#include "chiextract/chiextract.hpp"
#include "dicts.hpp"
#include "docstrings.hpp"
#include "io/fields.hpp"
#include "pickling.hpp"
#include "text.hpp"

namespace chiextract::python {

using namespace pybind11::literals;

namespace {

// A read-only float32 view of a vector that `owner` keeps alive.
py::array view(const std::vector<float>& v, const py::handle& owner) {
  // An empty vector's data() may be null, so there is no memory to view; a fresh array of length
  // zero needs no owner.
  if (v.empty()) return py::array_t<float>(0);
  // Passing `owner` as the base makes numpy use the vector's memory without a copy and hold a
  // reference to the Python object, so `k = r.k; del r` leaves `k` valid. Without a base pybind11
  // would copy.
  py::array_t<float> a(static_cast<py::ssize_t>(v.size()), v.data(), owner);
  // pybind11 marks an array with such a base as writable. Clearing the flag keeps Python code from
  // changing the numbers inside the C++ object.
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

// Copies one figure of every pass into a new array that owns its data; `field` picks the figure
// and T sets the numpy type. The unchecked access skips bounds tests, which holds because the
// array is sized from the same `passes`.
template <class T, class F>
py::array column(const std::vector<chiextract::Pass>& passes, F field) {
  py::array_t<T> a(static_cast<py::ssize_t>(passes.size()));
  auto m = a.template mutable_unchecked<1>();
  for (std::size_t i = 0; i < passes.size(); ++i) m(static_cast<py::ssize_t>(i)) = field(passes[i]);
  return a;
}

// Row i of each column belongs to pass i, so all columns have the same length.
py::dict passes_dict(const std::vector<chiextract::Pass>& p) {
  const float nan = std::nanf("");
  // HR, HM and HN are taken only from a pass that was transformed; others show NaN, which keeps
  // the rows aligned. Of three fits with only the last transformed, HR reads nan, nan, value. The
  // inner lambda captures by value because it is used after `measured` has returned.
  auto measured = [nan](float chiextract::Pass::*m) {
    return [m, nan](const chiextract::Pass& q) { return q.transformed ? q.*m : nan; };
  };
  return py::dict(
      "L"_a = column<std::int32_t>(p, [](const auto& q) { return q.L; }),
      "J"_a = column<std::int32_t>(p, [](const auto& q) { return q.J; }),
      "S"_a = column<float>(p, [](const auto& q) { return q.S; }),
      "B"_a = column<float>(p, [](const auto& q) { return q.B; }),
      "dlim"_a = column<float>(p, [](const auto& q) { return q.DLIM; }),
      "HR"_a = column<float>(p, measured(&chiextract::Pass::HR)),
      "HM"_a = column<float>(p, measured(&chiextract::Pass::HM)),
      "HN"_a = column<float>(p, measured(&chiextract::Pass::HN)));
}

py::object float32(float v) {
  // numpy.float32 is looked up once and its reference released on purpose: a static py::object
  // would be destroyed at process exit, when the interpreter may already be gone.
  static const py::handle f = py::module_::import("numpy").attr("float32").cast<py::object>().release();
  // A float32 scalar keeps single precision visible: 0.1f shows as 0.1, where a Python float would
  // show 0.10000000149011612.
  return f(v);
}

}  // namespace

void add_classes(py::module_& m) {
  // The classes show as chiextract.X (in help() and in the signatures).
  py::class_<Spectrum> spectrum_class(m, "Spectrum",
                       "A spectrum as read from a file: title (str), x (eV above the edge or\n"
                       "k in 1/A) and mu, read-only float32 arrays, and source (the path).");
  // Set before the members are defined, because pybind11 reads `__module__` when it writes each
  // signature. Pickle also finds the class by this name, so the package `chiextract` must expose
  // Spectrum for a pickle to load.
  spectrum_class.attr("__module__") = "chiextract";
  // `x` and `mu` take `self` as a py::object, not a Spectrum reference, because view needs the
  // Python object as the owner; `title` and `source` make new strings and need none.
  spectrum_class.def_property_readonly("title", [](const Spectrum& s) { return text(s.title); })
      .def_property_readonly("x", [](py::object self) { return view(self.cast<const Spectrum&>().x, self); })
      .def_property_readonly("mu", [](py::object self) { return view(self.cast<const Spectrum&>().mu, self); })
      .def_property_readonly("source", [](const Spectrum& s) { return text(s.source); })
      .def("__len__", [](const Spectrum& s) { return s.x.size(); })
      .def(py::pickle(&spectrum_state, &spectrum_from))
      .def("__repr__", [](const Spectrum& s) {
        return "<chiextract.Spectrum " + std::string(py::repr(text(s.title))) + ", " +
               std::to_string(s.x.size()) + " points>";
      });

  // Builds a getter from a pointer to a vector member, so each array property below is one line.
  // Each access makes a new array object over the same memory.
  auto floats = [](std::vector<float> Reduction::*member) {
    return [member](py::object self) { return view(self.cast<const Reduction&>().*member, self); };
  };
  // dynamic_attr gives instances a `__dict__`, which with_spectrum in the module needs to attach
  // `_spectrum`.
  py::class_<Reduction> reduction_class(m, "Reduction", py::dynamic_attr(), kReductionDoc);
  reduction_class.attr("__module__") = "chiextract";
  reduction_class.def_property_readonly("k", floats(&Reduction::k), "k at the analysis points, 1/A")
      .def_property_readonly("chi", floats(&Reduction::chi), "chi(k) at the analysis points")
      .def_property_readonly("background", floats(&Reduction::background),
                             "the fitted background at the analysis points")
      .def_property_readonly("k_grid", floats(&Reduction::k_grid), "k from 0 in steps of 0.0625 1/A")
      .def_property_readonly("chikw", floats(&Reduction::chikw), "k^kpower x window x chi(k) on k_grid")
      .def_property_readonly("r", floats(&Reduction::r), "distance R, A, from 0 in steps of pi/128")
      .def_property_readonly("ft_re", floats(&Reduction::ft_re), "real part of the transform")
      .def_property_readonly("ft_im", floats(&Reduction::ft_im), "imaginary part of the transform")
      .def_property_readonly("ft_mod", floats(&Reduction::ft_mod), "modulus of the transform")
      .def_property_readonly("S", [](const Reduction& r) { return float32(r.S); },
                             "smoothing parameter of the last fit")
      .def_property_readonly("nr", [](const Reduction& r) { return r.NR; }, "number of analysis points")
      .def_property_readonly("kmin", [](const Reduction& r) { return float32(r.kmin); },
                             "lower end of the analysis range, 1/A")
      .def_property_readonly("kmax", [](const Reduction& r) { return float32(r.kmax); },
                             "upper end of the analysis range, 1/A")
      .def_property_readonly(
          "window",
          [](const Reduction& r) {
            // No owner is passed, so the four corners are copied: writing to the returned array
            // leaves the reduction unchanged.
            return py::array_t<float>(4, r.window.data());
          },
          "the four corners of the Fourier window, 1/A (float32)")
      .def_property_readonly("fits", [](const Reduction& r) { return passes_dict(r.passes); },
                             "the figures of each fit, a dict of arrays")
      .def_property_readonly("_passes", [](const Reduction& r) { return batch::last_fit(r).passes; })
      .def_property_readonly("HR", [](const Reduction& r) { return float32(batch::last_fit(r).transformed.HR); },
                             "the mean modulus at low R of the last transform")
      .def_property_readonly("HM", [](const Reduction& r) { return float32(batch::last_fit(r).transformed.HM); },
                             "the main peak of the last transform")
      .def_property_readonly("HN", [](const Reduction& r) { return float32(batch::last_fit(r).transformed.HN); },
                             "the noise floor of the last transform")
      .def_property_readonly("R_peak", [](const Reduction& r) { return float32(batch::last_fit(r).R_peak); },
                             "the R of the largest modulus in the main-peak range, A")
      .def_property_readonly("flags", [](const Reduction& r) { return text(batch::flags_of(batch::last_fit(r))); },
                             "what to look at, as the batch summary's words")
      .def_property_readonly("log", [](const Reduction& r) { return lines_of(r.log); },
                             "the lines of HISTORY.DAT")
      .def_property_readonly("warnings", [](const Reduction& r) { return texts(r.warnings); },
                             "warnings of the set-up")
      .def_property_readonly("title", [](const Reduction& r) { return text(detail::without_trailing_blanks(r.title)); },
                             "the spectrum's title, without the padding")
      .def_property_readonly("echo", [](const Reduction& r) { return text(r.echo); },
                             "the parameter echo line the log starts with")
      .def_property_readonly("console", [](const Reduction& r) { return text(r.console()); },
                             "what the program shows on the console for this run")
      .def_property_readonly("searched", [](const Reduction& r) { return r.searched; },
                             "True when S was searched (s <= 0)")
      .def_property_readonly(
          "norm",
          [](const Reduction& r) -> py::object {
            // The variant is empty for a run read back from its folder, so it is tested before
            // being dereferenced.
            if (!r.variant) return py::none();
            return py::bool_(*r.variant == Variant::normalised);
          },
          "True for chi = (mu - background) / background, False for mu - background, None "
          "when read back from a folder")
      .def_property_readonly(
          "parameters",
          [](const Reduction& r) { return parameters_dict(r.parameters); },
          "the parameters of the run as reduce names them (from PARFILE for read_run)")
      .def_property_readonly("window_header", [](const Reduction& r) { return text(r.window_header); },
                             "the header of FT.DAT, CHI.DAT and CHIKN.DAT")
      .def_property_readonly("range_header", [](const Reduction& r) { return text(r.range_header); },
                             "the header of BGR.DAT")
      .def(py::pickle(&reduction_state, &reduction_from))
      .def("__repr__", [](const Reduction& r) {
        // A fixed S with one pass ends in "(fixed, 1 fit)>", a searched one with five in
        // "(searched, 5 fits)>". The title goes through Python's repr, which quotes it and escapes
        // control characters.
        std::string kind = r.searched ? "searched" : "fixed";
        return "<chiextract.Reduction " + std::string(py::repr(text(detail::without_trailing_blanks(r.title)))) + ": nr=" +
               std::to_string(r.NR) + ", S=" + shortest(r.S) + " (" + kind + ", " +
               std::to_string(r.passes.size()) + (r.passes.size() == 1 ? " fit)>" : " fits)>");
      });
}

}  // namespace chiextract::python
