#pragma once
// The steps of a gather (gather.cpp): what the parts' summaries tell, the
// plan of the chunks, their making and OUT.h5 written in order; shared by
// gather() and the gather begun while a run still makes its last parts
// (early_gather.hpp).
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "results/columns.hpp"
#include "results/h5.hpp"
#include "results/part_file.hpp"
#include "results/results_file.hpp"
#include "results/staged_file.hpp"

namespace chiextract::results::gathering {

inline constexpr std::size_t kChunksPerThread = 2;  // chunks made ahead of the writing, per thread

// What a gather learns of the parts before writing.
struct Survey {
  std::size_t width = 0;
  std::size_t xanes = 0;            // energies of the XANES grid
  bool k_shared = true;             // every row's k a part of the widest row's
  std::vector<float> k, k_grid, r;  // of the widest row; r of any row that ran
  std::array<std::size_t, kTextColumns> longest{};
  std::size_t refused = 0;
  std::vector<bool> e0_jump;        // of every row
};

// The summaries of `parts`, read from their files; throws ResultsError
// naming one that is not sound or whose XANES grid is not the series'.
std::vector<PartSummary> summaries_of(std::span<const PartInfo> parts, const SeriesHeader& header);
// What the summaries of parts (in row order) tell, e0_jump left empty.
Survey survey_of(std::span<const PartSummary> summaries, const SeriesHeader& header);
// The e0_jump of every row of parts covering a series, in row order.
std::vector<bool> e0_jumps_of(std::span<const PartSummary> summaries);
// Whether two surveys give OUT.h5 the same layout and chunks (e0_jump and
// the refused rows aside).
bool same_layout(const Survey& a, const Survey& b);

// The numeric columns OUT.h5 holds, of kNumeric, in the order written.
std::vector<std::size_t> numeric_written(const Survey& s, bool has_time);

// One chunk of OUT.h5 to make: its rows and the parts that hold them.
struct ChunkPlan {
  std::size_t first = 0, rows = 0;
  std::vector<std::size_t> parts;  // of the gather's parts, in row order
};
// The chunks of a series of `spectra` rows from `parts` (covering every
// row, in row order); throws ResultsError naming `out` at a row none holds.
std::vector<ChunkPlan> plan_chunks(std::span<const PartInfo> parts, std::size_t spectra,
                                   const std::filesystem::path& out);

// What the making of chunks shares.
struct Making {
  std::span<const PartInfo> parts;
  const Survey& survey;
  std::vector<std::size_t> numeric;  // numeric_written()
  std::size_t chunk_rows;
  const PrepRewrite& rewrite;
};

// The bytes of every dataset's chunk of `plan`: the texts, the spectrum
// numbers, then the numeric columns written. A chunk held whole by one
// part is copied as the part holds it where the part padded it as the
// series is (its range columns to the series' width, its texts to the
// series' lengths). No libhdf5 call: any thread may make chunks.
std::vector<std::vector<unsigned char>> make_chunk(const Making& m, const ChunkPlan& plan);

// OUT.h5 under its temporary name, made with its layout; its chunks
// written in order, then renamed over `out` when finished. Not finished,
// it leaves no file.
class OutFile {
 public:
  OutFile(const std::filesystem::path& out, std::size_t spectra, const SeriesHeader& header, const Survey& s,
          std::span<const std::size_t> numeric);
  // The chunk of rows from `first` of every dataset, make_chunk()'s bytes.
  void write(std::size_t first, std::span<const std::vector<unsigned char>> bytes);
  void finish();

 private:
  std::filesystem::path out_;
  RemoveUnlessDone tmp_;
  std::optional<Node> root_;
  std::vector<Node> targets_;
};

// Makes the chunks of `plans` on up to `threads` threads, a few ahead, and
// writes them in order to the file that `file()` gives, called once on
// this thread while the other threads make the first chunks.
void write_chunks(std::span<const ChunkPlan> plans, const Making& making, unsigned threads,
                  const std::function<OutFile&()>& file);

}  // namespace chiextract::results::gathering
