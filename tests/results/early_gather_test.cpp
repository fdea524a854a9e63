// EarlyGather: OUT.h5 begun while the parts still come is byte for byte
// the file gather() makes of the same parts, whether the parts kept first
// guess its layout right or not, and a gather not finished leaves no file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "results/early_gather.hpp"
#include "results/parts.hpp"
#include "series_rows.hpp"

namespace results = chiextract::results;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kRun = 0x5eedf00d;
constexpr std::size_t kSpectra = 600;  // ten chunks, the last one short

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EarlyGather : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("early_gather_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    header_ = results_test::made_header();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The rows kept as parts of whole chunks in `folder`, their summaries beside.
  std::vector<std::pair<results::PartInfo, results::PartSummary>> parts_of(
      std::span<const results::SpectrumResult> rows, const std::string& folder) {
    fs::create_directories(dir_ / folder);
    std::vector<std::pair<results::PartInfo, results::PartSummary>> parts;
    for (std::size_t first = 0; first < rows.size(); first += results::kChunkSpectra) {
      const std::size_t n = std::min(results::kChunkSpectra, rows.size() - first);
      const fs::path path = dir_ / folder / results::part_name(first, n);
      const results::PartSummary s =
          results::write_part(path, kRun, header_, rows.size(), first, rows.subspan(first, n));
      parts.push_back({{path, first, n, true}, s});
    }
    return parts;
  }

  fs::path dir_;
  results::SeriesHeader header_;
};

// How the rows kept after the first half differ from those before.
enum class Late { alike, wider, longer_log, refused };

TEST_F(EarlyGather, TheFileIsTheGathersWhetherTheFirstPartsGuessItsLayoutOrNot) {
  const Late cases[] = {Late::alike, Late::wider, Late::longer_log, Late::refused};
  std::mt19937 shuffle(7);
  for (const Late late : cases)
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(late) << ", " << threads << " threads");
      std::vector<results::SpectrumResult> rows = results_test::made_rows(kSpectra, false);
      if (late == Late::wider) rows[kSpectra - 3] = results_test::made_row(150, true);
      if (late == Late::longer_log) rows[kSpectra - 70].log = std::string(9000, 'L');
      // Every row of a late chunk refused: its neighbours' e0_jump look further.
      if (late == Late::refused)
        for (std::size_t i = 320; i < 448; ++i) rows[i] = results_test::made_row(5, false);
      const std::string folder = "parts" + std::to_string(static_cast<int>(late)) + "_" + std::to_string(threads);
      auto parts = parts_of(rows, folder);
      std::vector<results::PartInfo> infos;
      for (const auto& p : parts) infos.push_back(p.first);

      results::gather(infos, kSpectra, header_, dir_ / (folder + "_gathered.h5"), threads);
      const fs::path out = dir_ / (folder + "_early.h5");
      {
        results::EarlyGather early(kSpectra, header_, out);
        // The first half in order, the rest as threads might end them.
        std::shuffle(parts.begin() + 5, parts.end(), shuffle);
        for (const auto& [info, summary] : parts) early.add(info, summary);
        const auto covering = early.parts_covering();
        ASSERT_TRUE(covering.has_value());
        ASSERT_EQ(covering->size(), infos.size());
        for (std::size_t p = 0; p < infos.size(); ++p) EXPECT_EQ((*covering)[p].path, infos[p].path);
        // Time for its thread to write ahead (the file is the same however far it got).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(early.finish(infos, threads), results::gather(infos, kSpectra, header_, dir_ / "again.h5", 1));
      }
      EXPECT_TRUE(bytes_of(out) == bytes_of(dir_ / (folder + "_gathered.h5")));
      EXPECT_FALSE(fs::exists(results::partial_name(out)));
    }
}

TEST_F(EarlyGather, OneNotFinishedLeavesNoFile) {
  const auto rows = results_test::made_rows(kSpectra, false);
  const auto parts = parts_of(rows, "parts");
  const fs::path out = dir_ / "out.h5";
  {
    results::EarlyGather early(kSpectra, header_, out);
    for (std::size_t p = 0; p + 1 < parts.size(); ++p) early.add(parts[p].first, parts[p].second);
    EXPECT_FALSE(early.parts_covering().has_value());
  }
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(results::partial_name(out)));
}

}  // namespace
