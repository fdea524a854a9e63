#include "components/standards.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "prep/numerics.hpp"
#include "chiextract/athena.hpp"
#include "chiextract/chiextract.hpp"
#include "chiextract/prep.hpp"
#include "figures/nor_file.hpp"
#include "io/input_files.hpp"
#include "io/fields.hpp"

namespace chiextract::components {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRow = "row:";

// The one NAME.nor of a folder chiextract-prep wrote.
fs::path nor_file_of(const fs::path& dir) {
  std::error_code ec;
  fs::path found;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".nor") continue;
    if (!found.empty())
      throw Refusal("Error: the standard " + dir.string() + " holds several XANES files (" +
                    found.filename().string() + ", " + e.path().filename().string() +
                    "): name a folder with one, as chiextract-prep writes it");
    found = e.path();
  }
  if (ec) throw Refusal("Error: the standard " + dir.string() + " cannot be read: " + ec.message());
  if (found.empty())
    throw Refusal("Error: the standard " + dir.string() + " holds no NAME.nor: prepare it with chiextract-prep first");
  return found;
}

}  // namespace

StandardName parse_standard_name(const std::string& text) {
  StandardName n;
  n.text = text;
  if (text.starts_with(kRow)) {
    std::size_t row = 0;
    const char* begin = text.data() + kRow.size();
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(begin, end, row);
    if (ec != std::errc() || at != end || begin == end)
      throw Refusal("Error: the standard " + text + " is not row:N with N a spectrum number (from 0)");
    n.row = row;
    return n;
  }
  // project.prj:LABEL; a folder's own name may hold a ':' too.
  const std::size_t colon = text.find(".prj:");
  if (colon != std::string::npos) {
    n.file = text.substr(0, colon + 4);
    n.group = text.substr(colon + 5);
  } else {
    n.file = text;
  }
  return n;
}

StandardXanes read_standard(const StandardName& name) {
  StandardXanes s;
  s.name = name.text;
  std::error_code ec;
  if (!name.group.empty()) {
    const Prepared p = prepare_athena_group(name.file, name.group, PrepOptions{});
    s.energy = p.xanes.energy;
    s.norm = p.xanes.norm;
    s.flat = p.xanes.flat;
    s.e0 = p.e0;
    return s;
  }
  if (!fs::is_directory(name.file, ec))
    throw Refusal("Error: the standard " + name.text +
                  " is neither a folder chiextract-prep wrote, nor project.prj:LABEL, nor row:N");
  const fs::path nor = nor_file_of(name.file);
  const figures::NorFile f = figures::parse_nor(detail::read_text_file(nor.string(), nor.string()), nor.string());
  s.energy = f.energy;
  s.norm = f.norm;
  s.flat = f.flat;
  s.e0 = f.e0;
  return s;
}

std::vector<double> standard_on(const StandardXanes& standard, bool flat, std::span<const double> axis,
                                double series_e0) {
  if (std::fabs(standard.e0 - series_e0) > kSameEdge)
    throw Refusal("Error: the standard " + standard.name + " has its edge at " +
                  detail::general_text(standard.e0, 7) + " eV, the series at " +
                  detail::general_text(series_e0, 7) + " eV: more than " +
                  detail::general_text(kSameEdge, 7) + " eV apart, another edge");
  if (standard.energy.empty() || axis.front() < standard.energy.front() || axis.back() > standard.energy.back())
    throw Refusal("Error: the standard " + standard.name + " covers " +
                  (standard.energy.empty() ? std::string("no energies")
                                           : detail::general_text(standard.energy.front(), 7) + " to " +
                                                 detail::general_text(standard.energy.back(), 7) + " eV") +
                  ", not the range's " + detail::general_text(axis.front(), 7) + " to " +
                  detail::general_text(axis.back(), 7) + " eV");
  const std::vector<double>& values = flat ? standard.flat : standard.norm;
  std::vector<double> out(axis.size());
  for (std::size_t i = 0; i < axis.size(); ++i) out[i] = beamline::interpolate(standard.energy, values, axis[i]);
  return out;
}

}  // namespace chiextract::components
