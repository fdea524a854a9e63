/*
 * Writes a series' results file on a thread of its own while its parts are still being made. add()
 * stores each part under the mutex and wakes the writer, which surveys the parts kept once half
 * the rows are in, lays the file out from that guess and writes chunks in order as their rows
 * arrive. finish() stops and joins the writer, compares the guess with a survey of the whole
 * series, and either writes the remaining chunks into the same file or drops it and calls
 * gather(). The writer's own members take no lock, since finish() reads them after the join.
 */
#include "results/early_gather.hpp"

#include <algorithm>

#include "results/e0_jump.hpp"

namespace chiextract::results {

namespace {

using gathering::ChunkPlan;
using gathering::Making;
using gathering::Survey;

// The chunk whose rows start at `first`: its rows.
std::size_t chunk_rows(std::size_t first, std::size_t spectra) { return std::min(kChunkSpectra, spectra - first); }

}  // namespace

EarlyGather::EarlyGather(std::size_t spectra, SeriesHeader header, std::filesystem::path out)
    : spectra_(spectra), header_(std::move(header)), out_(std::move(out)), kept_(spectra, false) {
  // Started in the body, once every member the thread reads has been constructed.
  writer_ = std::thread([this] { write_ahead(); });
}

EarlyGather::~EarlyGather() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void EarlyGather::add(const PartInfo& part, const PartSummary& summary) {
  {
    const std::lock_guard lock(mutex_);
    PartSummary kept = summary;
    kept.header = {};  // the series' own, kept once
    parts_[part.first] = {part, std::move(kept)};
    // A part added again replaces the one with the same first row, but its rows count once towards
    // the half that starts the writer.
    for (std::size_t row = part.first; row < part.first + part.count && row < spectra_; ++row)
      if (!kept_[row]) {
        kept_[row] = true;
        ++rows_kept_;
      }
  }
  changed_.notify_all();
}

void EarlyGather::write_ahead() {
  std::vector<PartSummary> so_far;
  {
    std::unique_lock lock(mutex_);
    // Of 101 spectra, 51 kept rows start the guess (102 >= 101) and 50 do not.
    changed_.wait(lock, [&] { return ending_ || 2 * rows_kept_ >= spectra_; });
    if (ending_) return;
    for (const auto& [first, part] : parts_) so_far.push_back(part.second);
  }
  try {
    guess_ = gathering::survey_of(so_far, header_);
    // survey_of() leaves e0_jump alone; it needs an element for every row here, as numeric chunks
    // index it by row and write_ahead_chunk() fills it chunk by chunk.
    guess_->e0_jump.assign(spectra_, false);
    numeric_ = gathering::numeric_written(*guess_, header_.has_time);
    file_.emplace(out_, spectra_, header_, *guess_, numeric_);
    for (std::size_t chunk = 0; chunk * kChunkSpectra < spectra_; ++chunk)
      if (!write_ahead_chunk(chunk)) return;
  } catch (...) {
    failed_ = true;  // the gather at the end starts again, and says what fails
  }
}

bool EarlyGather::write_ahead_chunk(std::size_t chunk) {
  const std::size_t first = chunk * kChunkSpectra, rows = chunk_rows(first, spectra_);
  // Its rows' e0_jump looks at up to five rows with an E0 on each side: the
  // rows of the chunks about it are taken (more when many were refused, which
  // the check at the end finds).
  const std::size_t from = first >= kChunkSpectra ? first - kChunkSpectra : 0;
  // Chunk 3 waits for chunks 2 to 4, chunk 0 for 0 and 1, and the last chunk has no next one to
  // wait for.
  const std::size_t to = std::min(spectra_, first + 2 * kChunkSpectra);
  std::vector<PartInfo> infos;
  std::vector<float> e0;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return ending_ || std::all_of(kept_.begin() + static_cast<std::ptrdiff_t>(from),
                                    kept_.begin() + static_cast<std::ptrdiff_t>(to), [](bool k) { return k; });
    });
    if (ending_) return false;
    // Parts of the neighbouring chunks lend their E0s only. The copies in infos let the chunk be
    // made and written without the lock, so add() does not wait on that work.
    for (auto it = parts_.lower_bound(from); it != parts_.end() && it->first < to; ++it) {
      if (it->first >= first && it->first < first + rows) {
        // A part wider or of longer texts than guessed: the guess is wrong.
        if (!fits_guess(it->second.second)) return false;
        infos.push_back(it->second.first);
      }
      e0.insert(e0.end(), it->second.second.e0.begin(), it->second.second.e0.end());
    }
  }
  const std::vector<bool> jumps = e0_jumps(e0);
  for (std::size_t row = first; row < first + rows; ++row) guess_->e0_jump[row] = jumps.at(row - from);
  ChunkPlan plan{first, rows, {}};
  for (std::size_t p = 0; p < infos.size(); ++p) plan.parts.push_back(p);
  const Making making{infos, *guess_, numeric_, std::min(kChunkSpectra, spectra_), no_rewrite_};
  file_->write(first, gathering::make_chunk(making, plan));
  ++chunks_written_;
  return true;
}

std::optional<std::vector<PartInfo>> EarlyGather::parts_covering() {
  const std::lock_guard lock(mutex_);
  std::vector<PartInfo> out;
  std::size_t covered = 0;
  for (const auto& [first, part] : parts_) {
    // A gap and an overlap both fail here, since the map is in row order and each part must start
    // where the last ended.
    if (first != covered) return std::nullopt;
    out.push_back(part.first);
    covered += part.first.count;
  }
  if (covered != spectra_) return std::nullopt;
  return out;
}

bool EarlyGather::fits_guess(const PartSummary& s) const {
  for (std::size_t t = 0; t < kTextColumns; ++t)
    if (text_length(s.longest[t]) > text_length(guess_->longest[t])) return false;
  return s.width <= guess_->width;
}

std::size_t EarlyGather::finish(std::span<const PartInfo> parts, unsigned threads) {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  writer_.join();
  // Every part of the run one of those added, their summaries at hand.
  std::vector<PartSummary> summaries;
  for (const PartInfo& p : parts) {
    const auto it = parts_.find(p.first);
    // One part not matched leaves summaries shorter than parts, which sends the run to gather().
    if (it == parts_.end() || it->second.first.path != p.path || it->second.first.count != p.count) break;
    summaries.push_back(it->second.second);
  }
  if (file_ && !failed_ && summaries.size() == parts.size()) {
    Survey whole = gathering::survey_of(summaries, header_);
    whole.e0_jump = gathering::e0_jumps_of(summaries);
    const std::size_t rows_written = std::min(spectra_, chunks_written_ * kChunkSpectra);
    // Only the rows already written need the same e0_jump; later chunks take theirs from whole.
    if (gathering::same_layout(whole, *guess_) &&
        std::equal(whole.e0_jump.begin(), whole.e0_jump.begin() + static_cast<std::ptrdiff_t>(rows_written),
                   guess_->e0_jump.begin())) {
      const std::vector<ChunkPlan> plans = gathering::plan_chunks(parts, spectra_, out_);
      const Making making{parts, whole, numeric_, std::min(kChunkSpectra, spectra_), no_rewrite_};
      gathering::write_chunks(std::span(plans).subspan(chunks_written_), making, threads,
                              [&]() -> gathering::OutFile& { return *file_; });
      file_->finish();
      return whole.refused;
    }
  }
  file_.reset();
  return gather(parts, spectra_, header_, out_, threads);
}

}  // namespace chiextract::results
