#pragma once
// A gather begun while a run still makes its parts, so that the writing of
// OUT.h5 (one thread's, libhdf5's) goes on beside the last reductions
// instead of after them: once half the series' rows are kept, the file's
// layout is made from the parts kept so far and each chunk is written as
// soon as its parts and the next chunk's are kept (its rows' e0_jump, which
// looks at their neighbours, is then known), on a thread of its own. When
// every part is in, the rest is written as gather() writes it, provided the
// whole series gives the same layout and the same e0_jump to the rows
// written; otherwise the file begun is dropped and the series gathered
// again from the start. Either way the file is byte for byte gather()'s:
// the same calls with the same bytes in the same order.
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "results/gather_steps.hpp"

namespace chiextract::results {

class EarlyGather {
 public:
  EarlyGather(std::size_t spectra, SeriesHeader header, std::filesystem::path out);
  // Not finished, it leaves no file.
  ~EarlyGather();
  EarlyGather(const EarlyGather&) = delete;
  EarlyGather& operator=(const EarlyGather&) = delete;

  // A part this run kept, the last to hold its rows; on any thread.
  void add(const PartInfo& part, const PartSummary& summary);
  // The parts added, in row order, when they cover every row of the
  // series (none otherwise): what the gather takes, known without a look
  // at the folder.
  std::optional<std::vector<PartInfo>> parts_covering();
  // OUT.h5 from `parts` (every part of the run, in row order), as
  // gather(parts, ...) makes it on up to `threads` threads; returns the
  // number of refused spectra. Throws ResultsError as gather() does.
  std::size_t finish(std::span<const PartInfo> parts, unsigned threads);

 private:
  void write_ahead();
  // Chunk `chunk` made and written from the parts kept; false when the run
  // ended first.
  bool write_ahead_chunk(std::size_t chunk);
  // Whether a part's rows fit the layout guessed (its texts in its strings).
  bool fits_guess(const PartSummary& s) const;

  const std::size_t spectra_;
  const SeriesHeader header_;
  const std::filesystem::path out_;
  const PrepRewrite no_rewrite_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, std::pair<PartInfo, PartSummary>> parts_;  // by their first row
  std::vector<bool> kept_;  // of every row
  std::size_t rows_kept_ = 0;
  bool ending_ = false;

  // The writing thread's, read once it has ended.
  std::optional<gathering::Survey> guess_;  // e0_jump: of the rows written
  std::vector<std::size_t> numeric_;
  std::optional<gathering::OutFile> file_;
  std::size_t chunks_written_ = 0;
  bool failed_ = false;
  std::thread writer_;
};

}  // namespace chiextract::results
