/*
 * Checks how a fit and a log are turned into the text of a batch summary. The flag cases each take
 * a fit that raises no flag and change a field or a few of it, so a flag that appears comes from
 * that change. The row test builds the row of a refused spectrum from its warnings and log, then
 * passes it through its list of fields and back.
 */
#include "batch/summary.hpp"

#include <gtest/gtest.h>

namespace chiextract::batch {
namespace {

struct FlagCase {
  const char* what;
  LastFit fit;
  std::string flags;
};

// Has to stay free of flags, which the first case checks: HRDIF 0.3 is below half of HM 4, B 1 is
// below DLIM 2, and row 100 is at neither end of the peak's range.
LastFit plain_fit() {
  LastFit f;
  f.searched = true;
  f.S = 0.3f;
  f.last.B = 1.0f;
  f.last.DLIM = 2.0f;
  f.transformed.transformed = true;
  f.transformed.HM = 4.0f;
  f.transformed.HRDIF = 0.3f;
  f.peak_row = 100;
  return f;
}

// Each call edits a fresh fit, so no case sees the changes of another.
template <class Edit>
LastFit edited(Edit edit) {
  LastFit f = plain_fit();
  edit(f);
  return f;
}

TEST(Flags, EachRuleOnTheLastFit) {
  // The low R cases pin both ends of a range: with HM 4, lowR_high covers HRDIF above 2 up to and
  // including 4, and lowR starts beyond 4. Several flags come in a fixed order, separated by one
  // space.
  const FlagCase cases[] = {
      {"nothing to see", plain_fit(), ""},
      {"low R above the peak", edited([](LastFit& f) { f.transformed.HRDIF = 4.5f; }), "lowR"},
      {"low R equal to the peak", edited([](LastFit& f) { f.transformed.HRDIF = 4.0f; }), "lowR_high"},
      {"low R just above half the peak",
       edited([](LastFit& f) { f.transformed.HRDIF = 2.01f; }), "lowR_high"},
      {"low R at half the peak", edited([](LastFit& f) { f.transformed.HRDIF = 2.0f; }), ""},
      {"part of the range beyond the data", edited([](LastFit& f) { f.beyond_data = 12; }),
       "beyond_data"},
      {"peak at the first row", edited([](LastFit& f) { f.peak_row = kPeakFirst; }), "peak_at_edge"},
      {"peak at the last row", edited([](LastFit& f) { f.peak_row = kPeakLast; }), "peak_at_edge"},
      {"searched S at the floor", edited([](LastFit& f) { f.S = 0.00005f; }), "S_floor"},
      {"a fixed small S is chosen", edited([](LastFit& f) { f.searched = false; f.S = 0.00005f; }), ""},
      {"S of 1", edited([](LastFit& f) { f.S = 1.0f; }), "S_large"},
      {"still rough", edited([](LastFit& f) { f.last.B = 2.5f; }), "rough"},
      {"out of order", edited([](LastFit& f) { f.out_of_order = true; }), "order"},
      {"several", edited([](LastFit& f) { f.S = 2.0f; f.peak_row = kPeakLast; f.out_of_order = true; }),
       "peak_at_edge S_large order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(flags_of(c.fit), c.flags);
  }
}

TEST(Rows, RefusedRowCountsTheLoggedPassesAndReadsBack) {
  // Two lines start with L=, hence 2 passes; the HR= line does not count.
  const std::string log = "FNAME=x\n\n L= 1  J=1 ...\n L= 2  J=1 ...\n HR= ...\n";
  // There is no fit to look at here, so the order flag has to come from this warning.
  const std::vector<std::string> warnings = {"Warning: file x: the abscissae are not ascending: point 3 lies below point 2"};
  const Row row = refused_row("x", "d/x.dat", "Error: a, \"b\"", warnings, log, 0.25);
  EXPECT_EQ(row.status, "refused");
  EXPECT_EQ(row.exit_status, "1");
  EXPECT_EQ(row.passes, "2");
  EXPECT_EQ(row.flags, "order");
  EXPECT_EQ(row.seconds, "0.250");
  // The error text holds a comma and quotes, which must survive the round trip unchanged.
  const std::optional<Row> back = row_of(fields_of(row));
  ASSERT_TRUE(back);
  EXPECT_EQ(fields_of(*back), fields_of(row));
}

}  // namespace
}  // namespace chiextract::batch
