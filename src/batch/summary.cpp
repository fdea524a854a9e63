/*
 * Turns a finished or refused run into one row of text fields and works out its flags. A finished
 * reduction is first condensed into a LastFit, from which the flag bits, the flag words and the
 * row's figures are taken. A refused run has no fit, so its pass count comes from the log and its
 * one possible flag from the warnings.
 */
#include "batch/summary.hpp"

#include "batch/text_routines.hpp"
#include "io/csv.hpp"
#include "results/flags.hpp"
#include "io/fields.hpp"

namespace chiextract::batch {

namespace {

// Looked for inside the warnings, so it has to keep the wording the reduction uses, or the order
// flag is lost.
constexpr std::string_view kOrderWarning = "the abscissae are not ascending";
constexpr std::string_view kWarningSeparator = "; ";

std::string seconds_text(double seconds) { return fixed_text(seconds, 3); }

std::string joined(std::span<const std::string> lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += kWarningSeparator;
    text += line;
  }
  return text;
}

bool warns_of_order(std::span<const std::string> warnings) {
  for (const std::string& w : warnings)
    if (w.find(kOrderWarning) != std::string::npos) return true;
  return false;
}

// The passes a refused run had logged: its search lines, or one for the
// measures line of a fixed S.
int logged_passes(std::string_view log) {
  int search = 0;
  bool measured = false;
  for (std::size_t at = 0; at < log.size();) {
    // A last line without a newline ends at the log's size; the next start then lies one past it
    // and the loop stops.
    const std::size_t end = std::min(log.find('\n', at), log.size());
    const std::string_view line = log.substr(at, end - at);
    if (line.starts_with(" L=")) ++search;
    if (line.starts_with(" HR=")) measured = true;
    at = end + 1;
  }
  // Three " L=" lines give 3 whatever else was logged; without any, one or more " HR=" lines give
  // 1, and an empty log gives 0.
  return search > 0 ? search : (measured ? 1 : 0);
}

}  // namespace

LastFit last_fit(const chiextract::Reduction& r) {
  LastFit fit;
  fit.searched = r.searched;
  fit.S = r.S;
  fit.passes = static_cast<int>(r.passes.size());
  if (!r.passes.empty()) fit.last = r.passes.back();
  // Walks back from the end because the last pass need not have been transformed; if none was, the
  // figures keep the defaults of a Pass.
  for (auto p = r.passes.rbegin(); p != r.passes.rend(); ++p)
    if (p->transformed) {
      fit.transformed = *p;
      break;
    }
  const int peak = detail::peak_row(r.ft_mod);
  fit.peak_row = peak;
  // The row was found in ft_mod, so it is checked against the length of r before it is used there.
  fit.R_peak = peak < static_cast<int>(r.r.size()) ? r.r[peak] : 0.0f;
  fit.out_of_order = warns_of_order(r.warnings);
  fit.beyond_data = r.beyond_data;
  return fit;
}

std::uint32_t flag_bits(const LastFit& fit) {
  using results::flag_bit;
  std::uint32_t bits = 0;
  // The two low-R flags exclude each other, and the stronger one is tested first.
  if (fit.transformed.HRDIF > fit.transformed.HM)
    bits |= flag_bit("lowR");
  else if (chiextract::low_r_note_due(fit.transformed))
    bits |= flag_bit("lowR_high");
  if (fit.peak_row == kPeakFirst || fit.peak_row == kPeakLast) bits |= flag_bit("peak_at_edge");
  // A fixed S below the floor raises no flag, as the user chose it; S_large below applies to fixed
  // and searched values alike.
  if (fit.searched && fit.S < kSFloor) bits |= flag_bit("S_floor");
  if (fit.S >= kSLarge) bits |= flag_bit("S_large");
  if (fit.last.B > fit.last.DLIM) bits |= flag_bit("rough");
  if (fit.out_of_order) bits |= flag_bit("order");
  if (fit.beyond_data > 0) bits |= flag_bit("beyond_data");
  return bits;
}

std::string flags_of(const LastFit& fit) { return results::flag_words(flag_bits(fit)); }

Row ok_row(std::string name, std::string spectrum, const chiextract::Reduction& r,
           double seconds) {
  const LastFit fit = last_fit(r);
  Row row;
  row.name = std::move(name);
  row.spectrum = std::move(spectrum);
  row.status = "ok";
  row.exit_status = "0";
  row.S = shortest_text(fit.S);
  row.passes = std::to_string(fit.passes);
  row.HR = shortest_text(fit.transformed.HR);
  row.HM = shortest_text(fit.transformed.HM);
  row.HN = shortest_text(fit.transformed.HN);
  row.R_peak = shortest_text(fit.R_peak);
  row.flags = flags_of(fit);
  row.seconds = seconds_text(seconds);
  row.message = joined(r.warnings);
  return row;
}

Row refused_row(std::string name, std::string spectrum, std::string_view message,
                std::span<const std::string> warnings, std::string_view log, double seconds) {
  Row row;
  row.name = std::move(name);
  row.spectrum = std::move(spectrum);
  row.status = "refused";
  row.exit_status = "1";
  row.passes = std::to_string(logged_passes(log));
  if (warns_of_order(warnings)) row.flags = "order";
  row.seconds = seconds_text(seconds);
  row.message = std::string(message);
  return row;
}

std::vector<std::string> fields_of(const Row& row) {
  // The order must stay that of kSummaryColumns and of Row's members, since row_of fills the
  // members by position.
  return {row.name,  row.spectrum, row.status, row.exit_status, row.S,
          row.passes, row.HR,      row.HM,     row.HN,          row.R_peak,
          row.flags, row.seconds,  row.message};
}

std::optional<Row> row_of(std::span<const std::string> f) {
  // Guards the indexing up to f[12]: a record with a field too few or too many gives no row.
  if (f.size() != kSummaryColumns.size()) return std::nullopt;
  return Row{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12]};
}

std::string summary_header() {
  const std::vector<std::string> names(kSummaryColumns.begin(), kSummaryColumns.end());
  return csv_record(names);
}

}  // namespace chiextract::batch
