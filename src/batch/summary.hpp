#pragma once
// One row of the summary per spectrum, and the flags that point a user of a
// long series at the few runs to look at.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "fourier/measures.hpp"

namespace chiextract::batch {

inline constexpr std::array<std::string_view, 13> kSummaryColumns = {
    "name", "spectrum", "status", "exit_status", "S",     "passes",  "HR",
    "HM",   "HN",       "R_peak", "flags",       "seconds", "message"};

// The main peak's range of the transform, 0-based rows of FT.DAT (the
// measures' points, counted from 1), and the limits of the flags.
inline constexpr int kPeakFirst = detail::kPeakSpan.first - 1;
inline constexpr int kPeakLast = detail::kPeakSpan.last - 1;
inline constexpr float kSFloor = 0.0001f;  // a searched S below this follows the data
inline constexpr float kSLarge = 1.0f;     // the log prints asterisks from here on

// The row's fields as the summary holds them (empty where a figure does not
// apply, as for a refused run).
struct Row {
  std::string name, spectrum, status, exit_status, S, passes, HR, HM, HN, R_peak, flags, seconds,
      message;
};

// The figures of the last fit that the row and its flags are made of.
struct LastFit {
  bool searched = false;
  float S = 0;
  int passes = 0;
  chiextract::Pass last;         // the last pass (rough or not)
  chiextract::Pass transformed;  // the last pass whose transform was taken
  float R_peak = 0;
  int peak_row = 0;
  bool out_of_order = false;
  int beyond_data = 0;  // analysis points past the spectrum's last abscissa
};

// The figures of a finished reduction.
LastFit last_fit(const chiextract::Reduction& r);

// The flags of a fit, as words separated by blanks:
// lowR (HR - HN > HM), lowR_high (HR - HN above kLowRNoteShare x HM, up
// to HM: the programs' low-R note), peak_at_edge, S_floor (searched
// S < 0.0001), S_large (S >= 1), rough (last B > 0.02*D), order (abscissae
// out of order), beyond_data (part of the analysis range beyond the data).
std::string flags_of(const LastFit& fit);

// The same flags as a results file's bits (results/flags.hpp).
std::uint32_t flag_bits(const LastFit& fit);

// The rows of a finished run and of a refused one. `seconds` is the time
// the reduction took; `log` is what the refused run had logged.
Row ok_row(std::string name, std::string spectrum, const chiextract::Reduction& r,
           double seconds);
Row refused_row(std::string name, std::string spectrum, std::string_view message,
                std::span<const std::string> warnings, std::string_view log, double seconds);

// The row as CSV fields in kSummaryColumns order, and back.
std::vector<std::string> fields_of(const Row& row);
std::optional<Row> row_of(std::span<const std::string> fields);

// The summary's header record, with its LF.
std::string summary_header();

}  // namespace chiextract::batch
