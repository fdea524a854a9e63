/*
 * Turns the name of a standard into values on the series' points. parse_standard_name() decides
 * between a row, a project group and a folder; the caller serves rows itself and sends the others
 * down one of two paths. For XANES, read_standard() loads the curves and standard_on()
 * interpolates them; for chi(k), standard_chi_on() reduces the spectrum and picks the points of
 * equal k. Both paths compare E0 with the series' and refuse a range the standard does not cover,
 * so nothing is extrapolated.
 */
#include "components/standards.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>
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
  // With ec passed in, a folder that cannot be opened gives an empty loop and no exception. ec is
  // therefore tested before the empty result, or an unreadable folder would be reported as one
  // without a NAME.nor.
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

// The limit itself still passes: against a series at 7112 eV, a standard at 7132 is accepted and
// one at 7133 refused.
void check_edge(const std::string& name, double e0, double series_e0) {
  if (std::fabs(e0 - series_e0) > kSameEdge)
    throw Refusal("Error: the standard " + name + " has its edge at " + detail::general_text(e0, 7) +
                  " eV, the series at " + detail::general_text(series_e0, 7) + " eV: more than " +
                  detail::general_text(kSameEdge, 7) + " eV apart, another edge");
}

// A standard's reduction and E0 (NaN when it cannot be told).
std::pair<Reduction, double> reduced(const StandardName& name, Variant variant) {
  if (!name.group.empty()) {
    const Prepared p = prepare_athena_group(name.file, name.group, PrepOptions{});
    // A group can be prepared and still have its EXAFS refused, so this is tested before the
    // parameters and spectrum are reduced.
    if (p.exafs_refused) throw Refusal("Error: the standard " + name.text + " has no EXAFS: " + *p.exafs_refused);
    return {reduce(p.parameters, p.spectrum, variant), p.e0};
  }
  std::error_code ec;
  if (!fs::is_directory(name.file, ec))
    throw Refusal("Error: the standard " + name.text +
                  " is neither a folder chiextract-prep wrote, nor project.prj:LABEL, nor row:N");
  const Parameters par = read_parfile(name.file / "PARFILE");
  const Spectrum spectrum = read_spectrum(name.file / par.FNAME);
  // The reduction needs only the PARFILE and the spectrum it names, so a folder without a .nor
  // file is accepted here, its E0 left NaN.
  double e0 = std::numeric_limits<double>::quiet_NaN();
  for (const fs::directory_entry& e : fs::directory_iterator(name.file, ec))
    if (e.path().extension() == ".nor")
      e0 = figures::parse_nor(detail::read_text_file(e.path().string(), e.path().string()), e.path().string()).e0;
  return {reduce(par, spectrum, variant), e0};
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
    // The number must fill the rest of the text: row:12 passes, while row:, row:12a, row:-1 and a
    // number too large for size_t are refused. Whether the series has that row is left to the
    // caller.
    if (ec != std::errc() || at != end || begin == end)
      throw Refusal("Error: the standard " + text + " is not row:N with N a spectrum number (from 0)");
    n.row = row;
    return n;
  }
  // project.prj:LABEL; a folder's own name may hold a ':' too.
  const std::size_t colon = text.find(".prj:");
  // In fe.prj:foil the match is at 2, so the file is the first 6 characters, fe.prj, and the label
  // starts at 7, after the colon.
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
  // With ec passed in, a missing path gives false instead of an exception, so it ends in this
  // refusal, which lists the accepted forms.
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
  check_edge(standard.name, standard.e0, series_e0);
  // The test for no energies must come first, since front() and back() need an element. axis has
  // to be non-empty for the same reason.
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

std::vector<double> standard_chi_on(const StandardName& name, Variant variant, int kpower,
                                    std::span<const double> k, double series_e0) {
  const auto [r, e0] = reduced(name, variant);
  // Either E0 may be unknown for chi(k), and the check is then skipped; standard_on() makes it
  // unconditionally.
  if (std::isfinite(e0) && std::isfinite(series_e0)) check_edge(name.text, e0, series_e0);
  std::vector<double> out;
  for (const double at : k) {
    // The reductions share one k grid: the standard's point of the same k.
    const auto found = std::find(r.k.begin(), r.k.end(), static_cast<float>(at));
    if (found == r.k.end())
      throw Refusal("Error: the standard " + name.text + " covers k " +
                    (r.k.empty() ? std::string("nowhere") : detail::general_text(r.k.front(), 5) + " to " + detail::general_text(r.k.back(), 5)) +
                    " 1/A (its analysis range), not the range's " + detail::general_text(k.front(), 5) + " to " +
                    detail::general_text(k.back(), 5) + " 1/A");
    const auto i = static_cast<std::size_t>(found - r.k.begin());
    // The reduction's chi is unweighted here and takes the series' weight at the same k: 0.05 at k
    // = 4 with kpower 2 becomes 0.05 * 16 = 0.8.
    out.push_back(static_cast<double>(r.chi[i]) * std::pow(at, kpower));
  }
  return out;
}

}  // namespace chiextract::components
