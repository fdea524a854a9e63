// chiextract-plot: the figure of a finished run folder, as PNG, SVG or PDF.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "figures/figures.hpp"
#include "io/output_files.hpp"
#include "results_run.hpp"

namespace {

namespace fs = std::filesystem;
using figures::Format;

const std::map<std::string, Format> kFormats = {
    {"png", Format::png}, {"svg", Format::svg}, {"pdf", Format::pdf}};

struct Request {
  fs::path dir = ".";
  std::string output;            // as given, with or without an extension
  std::vector<std::string> formats;
  int width = 0, height = 0;
  std::optional<std::size_t> spectrum;  // of a results file
};

// "WxH" into two whole numbers; an error text otherwise.
std::string parse_size(const std::string& text, Request& request) {
  const char* const end = text.data() + text.size();
  int w = 0, h = 0;
  const auto [after_w, ew] = std::from_chars(text.data(), end, w);
  const bool by = ew == std::errc() && after_w != end && (*after_w == 'x' || *after_w == 'X');
  const auto [after_h, eh] = by ? std::from_chars(after_w + 1, end, h)
                                : std::from_chars_result{end, std::errc::invalid_argument};
  if (!by || eh != std::errc() || after_h != end) return "a size is WIDTHxHEIGHT, e.g. 1200x1000";
  if (w < figures::kMinSide || w > figures::kMaxSide || h < figures::kMinSide ||
      h > figures::kMaxSide)
    return "each side must be " + std::to_string(figures::kMinSide) + " to " +
           std::to_string(figures::kMaxSide);
  request.width = w;
  request.height = h;
  return {};
}

// The files to write, one per format: NAME's own extension (png, svg, pdf)
// picks the format when --format is not given and is replaced otherwise.
// Any other extension is refused: fig.jpg would be written as fig.jpg.png,
// a file the user did not ask for.
std::vector<std::pair<Format, fs::path>> targets(const Request& request) {
  // A spectrum of a results file: FILE_N beside it.
  const fs::path own = request.spectrum ? fs::path(fs::path(request.dir).replace_extension().string() + "_" +
                                                       std::to_string(*request.spectrum))
                                        : request.dir / "chiextract";
  fs::path stem = request.output.empty() ? own : fs::path(request.output);
  std::vector<std::string> formats = request.formats;
  const std::string ext = stem.extension().string();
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
    const Format f = kFormats.at(name);
    fs::path file = stem;
    file += "." + std::string(figures::extension(f));
    if (std::find_if(out.begin(), out.end(), [&](const auto& t) { return t.second == file; }) ==
        out.end())
      out.emplace_back(f, file);
  }
  return out;
}

// Every figure drawn in memory before the first file is written: a refusal
// leaves no figure behind.
int draw(const chiextract::Reduction& run, const chiextract::Spectrum* spectrum,
         const std::vector<std::pair<Format, fs::path>>& wanted, const Request& request) {
  std::vector<std::pair<fs::path, std::string>> files;
  for (const auto& [format, file] : wanted) {
    const figures::FigureOptions options{format, request.width, request.height};
    files.emplace_back(file, figures::render_run_figure(run, spectrum, options));
  }
  for (const auto& [file, bytes] : files) {
    write_text(file.parent_path(), file.filename().string(), bytes);
    std::cout << "wrote " << file.string() << '\n';
  }
  return 0;
}

// The run folder read whole, then drawn.
int plot(const Request& request) {
  const std::vector<std::pair<Format, fs::path>> wanted = targets(request);
  const fs::path& dir = request.dir;
  std::error_code ec;
  // One spectrum of a results file, drawn without the spectrum itself (the
  // file holds the background, not the absorption).
  if (request.spectrum || fs::is_regular_file(dir, ec)) {
    if (!request.spectrum)
      throw chiextract::Refusal("Error: " + dir.string() + " is a file: give --spectrum N to draw "
                                "spectrum N (from 0) of a results file");
    return draw(results_run(dir, *request.spectrum), nullptr, wanted, request);
  }
  if (!fs::is_directory(dir, ec))
    throw chiextract::Refusal("Error opening folder " + dir.string() + ": no such folder");
  if (fs::exists(dir / "HISTORY.DAT", ec) && !fs::exists(dir / "FT.DAT", ec) &&
      !fs::exists(dir / "CHI.DAT", ec))
    throw chiextract::Refusal("Error opening file " + shown_path(dir, "FT.DAT") +
                              ": the folder holds HISTORY.DAT but no tables; the run stopped "
                              "before its tables (see HISTORY.DAT and its console)");
  const chiextract::Reduction run = chiextract::read_run(dir);
  if (!fs::is_regular_file(dir / "PARFILE", ec))
    throw chiextract::Refusal("Error opening file " + shown_path(dir, "PARFILE") +
                              ": no such file (it names the spectrum and its scale)");
  if (run.parameters.FNAME.empty())
    throw chiextract::Refusal("Error reading file " + shown_path(dir, "PARFILE") +
                              ": it names no spectrum file (FNAME is blank)");
  const chiextract::Spectrum spectrum =
      chiextract::read_spectrum(shown_path(dir, run.parameters.FNAME));

  return draw(run, &spectrum, wanted, request);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Draws the figure of a finished chiextract run folder (or of one spectrum of a "
               "results file): absorption and background, "
               "chi(k), the weighted and windowed chi(k), the Fourier transform with its "
               "measures, and for a search S and the roughness per fit.",
               "chiextract-plot"};
  Request request;
  std::string size;
  app.add_option("DIR", request.dir, "the run folder (default: the current directory), or a results "
                 "file OUT.h5 with --spectrum");
  app.add_option("--spectrum", request.spectrum, "of a results file (chiextract-batch --results): draw "
                 "spectrum N, from 0, into OUT_N.png beside it")->type_name("N");
  app.add_option("-o,--output", request.output,
                 "the figure's file name (default DIR/chiextract.png); an extension png, svg "
                 "or pdf picks the format");
  app.add_option("--format", request.formats, "png, svg or pdf; several at once are allowed")
      ->check(CLI::IsMember({"png", "svg", "pdf"}))
      ->delimiter(',');
  app.add_option("--size", size,
                 "WIDTHxHEIGHT in pixels for PNG (default 1200x1000), points for SVG and PDF "
                 "(default 720x600)");
  app.set_version_flag("--version", "chiextract-plot " + std::string(chiextract::version()));
  try {
    app.parse(argc, argv);
    if (!size.empty()) {
      const std::string error = parse_size(size, request);
      if (!error.empty()) throw CLI::ValidationError("--size", error);
    }
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }
  int status = 0;
  try {
    status = plot(request);
  } catch (const chiextract::Refusal& e) {
    std::cerr << e.what() << '\n';
    status = 1;
  }
  figures::release_font_caches();
  return status;
}
