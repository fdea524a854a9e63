/*
 * Writes a block of finished rows as a part file, and finds which part files of a folder a run can
 * keep. For writing, the summary comes first, may then be widened to the shape other threads have
 * seen, and only then is the body laid out by it. For taking up again, kept_parts() reads the
 * parts of the folder, drops those unsound or of another run, and leaves choose_parts() to settle
 * overlaps and gaps.
 */
#include "results/parts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "results/filters.hpp"
#include "results/part_file.hpp"
#include "results/staged_file.hpp"

namespace chiextract::results {

namespace {

namespace fs = std::filesystem;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What gather() needs to know of rows before it reads their values: their
// widest range, their k axes and grid, the transform's R, the longest
// texts and the refused rows.
PartSummary summary_of(std::uint64_t run, const SeriesHeader& header, std::size_t spectra,
                       std::size_t first, std::span<const SpectrumResult> rows) {
  PartSummary s;
  s.run = run;
  s.first = first;
  s.count = rows.size();
  s.spectra = spectra;
  s.header = header;
  s.r.assign(kFtPoints, kNaN);
  bool r_found = false;
  for (const SpectrumResult& row : rows) {
    s.width = std::max<std::uint64_t>(s.width, row.chi.size());
    if (row.refused) ++s.refused;
    std::span<const float> k = row.k;
    while (!k.empty() && std::isnan(k.back())) k = k.first(k.size() - 1);
    if (!k.empty()) {
      // Compared before s.k may be replaced below. After a row of 1, 2, 3, a row of 1, 2 is still
      // shared, but one of 1, 2.5 clears the flag for good. The first k meets an empty s.k and
      // passes.
      if (!same_prefix(k, s.k)) s.k_shared = false;
      if (k.size() > s.k.size()) s.k.assign(k.begin(), k.end());
    }
    if (row.k_grid.size() > s.k_grid.size()) s.k_grid = row.k_grid;
    if (!row.r.empty() && !r_found) {
      // A row with fewer than kFtPoints values leaves the rest NaN.
      std::copy_n(row.r.begin(), std::min(row.r.size(), kFtPoints), s.r.begin());
      r_found = true;
    }
    for (std::size_t t = 0; t < kTextColumns; ++t)
      s.longest[t] = std::max<std::uint64_t>(s.longest[t], (row.*kTexts[t].member).size());
    // Added for refused rows too, as the reader demands one E0 for each row.
    s.e0.push_back(row.e0);
  }
  // The reader refuses a grid whose length is not `width`, so a shorter one is filled up with NaN.
  s.k_grid.resize(s.width, kNaN);
  // A part that is a whole chunk of OUT.h5 keeps its columns as the chunk.
  const bool whole_chunk = first % kChunkSpectra == 0 && (rows.size() == kChunkSpectra || first + rows.size() == spectra);
  // A chunk of a series shorter than kChunkSpectra has only the series' rows. The last chunk of a
  // longer one keeps the full number, so its part may hold fewer rows than chunk_rows and is
  // padded.
  s.chunk_rows = whole_chunk ? std::min(kChunkSpectra, spectra) : 0;
  s.chunk_width = s.width;
  // Rounded up to a power of two: a longest text of 100 bytes gives 128, and a column of empty
  // texts 1.
  for (std::size_t t = 0; t < kTextColumns; ++t) s.text_lengths[t] = text_length(s.longest[t]);
  return s;
}

// Relies on chunk_width and text_lengths being final, since columns and strings are padded to them
// here. In a part of values chunk_width is still `width`, so its rows get no padding beyond that.
PartBody body_of(const PartSummary& s, std::span<const SpectrumResult> rows) {
  PartBody body;
  for (const NumericColumn& c : kNumeric) {
    const std::size_t cols = columns_of(c.width, s.chunk_width, s.header.xanes_energy.size());
    std::vector<unsigned char> values = column_bytes(rows, c, cols);
    body.numeric.push_back(s.chunk_rows == 0 ? std::move(values)
                                             : shuffle_deflate(padded_chunk(c.type, values.data(), rows.size(),
                                                                            s.chunk_rows, cols),
                                                               type_size(c.type)));
  }
  for (std::size_t t = 0; t < kTextColumns; ++t) {
    std::vector<std::string> column;
    for (const SpectrumResult& row : rows) column.push_back(row.*kTexts[t].member);
    if (s.chunk_rows == 0)
      body.texts.push_back(std::move(column));
    else
      body.text_chunks.push_back(deflate_bytes(padded_texts(column, s.text_lengths[t], s.chunk_rows)));
  }
  return body;
}

}  // namespace

std::string part_name(std::size_t first, std::size_t count) {
  return "rows-" + std::to_string(first) + "-" + std::to_string(count) + std::string(kPartExtension);
}

PartSummary write_part(const fs::path& path, std::uint64_t run, const SeriesHeader& header,
                std::size_t spectra, std::size_t first, std::span<const SpectrumResult> rows, ShapeSeen* seen) {
  PartSummary summary = summary_of(run, header, spectra, first, rows);
  // Has to come before body_of(), or the body would not have the shape its summary states.
  if (seen && summary.chunk_rows != 0) seen->pad(summary);
  const PartBody body = body_of(summary, rows);
  RemoveUnlessDone tmp{partial_name(path)};
  write_part_file(tmp.path, summary, body);
  // Reached only when write_part_file() has not thrown, so `path` never gets a part whose writing
  // failed.
  tmp.done = true;
  rename_done(tmp.path, path);
  return summary;
}

PartHeader read_part_header(const fs::path& path) {
  const auto s = read_part_summary(path, false);
  if (!s) throw ResultsError("Error reading file " + path.string() + ": it is not a sound part file");
  return {s->header, s->spectra, s->run};
}

std::optional<PartInfo> read_part_info(const fs::path& path, std::uint64_t run, PartCheck check) {
  // Not one of ours, or damaged: its rows are done again.
  const auto s = read_part_summary(path, check == PartCheck::whole);
  // The rows are taken from the summary, not from the file's name.
  if (!s || s->run != run) return std::nullopt;
  return PartInfo{path, s->first, s->count, false};
}

// Goes through the parts by first row and keeps each that starts at or after the end of the last
// one kept. With 40 rows and parts [0, 10), [5, 15) and [20, 30), the second is dropped, and [10,
// 20) and [30, 40) are missing.
std::vector<PartInfo> choose_parts(std::vector<PartInfo> found, std::size_t spectra,
                                   std::vector<std::pair<std::size_t, std::size_t>>& missing) {
  // Stable, so that of two parts with the same first row the one found earlier wins, even if it is
  // the shorter.
  std::stable_sort(found.begin(), found.end(),
                   [](const PartInfo& a, const PartInfo& b) { return a.first < b.first; });
  std::vector<PartInfo> chosen;
  std::size_t covered = 0;  // rows [0, covered) are settled
  for (const PartInfo& p : found) {
    if (p.first < covered || p.first + p.count > spectra) continue;
    if (p.first > covered) missing.emplace_back(covered, p.first);
    chosen.push_back(p);
    covered = p.first + p.count;
  }
  if (covered < spectra) missing.emplace_back(covered, spectra);
  return chosen;
}

// A folder that can't be opened gives no entries instead of an exception, and so all rows as
// missing.
KeptParts kept_parts(const fs::path& folder, std::uint64_t run, std::size_t spectra, PartCheck check) {
  std::vector<PartInfo> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() != kPartExtension) continue;
    if (auto p = read_part_info(e.path(), run, check)) found.push_back(*p);
  }
  KeptParts kept;
  kept.parts = choose_parts(std::move(found), spectra, kept.missing);
  return kept;
}

}  // namespace chiextract::results
