#include "figures.hpp"

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "chiextract/chiextract.hpp"
#include "figures/figures.hpp"
#include "figures/nor_file.hpp"
#include "figures/xanes_figure.hpp"

namespace chiextract::python {

using namespace pybind11::literals;

namespace {

figures::FigureOptions png(int width, int height) {
  figures::FigureOptions options;
  options.format = figures::Format::png;
  options.width = width;
  options.height = height;
  return options;
}

// The run as its files hold it, which is what chiextract-plot draws: the
// tables' seven digits and the log's printed figures (a roughness of 10 or
// more only as asterisks, marked on the panel's edge), read back from a
// scratch folder; the parameters and the variant are the run's own.
Reduction as_written(const Reduction& run) {
  std::string pattern = (std::filesystem::temp_directory_path() / "chiextract-figure-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw Refusal("Error: no scratch folder for the figure");
  const std::filesystem::path dir = pattern;
  Reduction back;
  try {
    write_run(run, dir);
    back = read_run(dir);
  } catch (...) {
    std::filesystem::remove_all(dir);
    throw;
  }
  std::filesystem::remove_all(dir);
  back.parameters = run.parameters;
  back.variant = run.variant;
  back.searched = run.searched;
  return back;
}

}  // namespace

void add_figures(py::module_& m) {
  m.def(
      "_run_figure_png",
      [](const Reduction& run, const Spectrum* spectrum, int width, int height) {
        return py::bytes(figures::render_run_figure(as_written(run), spectrum, png(width, height)));
      },
      "The PNG of a run's figure, as chiextract-plot draws the run's folder;\n"
      "without the spectrum, panel (a) shows the background alone.",
      "run"_a, "spectrum"_a, "width"_a, "height"_a);
  m.def(
      "_xanes_figure_png",
      [](const std::string& nor_text, int width, int height) {
        const figures::NorFile nor = figures::parse_nor(nor_text, "NAME.nor");
        return py::bytes(figures::render_xanes_figure(nor, png(width, height)));
      },
      "The PNG of a preparation's normalisation, from the text of its NAME.nor,\n"
      "as chiextract-plot draws it.",
      "nor_text"_a, "width"_a, "height"_a);
}

}  // namespace chiextract::python
