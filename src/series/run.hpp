#pragma once
// A series into one results file (OUT.h5) instead of folders: blocks of
// spectra reduced on a pool of threads, each block kept as a part file in
// OUT.h5.parts/ as soon as it is done, and the parts gathered into OUT.h5
// at the end (see results/results_file.hpp for the layout and why a
// stopped run loses nothing finished).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "batch/batch.hpp"
#include "batch/job_list.hpp"
#include "batch/progress.hpp"
#include "results/part_file.hpp"
#include "results/results_file.hpp"
#include "series/files_beside.hpp"
#include "series/xanes_grid.hpp"

namespace chiextract::batch {

// Where the spectra of a series come from.
class SeriesSource {
 public:
  virtual ~SeriesSource() = default;
  virtual std::size_t size() const = 0;
  // What every row shares, and the text that identifies these inputs (the
  // hash of which a part must carry to be taken up by --resume).
  virtual results::SeriesHeader header() const = 0;
  virtual std::string identity() const = 0;
  // Results of rows [first, first + out.size()) in order, stopping early
  // once `stop` is set between spectra; returns the rows done. Called on
  // several threads at once.
  virtual std::size_t run_block(std::size_t first, std::span<results::SpectrumResult> out,
                                const std::atomic<bool>& stop) const = 0;
};

// The spectrum files of a list, each read and reduced as the folder batch
// does; a NAME.prep.json beside a spectrum (as chiextract-prep writes it)
// gives its row's preparation record, E0, edge step and energy shift, a
// NAME.nor its XANES (on the grid of the first spectrum that has one).
class ListSource : public SeriesSource {
 public:
  ListSource(std::span<const Job> jobs, std::string list_file, chiextract::Variant variant);
  std::size_t size() const override { return jobs_.size(); }
  results::SeriesHeader header() const override;
  std::string identity() const override;
  std::size_t run_block(std::size_t first, std::span<results::SpectrumResult> out,
                        const std::atomic<bool>& stop) const override;

 private:
  std::span<const Job> jobs_;
  std::string list_file_;
  chiextract::Variant variant_;
  FilesBeside beside_;
  XanesGrid grid_;  // empty when no spectrum has its NAME.nor
};

// The results of one reduction (its curves and texts moved, not copied)
// and of a refused spectrum (which ran with `par`), as the summary's rows
// hold them but as numbers.
results::SpectrumResult result_of(std::string name, chiextract::Reduction&& r);
results::SpectrumResult refused_result(std::string name, const chiextract::Refusal& e,
                                       const chiextract::Parameters& par);

struct ResultsOptions {
  std::filesystem::path out;  // OUT.h5
  unsigned threads = 1;
  bool resume = false;
  ProgressStyle progress = ProgressStyle::quiet;
  std::optional<Shard> shard;  // only the shard's blocks, kept as parts, not gathered
};

// Where the blocks of a run go: part files in `folder` marked with the
// run's hash and header, of a series of `spectra` rows.
struct PartsTarget {
  std::filesystem::path folder;
  std::uint64_t run = 0;
  results::SeriesHeader header;
  std::size_t spectra = 0;
  // Told of each part kept that is the last to hold its rows, when given.
  std::function<void(const results::PartInfo&, const results::PartSummary&)> last_for_rows;
};

struct BlocksDone {
  std::size_t reduced = 0, refused = 0;
  int signal = 0;  // the stop signal that ended it early, or 0
};

// Runs the [first, end) blocks of `source` on up to `threads` threads, each
// kept as a part file as soon as it is done, showing `progress` (`kept`
// rows done before); once `stop_signal` is set no block is started and the
// running ones stop between spectra, keeping what they did. Throws
// BatchError when a part cannot be written.
BlocksDone run_blocks(const SeriesSource& source, std::span<const std::pair<std::size_t, std::size_t>> blocks,
                      const PartsTarget& target, unsigned threads, Progress& progress, std::size_t kept,
                      const std::atomic<int>& stop_signal);

// The hash a run's parts carry: of this version and the texts that
// identify its inputs, in order.
std::uint64_t run_hash(std::initializer_list<std::string_view> texts);

// Every file of `folder` removed.
void clear_folder(const std::filesystem::path& folder);

// The folder of part files beside OUT.h5.
std::filesystem::path parts_folder(const std::filesystem::path& out);
// The same, made if it is not there; throws BatchError when it cannot be.
std::filesystem::path made_parts_folder(const std::filesystem::path& out);

// Runs the series into options.out; returns 0 when every spectrum ran, 1
// when any was refused, 128 + the signal when `stop_signal` stopped it (the
// finished spectra kept as parts, no OUT.h5). A shard keeps its parts for
// merge_results(). Throws BatchError when OUT.h5 or a part cannot be written.
int run_results(const SeriesSource& source, const ResultsOptions& options,
                const std::atomic<int>& stop_signal);

// Gathers the parts the shards left beside `out` into it on up to
// `threads` threads; returns 0, 1 when a spectrum was refused, or throws
// BatchError naming the first missing row.
int merge_results(const std::filesystem::path& out, unsigned threads);

}  // namespace chiextract::batch
