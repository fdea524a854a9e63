#pragma once
// A part file (OUT.h5.parts/rows-FIRST-COUNT.part): rows of a series as a
// worker leaves them, read back by gather(), --resume and --merge alone.
// Its own format, written and read with plain file I/O, so that workers
// never wait on libhdf5 (which runs one call at a time in the whole
// process): a fixed head; a summary of what gather() needs before it
// writes anything; the body, each numeric column's rows and the texts. A
// part that is a whole chunk of OUT.h5 holds its columns as HDF5's filters
// store the chunk (shuffle and deflate for numbers, deflate for the texts,
// as strings of text_length() of their longest), so that gather() copies
// them as they are where the series' are alike; any other holds their
// values, which gather() puts together with its neighbours' before
// compressing them. A checksum of the
// summary and one of the body tell a part cut short or damaged (by a power
// cut) from a sound one.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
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
  std::vector<float> e0;                 // [count]: its rows' E0, for the series' e0_jump
  // The shape of its filtered chunk: the values a row of its range
  // columns holds (`width` or more, NaN beyond a row's own) and the length
  // of each text column's strings (text_length() of its longest or more).
  // A part of values holds `width` and leaves the lengths unused.
  std::uint64_t chunk_width = 0;
  std::array<std::uint64_t, kTextColumns> text_lengths{};
};

// The length of the strings of a text column whose longest text has
// `longest` bytes: the power of two at or above it, so that the parts of a
// series mostly pad a column as the whole series does.
constexpr std::size_t text_length(std::size_t longest) { return std::bit_ceil(std::max<std::size_t>(1, longest)); }

// The widest range and the longest strings of each text column a run's
// filtered chunks were padded to so far, shared by its threads: a chunk
// made before the series' widest row and longest texts is padded as far as
// those seen before it, so that the gather copies it as it is more often
// (the gather pads again any chunk not padded as the whole series is).
class ShapeSeen {
 public:
  // `s`'s chunk padded to the shape seen so far, which it widens.
  void pad(PartSummary& s) {
    const std::lock_guard lock(mutex_);
    width_ = std::max(width_, s.width);
    s.chunk_width = width_;
    for (std::size_t t = 0; t < kTextColumns; ++t) {
      lengths_[t] = std::max<std::uint64_t>(lengths_[t], text_length(s.longest[t]));
      s.text_lengths[t] = lengths_[t];
    }
  }

 private:
  std::mutex mutex_;
  std::uint64_t width_ = 0;
  std::array<std::uint64_t, kTextColumns> lengths_{};
};

struct PartBody {
  std::vector<std::vector<unsigned char>> numeric;  // kNumeric order, filtered or values (chunk_rows)
  // kTexts order: the chunks of a part of filtered columns, else the
  // rows' texts (`count` each), the other one empty.
  std::vector<std::vector<unsigned char>> text_chunks;
  std::vector<std::vector<std::string>> texts;
};

// The rows' texts of column `t` of a part, its chunk inflated when it is
// one; none when that does not inflate (a damaged part).
std::optional<std::vector<std::string>> column_texts(const PartSummary& s, const PartBody& body, std::size_t t);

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
