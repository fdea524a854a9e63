#pragma once
// A part file (OUT.h5.parts/rows-FIRST-COUNT.part): rows of a series as a
// worker leaves them, read back by gather(), --resume and --merge alone.
// Its own format, written and read with plain file I/O, so that workers
// never wait on libhdf5 (which runs one call at a time in the whole
// process): a fixed head; a summary of what gather() needs before it
// writes anything; the body, each numeric column's rows and the texts. A
// part that is a whole chunk of OUT.h5 holds its numeric columns as HDF5's
// shuffle and deflate filters store the chunk, so that gather() copies
// them as they are; any other holds their values, which gather() puts
// together with its neighbours' before compressing them. A checksum of the
// summary and one of the body tell a part cut short or damaged (by a power
// cut) from a sound one.
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "results/columns.hpp"
#include "results/results_file.hpp"

namespace chiextract::results {

struct PartSummary {
  std::uint64_t run = 0;                 // the hash of the run's inputs
  std::uint64_t first = 0, count = 0;    // its rows
  std::uint64_t spectra = 0;             // of the series
  SeriesHeader header;
  std::uint64_t width = 0;               // the most points of the range of its rows (0: none ran)
  std::uint64_t chunk_rows = 0;          // rows of its filtered columns, a chunk's; 0: values of its rows
  std::uint64_t refused = 0;             // rows refused
  bool k_shared = true;                  // every row's k a part of `k`
  std::vector<float> k;                  // k of the first of its widest rows, without NaN
  std::vector<float> k_grid;             // [width]: of the first of its widest rows
  std::vector<float> r;                  // [kFtPoints] of its first row that ran; NaN when none did
  std::array<std::uint64_t, kTextColumns> longest{};  // bytes of the longest text of each column
};

struct PartBody {
  std::vector<std::vector<unsigned char>> numeric;  // kNumeric order, filtered or values (chunk_rows)
  std::vector<std::vector<std::string>> texts;      // kTexts order, `count` rows each
};

// The same values over the shorter of the two, NaN equal to NaN: one k
// axis a part of the other.
inline bool same_prefix(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
  return true;
}

// Writes the file at `path` (truncating it); throws ResultsError naming it.
void write_part_file(const std::filesystem::path& path, const PartSummary& summary, const PartBody& body);

// The summary of a sound part file, or none (not a part file, cut short or
// damaged); `whole`: its body is checked and read too.
std::optional<PartSummary> read_part_summary(const std::filesystem::path& path, bool whole);

// The whole of a sound part file; throws ResultsError naming it otherwise.
std::pair<PartSummary, PartBody> read_part_file(const std::filesystem::path& path);

}  // namespace chiextract::results
