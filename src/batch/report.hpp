#pragma once
// report.html: one self-contained page over a batch (inline CSS, inline SVG,
// a little inline script to sort and filter the table; nothing fetched).
#include <filesystem>
#include <span>

namespace batch {

inline constexpr std::size_t kMaxThumbnails = 5000;  // small figures drawn, in input order

// A finished run folder: its place in the list (from 0) and where it is.
struct ReportEntry {
  std::size_t index;
  std::filesystem::path dir;
};

// Writes `into`/report.html from the markers of the entries (in input
// order; a folder without a marker is left out): counts, trend figures of
// S, HM, HR-HN and R_peak against the spectrum number, the summary table
// with a small figure (|FT| against R, k^n chi(k) against k) per spectrum.
// `listed` is the length of the whole list. Throws BatchError when the page
// cannot be written.
void write_report(std::span<const ReportEntry> entries, std::size_t listed,
                  const std::filesystem::path& into);

}  // namespace batch
