#pragma once
// What a series' report page says of its energy scale: how far the
// reference foil moved each spectrum, and the rows whose E0 jumped from
// their neighbours' with the ways to hold E0 over the series.
#include <string>

#include "results/results_file.hpp"

namespace chiextract::batch {

// Rows named in the note, at most; the table's filter shows them all.
inline constexpr std::size_t kNoteRows = 20;

// The HTML paragraph on the calibration: the range of the shifts made,
// "" when the series was not calibrated (no shift, or none but 0).
std::string calibration_note(const results::ResultsTable& t);

// The HTML paragraph on the rows flagged e0_jump and how to hold E0 (--e0
// first, --e0 EV, --e0 ref); "" when no row jumped.
std::string e0_jump_note(const results::ResultsTable& t);

}  // namespace chiextract::batch
