// ChunkAssembly: the chunks of OUT.h5 that several blocks of a run make up
// between them come back whole, their rows in order, once their last
// block is in; chunks a block reaches past, or that other parts share, or
// that one block makes alone, never do.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "series/chunks.hpp"

namespace {

namespace results = chiextract::results;
using Blocks = std::vector<std::pair<std::size_t, std::size_t>>;

std::vector<results::SpectrumResult> rows_of(std::size_t first, std::size_t end) {
  std::vector<results::SpectrumResult> rows;
  for (std::size_t i = first; i < end; ++i) {
    results::SpectrumResult r = results::empty_result();
    r.name = "row" + std::to_string(i);
    rows.push_back(std::move(r));
  }
  return rows;
}

struct Case {
  const char* what;
  Blocks blocks;        // added in this order
  std::size_t spectra;
  Blocks chunks;        // [first, end) of each chunk that comes back, in the order they do
};

TEST(ChunkAssembly, AChunkComesBackWholeOnceItsLastBlockIsIn) {
  const Case cases[] = {
      {"quarter blocks, ended out of order", {{16, 32}, {0, 16}, {48, 64}, {32, 48}}, 64, {{0, 64}}},
      {"the short last chunk of two blocks", {{64, 80}, {0, 64}, {80, 100}}, 100, {{64, 100}}},
      {"blocks that reach past a chunk", {{0, 40}, {40, 70}, {70, 100}}, 100, {}},
      {"a chunk of one block", {{0, 64}, {64, 128}}, 128, {}},
      {"a chunk other parts share (a resumed run)", {{16, 32}, {32, 64}}, 64, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chiextract::batch::ChunkAssembly assembly(c.blocks, c.spectra);
    Blocks back;
    for (const auto& [first, end] : c.blocks) {
      auto chunk = assembly.add(first, rows_of(first, end));
      if (!chunk) continue;
      back.emplace_back(chunk->first, chunk->first + chunk->rows.size());
      for (std::size_t i = 0; i < chunk->rows.size(); ++i)
        EXPECT_EQ(chunk->rows[i].name, "row" + std::to_string(chunk->first + i));
      std::size_t rows = 0;
      for (const auto& [a, e] : chunk->blocks) rows += e - a;
      EXPECT_EQ(rows, chunk->rows.size());
    }
    EXPECT_EQ(back, c.chunks);
  }
}

}  // namespace
