// Part files: what a worker keeps reads back whole, and a part cut short or
// damaged anywhere is known as such (its rows are then done again).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "results/part_file.hpp"
#include "results/parts.hpp"
#include "series_rows.hpp"

namespace results = chiextract::results;

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Each test starts from a part file that SetUp() writes with the last sixteen rows of a made
// series of eighty. It is read back by two routes: read_part_info() gives an empty optional for a
// part it does not accept, and read_part_file() throws ResultsError. The tests compare what comes
// back with the rows kept, or damage the bytes on disk and see which check still accepts them. All
// of them use path_, so writing there again replaces the part of SetUp().
constexpr std::uint64_t kRun = 77;

class PartFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time off each other's file.
    path_ = fs::temp_directory_path() / ("part_file_test_" + std::to_string(getpid()) + ".part");
    header_.version = "test";
    header_.selection = "{\"spectra\": \"64:80\"}";
    rows_ = results_test::made_rows(80, true);
    // Rows 64 to 79 of a series of 80: the short last chunk, whole.
    results::write_part(path_, kRun, header_, rows_.size(), 64, std::span(rows_).subspan(64));
  }
  void TearDown() override { fs::remove(path_); }

  fs::path path_;
  results::SeriesHeader header_;
  std::vector<results::SpectrumResult> rows_;
};

TEST_F(PartFile, ReadsBackWhatWasKept) {
  const auto [s, body] = results::read_part_file(path_);
  EXPECT_EQ(s.run, kRun);
  EXPECT_EQ(s.first, 64u);
  EXPECT_EQ(s.count, 16u);
  EXPECT_EQ(s.spectra, 80u);
  EXPECT_EQ(s.chunk_rows, results::kChunkSpectra);  // the last chunk of the series, padded whole
  EXPECT_EQ(s.header.selection, header_.selection);
  // Widths vary only from row 100 on, so these rows all have the short range.
  EXPECT_EQ(s.width, results_test::kShortRange);
  // made_row() refuses a row when i % 37 is 5, that is 5, 42 and 79 here, and only 79 lies in this
  // part.
  EXPECT_EQ(s.refused, 1u);  // row 79
  std::size_t longest_log = 0;
  for (std::size_t i = 64; i < 80; ++i) longest_log = std::max(longest_log, rows_[i].log.size());
  // Row 78 sets this length: 40 + (78 * 97) % 3000 + 1 = 1607 bytes.
  EXPECT_EQ(s.longest[4], longest_log);
  const auto names = results::column_texts(s, body, 0), logs = results::column_texts(s, body, 4);
  ASSERT_TRUE(names && logs);
  // Texts are indexed from the part's first row, so row 79 is at 79 - 64 = 15 and row 67 at 3.
  EXPECT_EQ(names->at(15), rows_[79].name);
  EXPECT_EQ(logs->at(3), rows_[67].log);
  EXPECT_EQ(body.numeric.size(), results::kNumericColumns);
  const auto info = results::read_part_info(path_, kRun, results::PartCheck::whole);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->first, 64u);
  EXPECT_EQ(info->count, 16u);
  // The bytes are sound, but a part kept by another run must not be taken for one of this run.
  EXPECT_FALSE(results::read_part_info(path_, kRun + 1, results::PartCheck::whole).has_value());
}

TEST_F(PartFile, AWholeChunkOfRefusedRowsIsAPart) {
  // NaN and short messages deflate to a body smaller than a length for
  // each text of each row: the part is sound all the same.
  std::vector<results::SpectrumResult> refused(results::kChunkSpectra, results::empty_result());
  for (std::size_t i = 0; i < refused.size(); ++i) {
    refused[i].name = "q_" + std::to_string(i);
    refused[i].refused = true;
    refused[i].message = "Error: data/I1 holds NaN at point 100";
  }
  // The middle one of three whole chunks, so neither first nor short.
  results::write_part(path_, kRun, header_, 3 * refused.size(), refused.size(), refused);
  for (const results::PartCheck check : {results::PartCheck::summary, results::PartCheck::whole}) {
    const auto info = results::read_part_info(path_, kRun, check);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->count, refused.size());
  }
  const auto [s, body] = results::read_part_file(path_);
  EXPECT_EQ(s.chunk_rows, results::kChunkSpectra);
  EXPECT_EQ(s.refused, refused.size());
  EXPECT_EQ(results::column_texts(s, body, 1)->at(5), refused[5].message);
}

// The file's bytes changed by `damage`.
void damage_file(const fs::path& path, const std::function<void(std::string&)>& damage) {
  std::string bytes;
  {
    // The inner scope closes the input before the same file is truncated below.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  damage(bytes);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Damage {
  const char* what;
  std::function<void(std::string&)> damage;
  bool summary_sound;  // the summary alone still reads
};

TEST_F(PartFile, APartCutShortOrDamagedIsNoPart) {
  const auto flip = [](std::size_t at) { return [at](std::string& b) { b[at] = static_cast<char>(b[at] ^ 0x01); }; };
  // Cutting or adding a byte at the end fails even the summary check, while changing the last byte
  // passes it: that check notices the file's length but not the body's contents.
  const Damage cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, false},
      {"cut short by one byte", [](std::string& b) { b.pop_back(); }, false},
      {"one byte more", [](std::string& b) { b.push_back('x'); }, false},
      {"its signature changed", flip(3), false},
      {"a size in its head changed", flip(24), false},
      {"a byte of its summary changed", flip(60), false},
      {"the last byte of its body changed", [](std::string& b) { b.back() = static_cast<char>(b.back() ^ 0x40); }, true},
      {"zeros where its body was (a power cut)",
       [](std::string& b) { std::fill(b.end() - 2000, b.end(), '\0'); }, true},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case needs a whole part again, or damage would pile up: after "empty", pop_back()
    // would run on an empty string.
    results::write_part(path_, kRun, header_, rows_.size(), 64, std::span(rows_).subspan(64));
    damage_file(path_, c.damage);
    EXPECT_FALSE(results::read_part_info(path_, kRun, results::PartCheck::whole).has_value());
    EXPECT_EQ(results::read_part_info(path_, kRun, results::PartCheck::summary).has_value(), c.summary_sound);
    // Reading the rows refuses every case, also those whose summary is sound, and the message must
    // name the file.
    EXPECT_THAT([&] { results::read_part_file(path_); },
                testing::ThrowsMessage<results::ResultsError>(HasSubstr(path_.string())));
  }
}

}  // namespace
