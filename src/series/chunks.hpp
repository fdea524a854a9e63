#pragma once
// The chunks of OUT.h5 that several blocks of a run make up between them
// (the blocks of a list, or the last round's of a long series), put
// together in memory as their blocks end: the thread that ends a chunk's
// last block keeps the chunk as one part, whose columns the gather then
// copies as they are, in place of the blocks' parts.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "results/results_file.hpp"

namespace chiextract::batch {

class ChunkAssembly {
 public:
  // The chunks of a series of `spectra` rows made of two or more of
  // `blocks` ([first, end) ranges) and of nothing else.
  ChunkAssembly(std::span<const std::pair<std::size_t, std::size_t>> blocks, std::size_t spectra);

  struct Chunk {
    std::size_t first = 0;
    std::vector<results::SpectrumResult> rows;
    std::vector<std::pair<std::size_t, std::size_t>> blocks;  // whose parts it replaces
  };
  // Takes the rows of the block starting at `first`, done whole and kept as
  // a part; returns its chunk when they were the chunk's last. Called on
  // several threads at once.
  std::optional<Chunk> add(std::size_t first, std::vector<results::SpectrumResult>&& rows);
  // Whether the block starting at `first` is one of a chunk still to be
  // put together (its part then not the last to hold its rows).
  bool assembles(std::size_t first);

 private:
  struct Pending {
    std::size_t left = 0;  // blocks to come
    Chunk chunk;
  };
  std::mutex mutex_;
  std::map<std::size_t, Pending> pending_;  // by the chunk's first row
};

}  // namespace chiextract::batch
