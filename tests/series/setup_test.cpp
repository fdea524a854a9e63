// The setup of a series settled on its first spectrum that prepares, and
// each spectrum prepared once: the one the setup was settled on is not
// prepared again when its row is run, and its row is the row a fresh
// preparation gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "series/prepared_source.hpp"

namespace batch = chiextract::batch;

namespace {

const std::filesystem::path kFile = std::filesystem::path(RAW_DATA_DIR) / "feo_rt1.xdi";

// Rows that are each the same raw file, the first `refused` of them
// refused; how often each row was prepared is counted.
struct CountedRows {
  std::size_t refused = 0;
  std::vector<int> prepared;
  chiextract::Prepared prepare(std::size_t row, const chiextract::PrepOptions& options) {
    ++prepared.at(row);
    if (row < refused) throw chiextract::Refusal("Error: row " + std::to_string(row) + " is refused");
    return chiextract::prepare(kFile, options);
  }
};

class CountedSource : public batch::PreparedSource {
 public:
  CountedSource(CountedRows& rows, batch::SeriesSetup setup)
      : PreparedSource(std::move(setup), chiextract::Variant::difference), rows_(rows) {}
  std::size_t size() const override { return rows_.prepared.size(); }
  chiextract::results::SeriesHeader header() const override { return shared_header(); }
  std::size_t run_block(std::size_t first, std::span<chiextract::results::SpectrumResult> out,
                        const std::atomic<bool>&) const override {
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = row_of(
          first + i, [&] { return rows_.prepare(first + i, setup().options); },
          [&] { return "row " + std::to_string(first + i); });
    return out.size();
  }

 private:
  std::string inputs_identity() const override { return {}; }
  CountedRows& rows_;
};

// The same floats, NaN where NaN.
bool same(const std::vector<float>& a, const std::vector<float>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); });
}

struct Case {
  const char* what;
  std::size_t refused;
  chiextract::SeriesE0 e0;
  bool parfile;
  std::vector<int> prepared;  // by settling the setup and running every row once
};

TEST(SeriesSetup, TheSpectrumItIsSettledOnIsPreparedOnceAndItsRowIsAFreshOnesRow) {
  const Case cases[] = {
      {"the first prepares", 0, chiextract::SeriesE0::own, false, {1, 1, 1}},
      {"the first prepares, a PARFILE given", 0, chiextract::SeriesE0::own, true, {1, 1, 1}},
      {"the first two are refused", 2, chiextract::SeriesE0::own, false, {2, 2, 1}},
      {"E0 held at the first's: found, then prepared with it", 0, chiextract::SeriesE0::first, false, {2, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountedRows rows{c.refused, std::vector<int>(3, 0)};
    batch::SeriesAsk ask;
    ask.e0 = c.e0;
    if (c.parfile) ask.parfile = chiextract::prepare(kFile, {}).parameters;
    std::string first_refusal;
    std::optional<batch::SeriesSetup> setup = batch::settle_on_first(
        ask, rows.prepared.size(),
        [&](std::size_t row, const chiextract::PrepOptions& o, const chiextract::RefCalibration*) {
          return rows.prepare(row, o);
        },
        [](std::size_t row) { return "row " + std::to_string(row); }, first_refusal);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->first, c.refused);
    EXPECT_EQ(first_refusal, c.refused > 0 ? "Error: row 0 is refused" : "");

    const std::atomic<bool> stop = false;
    std::vector<chiextract::results::SpectrumResult> out(rows.prepared.size());
    CountedSource(rows, *setup).run_block(0, out, stop);
    EXPECT_EQ(rows.prepared, c.prepared);

    // The same setup without the spectrum it was settled on prepares it afresh.
    batch::SeriesSetup fresh = *setup;
    fresh.settled.reset();
    std::vector<chiextract::results::SpectrumResult> again(rows.prepared.size());
    CountedSource(rows, fresh).run_block(0, again, stop);
    for (std::size_t row = 0; row < out.size(); ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(out[row].refused, row < c.refused);
      EXPECT_EQ(out[row].name, again[row].name);
      EXPECT_EQ(out[row].message, again[row].message);
      EXPECT_EQ(out[row].prep, again[row].prep);
      EXPECT_EQ(out[row].parfile, again[row].parfile);
      EXPECT_EQ(out[row].log, again[row].log);
      EXPECT_TRUE(same(out[row].chi, again[row].chi));
      EXPECT_TRUE(same(out[row].ft_mod, again[row].ft_mod));
      EXPECT_TRUE(same(out[row].norm, again[row].norm));
      EXPECT_TRUE(same(out[row].flat, again[row].flat));
    }
  }
}

}  // namespace
