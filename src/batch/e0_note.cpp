/*
 * Builds two HTML paragraphs for the report page from a results table, returning them as strings
 * and writing nothing itself. Each function scans one column of the table and gives an empty
 * string when no row calls for the note. e0_jump_note also calls calibration_note, whose empty
 * result tells it that the series was not calibrated.
 */
#include "batch/e0_note.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "batch/text_routines.hpp"
#include "io/fields.hpp"
#include "results/e0_jump.hpp"
#include "results/flags.hpp"

namespace chiextract::batch {

namespace {

// A negative number brings its own sign; 0 and above get a plus, so 1.25 reads "+1.250 eV".
std::string signed_eV(float v) { return (v >= 0 ? "+" : "") + fixed_text(v, 3) + " eV"; }

}  // namespace

std::string calibration_note(const results::ResultsTable& t) {
  float lo = 0, hi = 0;
  bool any = false;
  for (const float s : t.energy_shift)
    if (std::isfinite(s) && s != 0.0f) {
      // The first shift sets both ends. Starting from 0 would wrongly stretch shifts of 0.5 and
      // 0.8 to a range from 0 to 0.8.
      lo = any ? std::min(lo, s) : s;
      hi = any ? std::max(hi, s) : s;
      any = true;
    }
  if (!any) return "";
  return "<p class=\"calibration\">Energies calibrated on each spectrum's reference foil: shifts from " +
         signed_eV(lo) + " to " + signed_eV(hi) + " (the energy shift trend below; each row's shift is in "
         "/entry/results/energy_shift, and its record in /entry/process/prep says how its foil's edge was found "
         "and where it was put).</p>\n";
}

std::string e0_jump_note(const results::ResultsTable& t) {
  const std::uint32_t bit = results::flag_bit("e0_jump");
  std::vector<std::size_t> rows;
  // Rows are counted from 0, and the same index is used for the row's E0 below.
  for (std::size_t i = 0; i < t.flags.size(); ++i)
    if (t.flags[i] & bit) rows.push_back(i);
  if (rows.empty()) return "";
  std::string list;
  for (std::size_t j = 0; j < std::min(rows.size(), kNoteRows); ++j)
    list += (j ? ", " : "") + std::to_string(rows[j]) + " (" + fixed_text(t.e0[rows[j]], 2) + " eV)";
  // With 23 flagged rows, 20 are named and "and 3 more" follows.
  if (rows.size() > kNoteRows) list += " and " + std::to_string(rows.size() - kNoteRows) + " more";
  // Only the advice on --e0 ref depends on this.
  const bool calibrated = calibration_note(t) != "";
  return "<p class=\"e0-jump\"><b>" + std::to_string(rows.size()) + "</b> row" + (rows.size() == 1 ? "" : "s") +
         " flagged e0_jump: E0 lies more than " + fixed_text(results::kE0JumpLimit, 0) +
         " eV from the median of the ten nearest rows' E0, at row" + (rows.size() == 1 ? " " : "s ") + list +
         ". Where a series mixes two phases, the largest derivative jumps from one feature of the edge to the "
         "other, and chi(k), HM and the edge step step with it though the sample hardly changed. To hold E0 "
         "over the whole series, run it again with <code>--e0 first</code> (every spectrum at the first one's "
         "E0), <code>--e0 EV</code> (at an energy you choose) or <code>--e0 ref</code> (at each spectrum's "
         "calibrated reference edge plus the offset found on the first; it needs the foil, " +
         std::string(calibrated ? "as this series has it: " : "") + "<code>--ref A B</code>).</p>\n";
}

}  // namespace chiextract::batch
