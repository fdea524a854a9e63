// NAME.chi and NAME.chir: the tables of one reduction as commented column
// files, with the reduction's settings and the preparation's provenance in
// the header.
#include "chiextract/export.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "io/format.hpp"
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

using nlohmann::json;

constexpr std::string_view kRule =
    "#------------------------------------------------------------------------------";
constexpr int kChiColumns = 6;
constexpr int kChirColumns = 4;

// A header value on one line: control characters (a line end inside a
// title or a JSON string) become blanks, so every header line keeps its '#'.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return std::string(without_trailing_blanks(out));
}

void add_line(std::string& header, std::string_view text) {
  header.append("# ").append(one_line(text)).push_back('\n');
}

// Members of the provenance, typed: absent or null is nullopt, any other
// type is refused, so a damaged file is noticed rather than half-shown.
class Provenance {
 public:
  Provenance(const json& object, std::string_view file) : object_(object), file_(file) {}

  std::optional<std::string> text(const char* key) const {
    const json* v = member(key, json::value_t::string, "a text");
    return v ? std::optional(v->get<std::string>()) : std::nullopt;
  }
  std::optional<double> number(const char* key) const {
    const json* v = member(key, json::value_t::number_float, "a number");
    return v ? std::optional(v->get<double>()) : std::nullopt;
  }
  std::optional<bool> flag(const char* key) const {
    const json* v = member(key, json::value_t::boolean, "true or false");
    return v ? std::optional(v->get<bool>()) : std::nullopt;
  }
  // The records of an array of objects (empty when absent).
  std::vector<Provenance> records(const char* key) const {
    std::vector<Provenance> out;
    const json* v = member(key, json::value_t::array, "a list");
    if (!v) return out;
    for (const json& item : *v) {
      if (!item.is_object()) throw refusal(std::string("\"") + key + "\" holds an item that is not a record");
      out.emplace_back(item, file_);
    }
    return out;
  }
  // The numbers of an array (empty when absent).
  std::vector<double> numbers(const char* key) const {
    std::vector<double> out;
    const json* v = member(key, json::value_t::array, "a list");
    if (!v) return out;
    for (const json& item : *v) {
      if (!item.is_number()) throw refusal(std::string("\"") + key + "\" holds an item that is not a number");
      out.push_back(item.get<double>());
    }
    return out;
  }

  RunError refusal(const std::string& detail) const {
    return file_error("reading", file_, detail);
  }

 private:
  const json* member(const char* key, json::value_t type, const char* what) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    const bool fits = type == json::value_t::number_float ? it->is_number() : it->type() == type;
    if (!fits) throw refusal(std::string("\"") + key + "\" is not " + what);
    return &*it;
  }

  const json& object_;
  std::string file_;
};

std::string number_text(double v) { return shortest_text(v); }

// Energies and the edge step as chiextract-prep's summary prints them:
// E0 to 0.01 eV, the edge step to five significant digits.
constexpr int kEnergyDecimals = 2;
constexpr int kStepDigits = 5;
std::string energy_text(double v) { return fixed_text(v, kEnergyDecimals); }

std::string signed_text(double v) { return (v >= 0 ? "+" : "") + shortest_text(v); }

std::string list_text(const std::vector<double>& values) {
  std::string out;
  for (const double v : values) out += (out.empty() ? "" : ",") + shortest_text(v);
  return out;
}

// The header lines the provenance gives: the source, how mu was formed, the
// edge and, for a series, one line per scan.
void add_provenance(std::string& header, const Provenance& p) {
  const auto source = p.text("source");
  const auto sha = p.text("sha256");
  if (source || sha)
    add_line(header, "source: " + source.value_or("?") + (sha ? "  sha256: " + *sha : ""));
  if (const auto formula = p.text("formula")) add_line(header, "mu: " + *formula);
  std::string edge;
  if (const auto e0 = p.number("e0")) {
    edge = "E0: " + energy_text(*e0) + " eV";
    const auto found = p.number("e0_found");
    edge += found ? " (found " + energy_text(*found) + ")" : " (given)";
  }
  if (const auto step = p.number("edge_step"))
    edge += (edge.empty() ? "" : "  ") + std::string("edge step: ") + general_text(*step, kStepDigits);
  if (const auto normalized = p.flag("normalized"))
    edge += (edge.empty() ? "" : "  ") + std::string("normalized: ") + (*normalized ? "yes" : "no");
  if (!edge.empty()) add_line(header, edge);

  const std::vector<Provenance> scans = p.records("scans");
  if (scans.empty()) return;
  std::string merged = "scans: " + std::to_string(scans.size());
  if (const auto used = p.number("scans_used")) merged += ", " + number_text(*used) + " used";
  if (const auto dropped = p.number("points_dropped"))
    merged += ", " + number_text(*dropped) + " points outside the common range dropped";
  add_line(header, merged);
  for (std::size_t i = 0; i < scans.size(); ++i) {
    const Provenance& s = scans[i];
    std::string line = "scan " + std::to_string(i + 1) + ": " + s.text("source").value_or("?");
    if (const auto block = s.number("scan")) line += " block " + number_text(*block);
    if (const auto ssha = s.text("sha256")) line += "  sha256: " + *ssha;
    add_line(header, line);
    line = "  shift: " + signed_text(s.number("energy_shift").value_or(0.0)) + " eV";
    if (const auto e0 = s.number("e0_found")) line += "  E0 found: " + energy_text(*e0);
    if (const auto ref = s.number("e0_ref")) line += "  reference edge: " + energy_text(*ref);
    if (const auto dev = s.number("deviation")) line += "  deviation: " + number_text(*dev);
    if (s.flag("outlier").value_or(false)) line += "  outlier";
    line += s.flag("used").value_or(true) ? "  used" : "  not used";
    const std::vector<double> glitches = s.numbers("glitches");
    if (!glitches.empty())
      line += "  glitches at " + list_text(glitches) +
              (s.flag("deglitched").value_or(false) ? " eV (removed)" : " eV (kept)");
    const std::vector<double> removed = s.numbers("removed");
    if (!removed.empty()) line += "  removed at " + list_text(removed) + " eV";
    add_line(header, line);
  }
}

// The header both files share.
std::string common_header(const Reduction& r, const std::optional<std::string>& provenance_json,
                          std::string_view provenance_name, const ExportOptions& options) {
  std::string header;
  add_line(header, "title: " + r.title);
  const std::optional<Variant> variant = options.variant ? options.variant : r.variant;
  std::string program = "program: chiextract " + std::string(version());
  if (!variant)
    program += ", variant not recorded in the run folder (chiextract or chiextract_norm)";
  else if (*variant == Variant::normalised)
    program += ", chiextract_norm: chi = (absorption - background) / background";
  else
    program += ", chiextract: chi = absorption - background";
  add_line(header, program);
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
  if (provenance_json) {
    const json doc = json::parse(*provenance_json, nullptr, false);
    if (doc.is_discarded())
      throw file_error("reading", provenance_name, "it is not a JSON document");
    if (!doc.is_object()) throw file_error("reading", provenance_name, "it is not a JSON object");
    add_provenance(header, Provenance(doc, provenance_name));
  }
  return header;
}

// The grid index of an analysis point: its k is a multiple of the grid step.
int grid_index(float k) {
  const float at = k / kGridStep;
  if (!(at >= 0.0f && at <= static_cast<float>(kGridPoints - 1)) || at != std::floor(at))
    throw RunError("Error: k = " + shortest_text(k) +
                   " 1/A in CHI.DAT is not a point of the programs' k grid");
  return static_cast<int>(at);
}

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

ExportTexts export_texts(const Reduction& r, const std::optional<std::string>& provenance_json,
                         std::string_view provenance_name, const ExportOptions& options) {
  const std::size_t nr = r.k.size();
  if (nr == 0 || r.chi.size() != nr || r.r.empty() || r.ft_re.size() != r.r.size() ||
      r.ft_im.size() != r.r.size() || r.ft_mod.size() != r.r.size())
    throw RunError("Error: the reduction holds no complete tables to export");
  const std::string header = common_header(r, provenance_json, provenance_name, options);

  const std::array<float, kGridPoints> weights = window_weights(r.window);
  std::vector<std::vector<float>> chi(kChiColumns, std::vector<float>(nr));
  for (std::size_t i = 0; i < nr; ++i) {
    const double k = r.k[i];
    const double c = r.chi[i];
    chi[0][i] = r.k[i];
    chi[1][i] = r.chi[i];
    chi[2][i] = static_cast<float>(k * c);
    chi[3][i] = static_cast<float>(k * k * c);
    chi[4][i] = static_cast<float>(k * k * k * c);
    chi[5][i] = weights[static_cast<std::size_t>(grid_index(r.k[i]))];
  }
  const std::vector<float> chir[kChirColumns] = {r.r, r.ft_re, r.ft_im, r.ft_mod};

  ExportTexts out;
  out.chi = "# chi(k) from chiextract: chi as the run's CHI.DAT holds it, times k, k^2 and k^3,\n"
            "# and the window weight the transform gave each point\n" +
            header + std::string(kRule) + "\n# k chi chik chik2 chik3 window\n" + rows_text(chi);
  out.chir = "# chi(R) from chiextract: the transform of k^KPOWER x window x chi(k), scaled by\n"
             "# sqrt(pi)/16, as the run's FT.DAT holds it (R in A)\n" +
             header + std::string(kRule) + "\n# r chir_re chir_im chir_mag\n" + rows_text(chir);
  return out;
}

void write_export(const Reduction& reduction, const std::filesystem::path& dir,
                  std::string_view name, const std::optional<std::string>& provenance_json,
                  const ExportOptions& options) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    throw RunError("Error: the export name \"" + one_line(name) +
                   "\" is not a plain file name (no '/', not empty)");
  const std::string base(name);
  const ExportTexts texts = export_texts(reduction, provenance_json, base + ".prep.json", options);
  write_text(dir, base + ".chi", texts.chi);
  try {
    write_text(dir, base + ".chir", texts.chir);
  } catch (const RunError&) {
    std::error_code ignored;
    std::filesystem::remove(dir / (base + ".chi"), ignored);
    throw;
  }
}

}  // namespace chiextract
