// chiextract-plot: the figure of a finished run folder, as PNG, SVG or PDF.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "figures/figures.hpp"
#include "figures/lcf_figure.hpp"
#include "figures/nor_file.hpp"
#include "figures/xanes_figure.hpp"
#include "io/input_files.hpp"
#include "io/output_files.hpp"
#include "accepted_numbers.hpp"
#include "parse_command_line.hpp"
#include "results/components_file.hpp"
#include "results/results_file.hpp"
#include "results_run.hpp"

using chiextract::detail::read_text_file;
using chiextract::detail::shown_path;
using chiextract::detail::write_text;

namespace figures = chiextract::figures;
namespace results = chiextract::results;

namespace {

namespace fs = std::filesystem;
using figures::Format;

// The names are in lower case and matched exactly, both for --format and for an extension in the
// file name.
const std::map<std::string, Format> kFormats = {
    {"png", Format::png}, {"svg", Format::svg}, {"pdf", Format::pdf}};

// The figure asked for. A width and height of 0 mean that no --size was given; the two are set
// together by parse_size.
struct Request {
  fs::path dir = ".";
  std::string output;            // as given, with or without an extension
  std::vector<std::string> formats;
  int width = 0, height = 0;
  bool xanes = false;            // the preparation's normalisation, from DIR's NAME.nor
  std::optional<std::size_t> spectrum;  // of a results file, DIR naming the file
};

// "WxH" into two whole numbers; an error text otherwise.
std::string parse_size(const std::string& text, Request& request) {
  // Reads 1200x1000 in two steps: from_chars stops at the x with 1200, then goes on after it and
  // must end at the end of the text with 1000. It skips no spaces, so "1200 x1000" is refused.
  const char* const end = text.data() + text.size();
  int w = 0, h = 0;
  const auto [after_w, ew] = std::from_chars(text.data(), end, w);
  // The end is tested before the character is looked at, so a bare "1200" does not read past the
  // text. A number too large for an int gives an error code and fails here as well.
  const bool by = ew == std::errc() && after_w != end && (*after_w == 'x' || *after_w == 'X');
  const auto [after_h, eh] = by ? std::from_chars(after_w + 1, end, h)
                                : std::from_chars_result{end, std::errc::invalid_argument};
  // The last condition refuses trailing text, as in 1200x1000px.
  if (!by || eh != std::errc() || after_h != end) return "a size is WIDTHxHEIGHT, e.g. 1200x1000";
  // from_chars accepts a minus sign, so a negative side gets this far and is turned down by the
  // range.
  if (w < figures::kMinSide || w > figures::kMaxSide || h < figures::kMinSide ||
      h > figures::kMaxSide)
    return "each side must be " + std::to_string(figures::kMinSide) + " to " +
           std::to_string(figures::kMaxSide);
  // Stored only after both sides have passed, so a refused size leaves the request as it was.
  request.width = w;
  request.height = h;
  return {};
}

// The files to write, one per format: NAME's own extension (png, svg, pdf)
// picks the format when --format is not given and is replaced otherwise.
// Any other extension is refused: fig.jpg would be written as fig.jpg.png,
// a file the user did not ask for.
std::vector<std::pair<Format, fs::path>> targets(const Request& request, const fs::path& fallback) {
  fs::path stem = request.output.empty() ? fallback : fs::path(request.output);
  std::vector<std::string> formats = request.formats;
  // The extension includes its dot, so a size of 1 is a name that ends in a dot and counts as
  // having no extension.
  const std::string ext = stem.extension().string();
  // With fig.svg and no --format the result is fig.svg alone. With --format png,pdf the svg is
  // dropped and the files are fig.png and fig.pdf.
  if (ext.size() > 1 && kFormats.contains(ext.substr(1))) {
    if (formats.empty()) formats.push_back(ext.substr(1));
    stem.replace_extension();
  } else if (ext.size() > 1) {
    throw chiextract::Refusal("Error: -o " + request.output + ": the extension " + ext +
                              " is not a format this program writes (png, svg, pdf); give " +
                              stem.stem().string() + ".png, .svg or .pdf, or a name without an "
                              "extension and --format");
  }
  if (formats.empty()) formats.push_back("png");
  std::vector<std::pair<Format, fs::path>> out;
  for (const std::string& name : formats) {
    // The lookup cannot fail: the names come from --format, which is checked against the same
    // three, from an extension found in the map, or from the png default.
    const Format f = kFormats.at(name);
    fs::path file = stem;
    // Appended and not set by replace_extension, which would eat part of a dotted name: fig.v2.png
    // has become fig.v2 by now and must come out as fig.v2.png, not fig.png.
    file += "." + std::string(figures::extension(f));
    // The same format asked for twice, as in --format png,png, gives one file.
    if (std::find_if(out.begin(), out.end(), [&](const auto& t) { return t.second == file; }) ==
        out.end())
      out.emplace_back(f, file);
  }
  return out;
}

// The XANES file of a preparation's folder, NAME.nor: the one there is.
std::optional<fs::path> nor_in(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  // A folder that cannot be opened yields an empty walk through the error code, and so ends as
  // "none found".
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".nor" && e.is_regular_file(ec)) found.push_back(e.path());
  if (found.size() > 1) {
    // Directory order is not specified; sorting makes the message name the same two files each
    // time.
    std::sort(found.begin(), found.end());
    throw chiextract::Refusal("Error: the folder " + dir.string() + " holds several XANES files (" +
                              found[0].filename().string() + ", " + found[1].filename().string() +
                              (found.size() > 2 ? ", ..." : "") + "): give the folder of one preparation");
  }
  if (found.empty()) return std::nullopt;
  return found.front();
}

// Files written only once every figure is drawn in memory: a refusal
// leaves no figure behind.
void write_figures(const std::vector<std::pair<Format, fs::path>>& wanted, const Request& request,
                   const std::function<std::string(const figures::FigureOptions&)>& render) {
  // Two passes on purpose: the first calls render for every format and keeps the bytes, the second
  // touches the disk. Writing inside the first loop would leave a png behind when the pdf then
  // fails.
  std::vector<std::pair<fs::path, std::string>> files;
  for (const auto& [format, file] : wanted)
    files.emplace_back(file, render(figures::FigureOptions{format, request.width, request.height}));
  for (const auto& [file, bytes] : files) {
    write_text(file.parent_path(), file.filename().string(), bytes);
    std::cout << "wrote " << file.string() << '\n';
  }
}

// A preparation's normalisation, from its NAME.nor.
int plot_xanes(const Request& request, const fs::path& nor_file) {
  // The targets are worked out before the file is read, so an unusable output name is refused
  // first. For cu.nor the default is cu_xanes in the same folder.
  const auto wanted =
      targets(request, request.dir / (nor_file.stem().string() + "_xanes"));
  const std::string text = read_text_file(nor_file.string(), nor_file.string());
  const figures::NorFile nor = figures::parse_nor(text, nor_file.string());
  write_figures(wanted, request,
                [&](const figures::FigureOptions& o) { return figures::render_xanes_figure(nor, o); });
  return 0;
}

// Spectrum n's linear combination in the file's /entry/lcf: the spectrum
// (its fit plus its residual), the fit and each standard as weighted.
figures::LcfSpectrum lcf_spectrum(const results::LcfProcess& l, std::size_t n, const std::string& name) {
  // The file's tables are flat, row after row. Weights have one row per spectrum: with 3
  // standards, spectrum 2 and standard 1 sit at 2*3+1 = 7. The standards have one row per standard
  // and the residual one per spectrum, each as long as the axis. Nothing here checks n, so the
  // caller must have done so.
  figures::LcfSpectrum s;
  const std::size_t m = l.references.size(), points = l.axis.size();
  s.title = "Spectrum " + std::to_string(n) + " (" + name + "): linear combination of " + std::to_string(m) +
            (m == 1 ? " standard" : " standards");
  s.energy = l.axis_name == "energy";
  s.axis = l.axis;
  s.standards = l.references;
  // Zeros to start from, since the loop below adds each weighted standard to the fit.
  s.fit.assign(points, 0.0);
  for (std::size_t j = 0; j < m; ++j) {
    const double w = l.weights[n * m + j];
    s.weights.push_back(w);
    s.sigma.push_back(l.weights_sigma[n * m + j]);
    std::vector<double> weighted(points);
    for (std::size_t i = 0; i < points; ++i) {
      weighted[i] = w * l.standards[j * points + i];
      s.fit[i] += weighted[i];
    }
    s.weighted.push_back(std::move(weighted));
  }
  // Needs the finished fit, hence a loop of its own after the standards. The measured curve is
  // recovered as fit plus residual: a fit of 0.98 with a residual of 0.02 gives 1.00.
  for (std::size_t i = 0; i < points; ++i) {
    s.residual.push_back(l.residual[n * points + i]);
    s.data.push_back(s.fit[i] + s.residual.back());
  }
  s.r_factor = l.r_factor[n];
  return s;
}

// Spectrum N of a results file, drawn as its run folder but for the
// absorption (the file holds the background, not mu); FILE_N beside it,
// and FILE_N_lcf its linear combination when chiextract-series fitted one.
int plot_results_spectrum(const Request& request, std::size_t n) {
  const fs::path& file = request.dir;
  // The spectrum's number is put after the file's name without its extension: spectrum 12 of
  // OUT.h5 gives OUT_12.
  const std::string stem = fs::path(file).replace_extension().string() + "_" + std::to_string(n);
  const auto wanted = targets(request, fs::path(stem));
  const auto [run, name] = results_run(file, n);
  const std::optional<results::LcfProcess> lcf = results::read_lcf(file);
  const auto& spectrum_run = run;  // a lambda captures no structured binding (clang before 16)
  // The null pointer stands for the spectrum that a run folder would supply.
  write_figures(wanted, request, [&](const figures::FigureOptions& o) {
    return figures::render_run_figure(spectrum_run, nullptr, o);
  });
  // A file without a linear combination is an ordinary case: the one figure already written is the
  // whole answer.
  if (!lcf) return 0;
  // The length is tested before the flag is read, so a number beyond the table is treated as left
  // out and not read out of bounds.
  if (n >= lcf->used.size() || !lcf->used[n]) {
    std::cerr << "Warning: spectrum " << n << " was left out of the linear combinations of " << file.string()
              << ": no figure of its fit\n";
    // Still a success, because the spectrum's own figure has been written.
    return 0;
  }
  Request lcf_request = request;
  // The suffix goes before the extension, so fig.svg becomes fig_lcf.svg and still picks svg.
  // Without -o the output stays empty, and targets falls back to the default name passed below.
  if (!request.output.empty()) {
    const fs::path out(request.output);
    lcf_request.output = fs::path(out).replace_extension().string() + "_lcf" + out.extension().string();
  }
  const figures::LcfSpectrum s = lcf_spectrum(*lcf, n, name);
  write_figures(targets(lcf_request, fs::path(stem + "_lcf")), lcf_request,
                [&](const figures::FigureOptions& o) { return figures::render_lcf_figure(s, o); });
  return 0;
}

// The run folder read whole, then its figure.
int plot(const Request& request) {
  // Settles what DIR is, from the most special case to the plain one: a spectrum of a results
  // file, a preparation's normalisation, then a finished run. Each refusal names the path or file
  // concerned, and for a run folder nothing is drawn until its tables, PARFILE and spectrum have
  // been read.
  const fs::path& dir = request.dir;
  if (request.spectrum) return plot_results_spectrum(request, *request.spectrum);
  std::error_code file_ec;
  // Without this a results file given without --spectrum would be answered by "no such folder"
  // further down.
  if (fs::is_regular_file(dir, file_ec))
    throw chiextract::Refusal("Error: " + dir.string() + " is a file: give --spectrum N to draw "
                              "spectrum N (from 0) of a results file");
  // A name it cannot write is refused before anything is read.
  const std::vector<std::pair<Format, fs::path>> wanted = targets(request, dir / "chiextract");
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    throw chiextract::Refusal("Error opening folder " + dir.string() + ": no such folder");
  // A preparation's folder (no run yet), or --xanes: the normalisation.
  if (request.xanes || !fs::exists(dir / "HISTORY.DAT", ec)) {
    const std::optional<fs::path> nor = nor_in(dir);
    if (nor) return plot_xanes(request, *nor);
    if (request.xanes)
      throw chiextract::Refusal("Error: the folder " + dir.string() +
                                " holds no NAME.nor (chiextract-prep writes it beside the spectrum)");
  }
  // Both tables must be missing for this message. With one of them present the folder is passed on
  // to read_run.
  if (fs::exists(dir / "HISTORY.DAT", ec) && !fs::exists(dir / "FT.DAT", ec) &&
      !fs::exists(dir / "CHI.DAT", ec))
    throw chiextract::Refusal("Error opening file " + shown_path(dir, "FT.DAT") +
                              ": the folder holds HISTORY.DAT but no tables; the run stopped "
                              "before its tables (see HISTORY.DAT and its console)");
  const chiextract::Reduction run = chiextract::read_run(dir);
  // Checked on its own because the spectrum's name is needed from the PARFILE, and the message can
  // then say what the file is for.
  if (!fs::is_regular_file(dir / "PARFILE", ec))
    throw chiextract::Refusal("Error opening file " + shown_path(dir, "PARFILE") +
                              ": no such file (it names the spectrum and its scale)");
  if (run.parameters.FNAME.empty())
    throw chiextract::Refusal("Error reading file " + shown_path(dir, "PARFILE") +
                              ": it names no spectrum file (FNAME is blank)");
  // The measured spectrum is read as well, since the figure draws the absorption, which the call
  // for a results file goes without.
  const chiextract::Spectrum spectrum =
      chiextract::read_spectrum(shown_path(dir, run.parameters.FNAME));

  write_figures(wanted, request, [&](const figures::FigureOptions& o) {
    return figures::render_run_figure(run, &spectrum, o);
  });
  return 0;
}

}  // namespace

// Parses the request, draws, and maps the outcome to 0 or 1. The size is taken as text and split
// after parsing.
int main(int argc, char** argv) {
  results::read_results_in_child_first();  // before any thread: libhdf5 crashes on some damaged files
  CLI::App app{"Draws the figure of a finished chiextract run folder: absorption and background, "
               "chi(k), the weighted and windowed chi(k), the Fourier transform with its "
               "measures, and for a search S and the roughness per fit. For a folder chiextract-prep "
               "wrote, with no run yet, the normalisation of its NAME.nor. Of a results file, one "
               "spectrum (--spectrum N).",
               "chiextract-plot"};
  Request request;
  std::string size;
  app.add_option("DIR", request.dir, "the run folder (default: the current directory), or a results "
                 "file OUT.h5 with --spectrum");
  // Kept as an optional so that spectrum 0 can be told from no --spectrum at all.
  app.add_option("--spectrum", request.spectrum, "of a results file (chiextract-batch --results): draw "
                 "spectrum N, from 0, into OUT_N.png beside it")
      ->check(chiextract::cli::whole_number(std::size_t{0}))->type_name("N");
  app.add_option("-o,--output", request.output,
                 "the figure's file name (default DIR/chiextract.png); an extension png, svg "
                 "or pdf picks the format");
  // The comma as delimiter lets --format png,pdf count as two values, each checked against the
  // list.
  app.add_option("--format", request.formats, "png, svg or pdf; several at once are allowed")
      ->check(CLI::IsMember({"png", "svg", "pdf"}))
      ->delimiter(',');
  app.add_option("--size", size,
                 "WIDTHxHEIGHT in pixels for PNG (default 1200x1000), points for SVG and PDF "
                 "(default 720x600)");
  app.add_flag("--xanes", request.xanes,
               "draw the preparation's normalisation from DIR's NAME.nor (mu with E0 and the "
               "edge's curves, the normalised and flattened mu), as for a folder chiextract-prep "
               "wrote that holds no run yet; default name DIR/NAME_xanes.png");
  app.set_version_flag("--version", "chiextract-plot " + std::string(chiextract::version()));
  try {
    chiextract::cli::parse_command_line(app, argc, argv);
    if (!size.empty()) {
      // Thrown inside the try block as a CLI11 error, so a bad size is reported in the same way as
      // any other faulty option.
      const std::string error = parse_size(size, request);
      if (!error.empty()) throw CLI::ValidationError("--size", error);
    }
  } catch (const CLI::ParseError& e) {
    // Help and the version come through here with 0; the various error codes of CLI11 are all
    // reduced to 1.
    return app.exit(e) == 0 ? 0 : 1;
  }
  int status = 0;
  try {
    status = plot(request);
  } catch (const chiextract::Refusal& e) {
    std::cerr << e.what() << '\n';
    status = 1;
  }
  // After the try block, so the caches are released whether the figure was drawn or refused.
  figures::release_font_caches();
  return status;
}
