#pragma once
// report.html: one self-contained page over a batch (inline CSS, inline SVG,
// a little inline script to sort and filter the table; nothing fetched).
#include <filesystem>
#include <optional>
#include <array>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/report_figures.hpp"
#include "batch/summary.hpp"

namespace chiextract::batch {

inline constexpr std::size_t kMaxThumbnails = 5000;  // small figures drawn, in input order

// A finished run folder: its place in the list (from 0) and where it is,
// as the output folder and the name (both kept by the caller).
struct ReportEntry {
  std::size_t index;
  const std::filesystem::path* out;
  std::string_view name;

  std::filesystem::path dir() const { return *out / name; }
};

// Markers read ahead and waiting to be used in order, per thread, at most.
inline constexpr std::size_t kMarkersPerThread = 64;

// What the page counts and draws over the series, gathered row by row in
// input order (as the summary is written).
struct Trends {
  std::array<TrendSeries, 4> series{{{"S", {}, {}}, {"HM", {}, {}},
                                     {"HR-HN", {}, {}}, {"R_peak (&#8491;)", {}, {}}}};
  std::size_t found = 0, ok = 0, refused = 0, flagged = 0;

  void add(std::size_t index, const Row& row);
};

// Writes `into`/report.html from the trends and the markers of the entries
// (in input order; a folder without a marker is left out): counts, trend
// figures of S, HM, HR-HN and R_peak against the spectrum number, the
// summary table with a small figure (|FT| against R, k^n chi(k) against k)
// per spectrum. `listed` is the length of the whole list; the rows are made
// on `threads` threads. Throws BatchError when the page cannot be written.
void write_report(std::span<const ReportEntry> entries, std::size_t listed, Trends trends,
                  const std::filesystem::path& into, unsigned threads);

inline constexpr std::size_t kMapRows = 400;         // bands of spectra of a heat map
inline constexpr std::size_t kMaxTableRows = 20000;  // rows of a results file's table

// `page` (OUT.report.html beside OUT.h5): a results file looked at as a
// series. Heat maps of k^KPOWER chi(k) and of |FT|(R) against the spectrum
// number, trends of HM, R_peak, S, E0 and the edge step, and the table
// (sortable, filterable; the first kMaxTableRows rows). Self-contained: the
// maps are drawn by an inline script from the numbers the page holds.
// Throws BatchError when the file cannot be read or the page written.
// `reload_seconds`: the page reloads itself that often (a series still
// growing), and says so.
void write_results_report(const std::filesystem::path& results_file,
                          const std::filesystem::path& page,
                          std::optional<int> reload_seconds = std::nullopt);

}  // namespace chiextract::batch
