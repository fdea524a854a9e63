/*
 * Puts together in memory the chunks that several blocks share. The constructor works out from the
 * blocks' ranges which chunks qualify; afterwards add() moves each block's rows into place, and
 * the call bringing the last block takes the chunk away. Pending chunks are shared between threads
 * under the mutex.
 */
#include "series/chunks.hpp"

#include <algorithm>

namespace chiextract::batch {

namespace {

constexpr std::size_t kChunk = results::kChunkSpectra;

}  // namespace

ChunkAssembly::ChunkAssembly(std::span<const std::pair<std::size_t, std::size_t>> blocks, std::size_t spectra) {
  struct Count {
    std::size_t blocks = 0, rows = 0;
    bool alone = true;  // no block reaches past the chunk
  };
  std::map<std::size_t, Count> counts;
  for (const auto& [first, end] : blocks) {
    const std::size_t chunk = first / kChunk * kChunk;
    Count& c = counts[chunk];
    ++c.blocks;
    c.rows += end - first;
    // A block reaching past its chunk rules out every chunk it touches: [60, 130) marks 64 and 128
    // here and chunk 0 just below.
    for (std::size_t other = chunk + kChunk; other < end; other += kChunk) counts[other].alone = false;
    if (end > chunk + kChunk) c.alone = false;
  }
  for (const auto& [chunk, c] : counts) {
    // The last chunk may be short: with 100 spectra, chunk 64 has 36 rows.
    const std::size_t rows = std::min(kChunk, spectra - std::min(spectra, chunk));
    if (c.alone && c.blocks >= 2 && c.rows == rows) {
      Pending& p = pending_[chunk];
      p.left = c.blocks;
      p.chunk.first = chunk;
      p.chunk.rows.resize(rows);
    }
  }
}

bool ChunkAssembly::assembles(std::size_t first) {
  const std::lock_guard lock(mutex_);
  return pending_.contains(first / kChunk * kChunk);
}

std::optional<ChunkAssembly::Chunk> ChunkAssembly::add(std::size_t first,
                                                       std::vector<results::SpectrumResult>&& rows) {
  const std::lock_guard lock(mutex_);
  const auto it = pending_.find(first / kChunk * kChunk);
  if (it == pending_.end()) return std::nullopt;
  Pending& p = it->second;
  std::move(rows.begin(), rows.end(), p.chunk.rows.begin() + static_cast<std::ptrdiff_t>(first - p.chunk.first));
  p.chunk.blocks.emplace_back(first, first + rows.size());
  if (--p.left > 0) return std::nullopt;
  Chunk done = std::move(p.chunk);
  pending_.erase(it);
  return done;
}

}  // namespace chiextract::batch
