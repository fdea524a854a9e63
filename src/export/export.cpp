// NAME.chi and NAME.chir: the tables of one reduction as commented column
// files, with the reduction's settings and the preparation's provenance in
// the header.
#include "chiextract/export.hpp"

#include <cmath>
#include <span>
#include <vector>

#include "provenance/provenance.hpp"
#include "io/fields.hpp"
#include "io/output_files.hpp"
#include "io/run_error.hpp"

namespace chiextract {

using detail::RunError;
using detail::file_error;
using detail::fixed_text;
using detail::general_text;
using detail::shortest_text;
using detail::table_row;
using detail::without_trailing_blanks;
using detail::write_text;

namespace {

constexpr std::string_view kRule =
    "#------------------------------------------------------------------------------";
// These counts must match the column names in the last header line of each table and the columns
// filled in export_texts.
constexpr int kChiColumns = 6;
constexpr int kChirColumns = 4;

// A header value on one line: control characters (a line end inside a
// title or a JSON string) become blanks, so every header line keeps its '#'.
std::string one_line(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps UTF-8 text intact: where char is signed, bytes from 0x80 up
  // are negative and would pass the test for control characters.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return std::string(without_trailing_blanks(out));
}

// Header text passes through here so that one call gives exactly one line starting with '#',
// whatever the title or the provenance strings contain.
void add_line(std::string& header, std::string_view text) {
  header.append("# ").append(one_line(text)).push_back('\n');
}

// Energies and the edge step as chiextract-prep's summary prints them:
// E0 to 0.01 eV, the edge step to five significant digits.
constexpr int kEnergyDecimals = 2;
constexpr int kStepDigits = 5;
std::string energy_text(double v) { return fixed_text(v, kEnergyDecimals); }

// A negative value brings its own minus sign, so only a plus has to be added; zero is shown with a
// plus.
std::string signed_text(double v) { return (v >= 0 ? "+" : "") + shortest_text(v); }

// Joins with commas and no blanks, so 1.5 and 2.5 give 1.5,2.5; an empty list gives an empty
// string.
std::string list_text(const std::vector<double>& values) {
  std::string out;
  for (const double v : values) out += (out.empty() ? "" : ",") + shortest_text(v);
  return out;
}

// The header lines the provenance gives: the source, how mu was formed, the
// edge and, for a series, one line per scan.
void add_provenance(std::string& header, const beamline::Provenance& p) {
  // One line serves both facts. A hash without a source name is still written, with "?" in the
  // name's place.
  if (p.source || p.sha256)
    add_line(header, "source: " + p.source.value_or("?") + (p.sha256 ? "  sha256: " + *p.sha256 : ""));
  if (p.formula) add_line(header, "mu: " + *p.formula);
  // E0, edge step and normalisation share one line. Each part is optional and puts two blanks
  // before itself only when something already stands there, so the line never starts with a
  // separator.
  std::string edge;
  if (p.e0) {
    edge = "E0: " + energy_text(*p.e0) + " eV";
    // A recorded e0_found shows that the program located an edge, and that value is printed beside
    // the E0 in use; without it E0 counts as given.
    edge += p.e0_found ? " (found " + energy_text(*p.e0_found) + ")" : " (given)";
  }
  if (p.edge_step)
    edge += (edge.empty() ? "" : "  ") + std::string("edge step: ") + general_text(*p.edge_step, kStepDigits);
  if (p.normalized)
    edge += (edge.empty() ? "" : "  ") + std::string("normalized: ") + (*p.normalized ? "yes" : "no");
  if (!edge.empty()) add_line(header, edge);

  // An absent list and an empty one are treated alike: no series, so no scan lines. The reference
  // taken below is valid only after this test.
  if (!p.scans || p.scans->empty()) return;
  const std::vector<beamline::ProvenanceScan>& scans = *p.scans;
  std::string merged = "scans: " + std::to_string(scans.size());
  if (p.scans_used) merged += ", " + std::to_string(*p.scans_used) + " used";
  if (p.points_dropped)
    merged += ", " + std::to_string(*p.points_dropped) + " points outside the common range dropped";
  add_line(header, merged);
  // Each scan gives two lines: its origin, numbered from 1, then its shift and what was found in
  // it. The string is reused, so the first line must be added before the second is assigned.
  for (std::size_t i = 0; i < scans.size(); ++i) {
    const beamline::ProvenanceScan& s = scans[i];
    std::string line = "scan " + std::to_string(i + 1) + ": " + s.source.value_or("?");
    if (s.scan) line += " block " + std::to_string(*s.scan);
    if (s.sha256) line += "  sha256: " + *s.sha256;
    add_line(header, line);
    line = "  shift: " + signed_text(s.energy_shift) + " eV";
    if (s.e0_found) line += "  E0 found: " + energy_text(*s.e0_found);
    if (s.e0_ref) line += "  reference edge: " + energy_text(*s.e0_ref);
    if (s.deviation) line += "  deviation: " + shortest_text(*s.deviation);
    if (s.outlier) line += "  outlier";
    line += s.used ? "  used" : "  not used";
    // The same glitch list is labelled removed or kept according to the scan's deglitched flag.
    // Points in the removed list are a separate entry and may appear with or without glitches.
    if (!s.glitches.empty())
      line += "  glitches at " + list_text(s.glitches) + (s.deglitched ? " eV (removed)" : " eV (kept)");
    if (!s.removed.empty()) line += "  removed at " + list_text(s.removed) + " eV";
    add_line(header, line);
  }
}

// The header both files share.
std::string common_header(const Reduction& r, const std::optional<std::string>& provenance_json,
                          std::string_view provenance_name, const ExportOptions& options) {
  std::string header;
  add_line(header, "title: " + r.title);
  // The caller's choice outranks the variant stored in the reduction. If neither is set, the
  // header says so instead of picking one of the two chi formulas.
  const std::optional<Variant> variant = options.variant ? options.variant : r.variant;
  std::string program = "program: chiextract " + std::string(version());
  if (!variant)
    program += ", variant not recorded in the run folder (chiextract or chiextract_norm)";
  else if (*variant == Variant::normalised)
    program += ", chiextract_norm: chi = (absorption - background) / background";
  else
    program += ", chiextract: chi = absorption - background";
  add_line(header, program);
  // An empty FNAME is the sign that no parameters were read, and the run's echo is quoted instead.
  // The window line below uses the same test before it prints FLAT and KPOWER.
  if (!r.parameters.FNAME.empty())
    add_line(header, "PARFILE: " + parfile_text(r.parameters));
  else
    add_line(header, "PARFILE: not in the run folder; the run's echo: " + r.echo);
  add_line(header, "smoothing: S = " + shortest_text(r.S) +
                       (r.searched ? ", searched (" + std::to_string(r.passes.size()) + " fits)"
                                   : ", fixed"));
  std::string window = "window: flat-topped Hann, corners " + shortest_text(r.window[0]) + " " +
                       shortest_text(r.window[1]) + " " + shortest_text(r.window[2]) + " " +
                       shortest_text(r.window[3]) + " 1/A";
  if (!r.parameters.FNAME.empty())
    window += ", FLAT " + shortest_text(r.parameters.FLAT) + ", KPOWER " +
              std::to_string(r.parameters.KPOWER);
  add_line(header, window);
  // The tables' own header after the title: the corners as they print them and KPOWER.
  if (r.window_header.size() > static_cast<std::size_t>(kTitleLength))
    add_line(header, "tables' header:" + r.window_header.substr(kTitleLength));
  add_line(header, "analysis range: k = " + shortest_text(r.kmin) + " to " + shortest_text(r.kmax) +
                       " 1/A, " + std::to_string(r.NR) + " grid points");
  // Provenance is optional and comes last in the shared header. A record that cannot be parsed
  // stops the export with an error naming it, so no table is written with part of its provenance.
  if (provenance_json) {
    try {
      add_provenance(header, beamline::read_provenance(*provenance_json));
    } catch (const beamline::ProvenanceProblem& e) {
      throw file_error("reading", provenance_name, e.what());
    }
  }
  return header;
}

// The grid index of an analysis point: its k is a multiple of the grid step.
int grid_index(float k) {
  // The division must come out whole: a k of 2.5 steps gives 2.5, whose floor is 2, and is
  // refused.
  const float at = k / kGridStep;
  // The range test is written as a negated "inside", so a NaN, for which both comparisons are
  // false, is refused too. It also keeps the cast to int below within the grid.
  if (!(at >= 0.0f && at <= static_cast<float>(kGridPoints - 1)) || at != std::floor(at))
    throw RunError("Error: k = " + shortest_text(k) +
                   " 1/A in CHI.DAT is not a point of the programs' k grid");
  return static_cast<int>(at);
}

// Turns columns into rows. There must be at least one column, and each must be as long as the
// first, whose length sets the number of rows; export_texts checks the sizes before calling. One
// row buffer is reused throughout.
std::string rows_text(std::span<const std::vector<float>> columns) {
  std::string text;
  std::vector<float> row(columns.size());
  for (std::size_t i = 0; i < columns[0].size(); ++i) {
    for (std::size_t c = 0; c < columns.size(); ++c) row[c] = columns[c][i];
    text.append(table_row(row)).push_back('\n');
  }
  return text;
}

}  // namespace

// Checks the tables, builds the header once for both files, then forms the chi(k) and chi(R)
// texts. Nothing is written to disk here, so a failure leaves no file behind.
ExportTexts export_texts(const Reduction& r, const std::optional<std::string>& provenance_json,
                         std::string_view provenance_name, const ExportOptions& options) {
  const std::size_t nr = r.k.size();
  // These checks protect the indexing below, which runs through chi by the length of k and through
  // the three transform columns by the length of r. Empty tables are refused as well.
  if (nr == 0 || r.chi.size() != nr || r.r.empty() || r.ft_re.size() != r.r.size() ||
      r.ft_im.size() != r.r.size() || r.ft_mod.size() != r.r.size())
    throw RunError("Error: the reduction holds no complete tables to export");
  const std::string header = common_header(r, provenance_json, provenance_name, options);

  // The weights cover the whole k grid, while the chi table holds only the analysis points.
  const std::array<float, kGridPoints> weights = window_weights(r.window);
  std::vector<std::vector<float>> chi(kChiColumns, std::vector<float>(nr));
  for (std::size_t i = 0; i < nr; ++i) {
    // The powers are multiplied in double and rounded to float once, at the end. With k = 2 and
    // chi = 0.5 the three products are 1, 2 and 4.
    const double k = r.k[i];
    const double c = r.chi[i];
    chi[0][i] = r.k[i];
    chi[1][i] = r.chi[i];
    chi[2][i] = static_cast<float>(k * c);
    chi[3][i] = static_cast<float>(k * k * c);
    chi[4][i] = static_cast<float>(k * k * k * c);
    // The weight is looked up by k, not by row: if the table starts 40 steps into the grid, row 0
    // takes weights[40].
    chi[5][i] = weights[static_cast<std::size_t>(grid_index(r.k[i]))];
  }
  const std::vector<float> chir[kChirColumns] = {r.r, r.ft_re, r.ft_im, r.ft_mod};

  ExportTexts out;
  // Both texts open with their own description, then the shared header, the rule and the column
  // names, all behind '#', so that readers which skip comment lines see only numbers.
  out.chi = "# chi(k) from chiextract: chi as the run's CHI.DAT holds it, times k, k^2 and k^3,\n"
            "# and the window weight the transform gave each point\n" +
            header + std::string(kRule) + "\n# k chi chik chik2 chik3 window\n" + rows_text(chi);
  out.chir = "# chi(R) from chiextract: the transform of k^KPOWER x window x chi(k), scaled by\n"
             "# sqrt(pi)/16, as the run's FT.DAT holds it (R in A)\n" +
             header + std::string(kRule) + "\n# r chir_re chir_im chir_mag\n" + rows_text(chir);
  return out;
}

// Writes the two files as a pair. Both texts are complete before the first write, so a reduction
// or provenance that is refused creates no file.
void write_export(const Reduction& reduction, const std::filesystem::path& dir,
                  std::string_view name, const std::optional<std::string>& provenance_json,
                  const ExportOptions& options) {
  // The name is joined to dir and given extensions, so a slash would lead into another folder. The
  // message passes the name through one_line so that control characters in it cannot break the
  // line.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    throw RunError("Error: the export name \"" + one_line(name) +
                   "\" is not a plain file name (no '/', not empty)");
  const std::string base(name);
  // The record's name is passed only so that errors about the provenance can name it; its content
  // comes from provenance_json.
  const ExportTexts texts = export_texts(reduction, provenance_json, base + ".prep.json", options);
  write_text(dir, base + ".chi", texts.chi);
  // If the second file fails, the first is removed so that no .chi is left without its .chir. The
  // error-code form of remove does not throw a filesystem error, so the caller gets the original
  // write error.
  try {
    write_text(dir, base + ".chir", texts.chir);
  } catch (const RunError&) {
    std::error_code ignored;
    std::filesystem::remove(dir / (base + ".chi"), ignored);
    throw;
  }
}

}  // namespace chiextract
