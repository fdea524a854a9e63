// gather(): OUT.h5 from part files is the same file whatever the parts'
// boundaries and the number of threads, and reads back as the rows were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "results/flags.hpp"
#include "results/parts.hpp"
#include "results/results_file.hpp"
#include "series_rows.hpp"

namespace results = chiextract::results;

namespace {

namespace fs = std::filesystem;
using results_test::made_rows;
using testing::HasSubstr;

// Stamped into each part by write_part() and asked for again by read_part_info(); the two must
// agree for a part to be accepted.
constexpr std::uint64_t kRun = 0x1234abcd;
// Two whole chunks of 64 rows and a short one of 22. Rows 5, 42, 79 and 116 are refused, and the
// longer curves start at row 100, in the middle of the second chunk.
constexpr std::size_t kSpectra = 150;

class Gather : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("gather_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    header_ = results_test::made_header();
    header_.has_time = true;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The rows kept as parts of the sizes given (the last one repeated to
  // the end), in a folder of their own; whole chunks padded to the shape
  // `seen`, when given, as a run pads them.
  std::vector<results::PartInfo> parts_of(std::span<const results::SpectrumResult> rows,
                                          std::span<const std::size_t> sizes, const std::string& folder,
                                          results::ShapeSeen* seen = nullptr) {
    fs::create_directories(dir_ / folder);
    std::vector<results::PartInfo> parts;
    for (std::size_t first = 0, p = 0; first < rows.size(); ++p) {
      const std::size_t n = std::min(sizes[std::min(p, sizes.size() - 1)], rows.size() - first);
      const fs::path path = dir_ / folder / ("rows-" + std::to_string(first) + ".part");
      results::write_part(path, kRun, header_, rows.size(), first, rows.subspan(first, n), seen);
      const auto info = results::read_part_info(path, kRun, results::PartCheck::whole);
      EXPECT_TRUE(info.has_value()) << path;
      if (info) parts.push_back(*info);
      first += n;
    }
    return parts;
  }

  std::string gathered(std::span<const results::PartInfo> parts, std::size_t spectra, unsigned threads,
                       const std::string& name, const results::PrepRewrite& rewrite = {}) {
    const fs::path out = dir_ / name;
    results::gather(parts, spectra, header_, out, threads, rewrite);
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
  results::SeriesHeader header_;
};

// How a layout's whole chunks are padded: to their own rows, to the shape
// seen in the parts before (as a run pads them), or beyond any row of the
// series (as a shard run of other spectra may have).
enum class Padding { own, seen, beyond };

struct Layout {
  const char* what;
  std::vector<std::size_t> sizes;  // of the parts, the last one repeated to the end
  Padding padding = Padding::own;
};

// A shape seen already wider and longer than any row of the made rows.
void seen_beyond(results::ShapeSeen& seen) {
  results::PartSummary wide;
  wide.width = 1000;
  wide.longest.fill(std::size_t{1} << 15);
  seen.pad(wide);
}

TEST_F(Gather, TheFileIsTheSameWhateverThePartsAndThreads) {
  const Layout layouts[] = {
      {"whole chunks, the last one short", {64}},
      {"whole chunks padded to the shape seen before each", {64}, Padding::seen},
      {"whole chunks padded beyond every row", {64}, Padding::beyond},
      {"quarter chunks", {16}},
      {"parts across chunk boundaries", {10, 90, 50}},
      {"one row, then the rest of the chunk, then whole chunks", {1, 63, 64}},
      {"a part of one row each", {1}},
  };
  const unsigned threads[] = {1, 3, 8};
  for (const bool widths_vary : {false, true}) {
    const auto rows = made_rows(kSpectra, widths_vary);
    std::string first;
    int n = 0;
    for (const Layout& layout : layouts)
      for (const unsigned t : threads) {
        SCOPED_TRACE(testing::Message() << layout.what << ", " << t << " threads, widths vary: " << widths_vary);
        const std::string folder = "parts" + std::to_string(n++);
        results::ShapeSeen seen;
        if (layout.padding == Padding::beyond) seen_beyond(seen);
        const auto parts = parts_of(rows, layout.sizes, folder, layout.padding == Padding::own ? nullptr : &seen);
        const std::string bytes = gathered(parts, kSpectra, t, folder + ".h5");
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first);
      }
  }
}

// Bitwise, NaN equal to NaN.
bool same_float(float a, float b) {
  // memcmp tells 0.0 from -0.0, which == would not; the isnan pair lets NaNs with different bits
  // match.
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

TEST_F(Gather, EveryRowReadsBackAsItWasKept) {
  const auto rows = made_rows(kSpectra, true);
  const std::size_t sizes[] = {10, 90, 50};
  const auto parts = parts_of(rows, sizes, "parts");
  const fs::path out = dir_ / "out.h5";
  std::size_t refused = 0;
  for (const auto& r : rows) refused += r.refused ? 1 : 0;
  EXPECT_EQ(results::gather(parts, kSpectra, header_, out, 4), refused);
  ASSERT_EQ(results::spectra_in(out), kSpectra);
  for (const std::size_t i : {0, 3, 5, 63, 64, 65, 100, 127, 128, 149}) {
    SCOPED_TRACE(testing::Message() << "row " << i);
    const results::SpectrumResult& want = rows[i];
    const results::SpectrumResult got = results::read_spectrum_result(out, i);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.message, want.message);
    EXPECT_EQ(got.prep, want.prep);
    EXPECT_EQ(got.parfile, want.parfile);
    EXPECT_EQ(got.log, want.log);
    EXPECT_EQ(got.window_header, want.window_header);
    EXPECT_EQ(got.range_header, want.range_header);
    EXPECT_EQ(got.refused, want.refused);
    EXPECT_EQ(got.passes, want.passes);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.time, want.time);
    for (const auto m : {&results::SpectrumResult::S, &results::SpectrumResult::HM, &results::SpectrumResult::e0,
                         &results::SpectrumResult::energy_shift})
      EXPECT_TRUE(same_float(got.*m, want.*m));
    // The XANES on the series' grid, NaN beyond a row's own and in a refused row.
    for (const auto m : {&results::SpectrumResult::norm, &results::SpectrumResult::flat}) {
      ASSERT_EQ((got.*m).size(), results_test::kXanesPoints);
      for (std::size_t p = 0; p < results_test::kXanesPoints; ++p)
        EXPECT_TRUE(same_float((got.*m)[p], p < (want.*m).size() ? (want.*m)[p] : NAN)) << p;
    }
    for (const auto m : {&results::SpectrumResult::k, &results::SpectrumResult::chi,
                         &results::SpectrumResult::background, &results::SpectrumResult::chikw,
                         &results::SpectrumResult::k_grid}) {
      ASSERT_EQ((got.*m).size(), want.refused ? 0 : (want.*m).size());
      for (std::size_t p = 0; p < (got.*m).size(); ++p) EXPECT_TRUE(same_float((got.*m)[p], (want.*m)[p]));
    }
    if (!want.refused) {
      EXPECT_EQ(got.ft_mod, want.ft_mod);
    }
  }
  const results::ResultsTable t = results::read_results_table(out);
  ASSERT_EQ(t.name.size(), kSpectra);
  EXPECT_EQ(t.name[149], rows[149].name);
  EXPECT_EQ(t.time[17], rows[17].time);
  EXPECT_EQ(t.energy_shift[17], rows[17].energy_shift);
  const results::SeriesHeader h = results::read_header(out);
  EXPECT_EQ(h.xanes_energy, header_.xanes_energy);
  EXPECT_EQ(h.xanes_grid, header_.xanes_grid);
  EXPECT_EQ(std::count(t.refused.begin(), t.refused.end(), 1), static_cast<long>(refused));
}

TEST_F(Gather, ARowWhoseE0JumpsFromItsNeighboursIsFlagged) {
  // Two phases: E0 on the first feature of the edge up to row 80, on the
  // second (2.9 eV higher) after it; one row in between jumps alone.
  auto rows = made_rows(kSpectra, false);
  for (std::size_t i = 0; i < kSpectra; ++i) rows[i].e0 = 8979.0f + (i > 80 ? 2.9f : 0.0f) + 0.01f * static_cast<float>(i % 3);
  rows[40].e0 += 1.5f;
  const std::size_t sizes[] = {10, 90, 50};
  const auto parts = parts_of(rows, sizes, "parts");
  gathered(parts, kSpectra, 3, "out.h5");
  const results::ResultsTable t = results::read_results_table(dir_ / "out.h5");
  std::vector<std::size_t> jumped;
  for (std::size_t i = 0; i < kSpectra; ++i) {
    if (t.flags[i] & results::flag_bit("e0_jump")) jumped.push_back(i);
    // The flags kept are kept whatever is added.
    EXPECT_EQ(t.flags[i] & ~results::flag_bit("e0_jump"), rows[i].flags) << i;
  }
  EXPECT_EQ(jumped, (std::vector<std::size_t>{40, 80, 81}));
}

TEST_F(Gather, ARewrittenRecordMayGrowLongerThanAnyKept) {
  const auto rows = made_rows(kSpectra, false);
  const std::size_t sizes[] = {64};
  const auto parts = parts_of(rows, sizes, "parts");
  // Row 1's record grows from 11 characters to 5011, so the room for this column cannot be taken
  // from the lengths in the parts. Empty records, such as row 0's, stay empty.
  const auto rewrite = [](const std::string& prep) { return prep.empty() ? prep : prep + std::string(5000, 'x'); };
  gathered(parts, kSpectra, 3, "out.h5", rewrite);
  EXPECT_EQ(results::read_spectrum_result(dir_ / "out.h5", 1).prep, rewrite(rows[1].prep));
  EXPECT_EQ(results::read_spectrum_result(dir_ / "out.h5", 0).prep, "");
}

TEST_F(Gather, ADamagedPartIsRefusedNamingItAndLeavesNoFile) {
  const auto rows = made_rows(kSpectra, false);
  const std::size_t sizes[] = {16};
  const auto parts = parts_of(rows, sizes, "parts");
  {
    // Its last byte (of the texts) changed after the parts were chosen.
    std::fstream f(parts[3].path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(-1, std::ios::end);
    const char c = static_cast<char>(f.get() ^ 0x20);
    // get() has moved past the byte, and a file stream must be repositioned between reading and
    // writing.
    f.seekp(-1, std::ios::end);
    f.put(c);
  }
  EXPECT_FALSE(results::read_part_info(parts[3].path, kRun, results::PartCheck::whole).has_value());
  // The PartInfo list dates from before the damage, so gather() has to notice it from the part's
  // own bytes. parts[3] holds rows 48 to 63.
  EXPECT_THAT([&] { results::gather(parts, kSpectra, header_, dir_ / "out.h5", 4); },
              testing::ThrowsMessage<results::ResultsError>(HasSubstr(parts[3].path.string())));
  EXPECT_FALSE(fs::exists(dir_ / "out.h5"));
  EXPECT_FALSE(fs::exists(dir_ / "out.h5.partial"));
}

TEST_F(Gather, ASeriesShorterThanAChunkAndOneOfRefusedRowsOnly) {
  // Seven rows make parts of 3, 3 and 1. Both rounds write out.h5, so the second gather() also has
  // to replace an existing file.
  for (const std::size_t n : {1, 7}) {
    SCOPED_TRACE(testing::Message() << n << " rows");
    std::vector<results::SpectrumResult> rows;
    for (std::size_t i = 0; i < n; ++i) {
      results::SpectrumResult r = results::empty_result();
      r.name = "refused_" + std::to_string(i);
      r.refused = true;
      r.message = "Error: no";
      rows.push_back(r);
    }
    const std::size_t sizes[] = {3};
    const auto parts = parts_of(rows, sizes, "p" + std::to_string(n));
    EXPECT_EQ(results::gather(parts, n, header_, dir_ / "out.h5", 2), n);
    const results::SpectrumResult got = results::read_spectrum_result(dir_ / "out.h5", n - 1);
    EXPECT_TRUE(got.refused);
    EXPECT_EQ(got.name, rows[n - 1].name);
    EXPECT_TRUE(got.chi.empty());
  }
}

}  // namespace
