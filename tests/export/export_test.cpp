// The export's texts from reductions made in memory: the columns against
// the reduction's tables, the window column against CHIKN.DAT's products,
// and the provenance header.
#include "chiextract/export.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "columns.hpp"
#include "e2e_support.hpp"

namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

using export_test::read_columns;

// The lambda runs on the first call only, so the tests that call this share one reduction and pay
// for it once. They get a const reference, which keeps one test from changing the numbers the next
// one compares with.
const chiextract::Reduction& feo_reduction() {
  static const chiextract::Reduction r = [] {
    const auto dir = e2e::kExamplesDir / "feo";
    const chiextract::Parameters par = chiextract::read_parfile(dir / "PARFILE");
    // The header test expects this variant's formula, chi = absorption - background, so a change
    // of variant here has to be made there too.
    return chiextract::reduce(par, chiextract::read_spectrum(dir / "feo.dat"),
                              chiextract::Variant::difference);
  }();
  return r;
}

TEST(ExportTexts, ColumnsAreTheTablesAndTheirKWeights) {
  const chiextract::Reduction& r = feo_reduction();
  const chiextract::ExportTexts t = chiextract::export_texts(r, std::nullopt);
  const export_test::Columns chi = read_columns(t.chi);
  // An assertion that stops the test, because read_columns returns an empty header when it finds
  // no block, and back() on an empty vector is undefined.
  ASSERT_FALSE(chi.header.empty());
  EXPECT_EQ(chi.header.back(), "# k chi chik chik2 chik3 window");
  EXPECT_EQ(chi.labels, (std::vector<std::string>{"k", "chi", "chik", "chik2", "chik3", "window"}));
  // The loop below indexes the exported rows by positions in r.k, so the counts must agree before
  // it starts.
  ASSERT_EQ(chi.rows.size(), r.k.size());
  for (std::size_t i = 0; i < r.k.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i + 1);
    ASSERT_EQ(chi.rows[i].size(), 6u);
    EXPECT_EQ(chi.rows[i][0], r.k[i]);  // grid points print exactly
    // 7 significant digits, as CHI.DAT prints them.
    EXPECT_NEAR(chi.rows[i][1], r.chi[i], 5e-7 * std::fabs(r.chi[i]));
    const double k = r.k[i];
    // Column 1 + p holds k^p chi, so p = 1 is index 2 (chik) and p = 3 is index 4 (chik3). The
    // bound is relative: at k = 2 and chi = 0.05 chik2 is 0.2 and may be off by 2e-7.
    for (int p = 1; p <= 3; ++p)
      EXPECT_NEAR(chi.rows[i][1 + p], std::pow(k, p) * r.chi[i],
                  1e-6 * std::fabs(std::pow(k, p) * r.chi[i]))
          << "k^" << p;
  }
  const export_test::Columns chir = read_columns(t.chir);
  EXPECT_EQ(chir.header.back(), "# r chir_re chir_im chir_mag");
  EXPECT_EQ(chir.labels, (std::vector<std::string>{"r", "chir_re", "chir_im", "chir_mag"}));
  ASSERT_EQ(chir.rows.size(), r.r.size());
  for (std::size_t i = 0; i < r.r.size(); ++i) {
    // Rounding to seven significant digits moves a value by at most 5e-7 of itself, the worst case
    // being a leading digit of 1 followed by zeros. Index 1 is the real part and index 3 the
    // modulus.
    EXPECT_NEAR(chir.rows[i][1], r.ft_re[i], 5e-7 * std::fabs(r.ft_re[i])) << "row " << i + 1;
    EXPECT_NEAR(chir.rows[i][3], r.ft_mod[i], 5e-7 * std::fabs(r.ft_mod[i])) << "row " << i + 1;
  }
}

TEST(ExportTexts, WindowColumnIsTheWeightTheTransformApplied) {
  // CHIKN.DAT holds k^KPOWER x window x chi on the grid from k = 0; where a
  // grid point is also an analysis point, the exported window times
  // k^KPOWER chi must give it back (two float roundings apart).
  const chiextract::Reduction& r = feo_reduction();
  const export_test::Columns chi = read_columns(chiextract::export_texts(r, std::nullopt).chi);
  int compared = 0;
  for (std::size_t j = 0; j < r.k_grid.size(); ++j) {
    for (std::size_t i = 0; i < r.k.size(); ++i) {
      // The two grids are paired by exact equality; points of one with no twin in the other are
      // passed over.
      if (r.k[i] != r.k_grid[j]) continue;
      const double weight = chi.rows[i][5];
      EXPECT_GE(weight, 0.0);
      EXPECT_LE(weight, 1.0);
      // The cast has the power taken in double even where KPOWER is a float.
      const double kp = std::pow(double(r.k[i]), r.parameters.KPOWER);
      const double expected = kp * weight * r.chi[i];
      // The bound scales with the unwindowed product, so it does not shrink to nothing where the
      // weight nears 0: with kp * chi = 0.5 and a weight of 0.01 the expected value is 0.005 and
      // the slack 1e-6. The added 1e-12 covers products that are themselves zero.
      EXPECT_NEAR(r.chikw[j], expected, 2e-6 * std::fabs(kp * r.chi[i]) + 1e-12)
          << "k=" << r.k[i];
      ++compared;
    }
  }
  // Without this the test would pass with nothing compared, should the grids stop sharing points.
  EXPECT_GT(compared, 10);
  // The corners: zero at and below the window's start, one on the flat top.
  for (std::size_t i = 0; i < r.k.size(); ++i) {
    // Only points below window[0] or strictly between window[1] and window[2] are judged here,
    // where the weight is exactly 0 or 1; the slopes have no such fixed value.
    if (r.k[i] < r.window[0]) {
      EXPECT_EQ(chi.rows[i][5], 0.0f) << "k=" << r.k[i];
    } else if (r.k[i] > r.window[1] && r.k[i] < r.window[2]) {
      EXPECT_EQ(chi.rows[i][5], 1.0f) << "k=" << r.k[i];
    }
  }
}

TEST(ExportTexts, HeaderHoldsTheRunAndTheProvenance) {
  const chiextract::Reduction& r = feo_reduction();
  // In a raw string the \n of the third source stays two characters, a JSON escape, and becomes a
  // real line end only when the record is parsed.
  const std::string prep = R"({"source": "feo_rt1.xdi", "sha256": "ab12", "formula": "mutrans",
    "e0": 7122.93, "e0_found": 7122.93, "edge_step": 1.5, "normalized": true,
    "scans_used": 2, "points_dropped": 3,
    "scans": [{"source": "feo_rt1.xdi", "scan": 1, "sha256": "ab12", "energy_shift": 0,
               "used": true, "glitches": []},
              {"source": "feo_rt2.xdi", "scan": 1, "sha256": "cd34", "energy_shift": -0.25,
               "e0_ref": 8979.5, "used": true, "glitches": [7300.5], "deglitched": true,
               "removed": [7400], "suspects": []},
              {"source": "two\nlines", "outlier": true, "used": false}]})";
  const std::string chi = chiextract::export_texts(r, prep, "feo.prep.json").chi;
  // The scans line joins three places of the record: 3 entries in the array, scans_used 2 and
  // points_dropped 3. In "scan 2: feo_rt2.xdi block 1" the 2 is the place in the array and the 1
  // the entry's own scan field. These are substring matches, so 8979.5 is also found in 8979.50.
  for (const char* part : {"# title: FeO", "PARFILE: 'feo.dat' 30 850 50 800 0.5 2 0",
                           "program: chiextract 1.0.0, chiextract: chi = absorption - background",
                           "searched (", "source: feo_rt1.xdi  sha256: ab12", "mu: mutrans",
                           "E0: 7122.93 eV (found 7122.93)  edge step: 1.5  normalized: yes",
                           "scans: 3, 2 used, 3 points outside", "scan 2: feo_rt2.xdi block 1  sha256: cd34",
                           "shift: -0.25 eV", "reference edge: 8979.5",
                           "glitches at 7300.5 eV (removed)  removed at 7400 eV",
                           "scan 3: two lines", "outlier  not used"})
    EXPECT_THAT(chi, HasSubstr(part));
  // A line end inside a provenance text stays inside its header line.
  const std::vector<std::string> lines = e2e::split_lines(chi);
  const auto labels = std::find(lines.begin(), lines.end(), "# k chi chik chik2 chik3 window");
  // If the label line were missing, the loop below would run on into the data rows and report each
  // of them.
  ASSERT_NE(labels, lines.end());
  for (auto it = lines.begin(); it != labels; ++it) EXPECT_TRUE(it->starts_with("#")) << *it;
}

// The record holds E0 and the edge step as raw doubles; the header shows
// them as chiextract-prep's summary does, E0 to 0.01 eV and the edge step
// to five significant digits.
TEST(ExportTexts, EdgeFiguresAsTheSummaryPrintsThem) {
  struct Case {
    const char* record;
    const char* line;
  };
  // The closing \n in the first two lines pins where the figure ends, so extra digits would fail.
  // 0.12345678901 becomes 0.12346, and 8979.0049999 stays 8979.00 because it lies just under the
  // half. An E0 without e0_found is marked as given.
  const Case cases[] = {
      {R"({"e0": 11111.010000000002, "e0_found": 11111.009999999998, "edge_step": 0.12345678901})",
       "# E0: 11111.01 eV (found 11111.01)  edge step: 0.12346\n"},
      {R"({"e0": 8979.0, "edge_step": 1.5})", "# E0: 8979.00 eV (given)  edge step: 1.5\n"},
      {R"({"scans": [{"e0_found": 8978.123456, "e0_ref": 8979.0049999}]})",
       "E0 found: 8978.12  reference edge: 8979.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_THAT(chiextract::export_texts(feo_reduction(), std::string(c.record)).chi,
                HasSubstr(c.line));
  }
}

TEST(ExportTexts, DamagedProvenanceIsRefusedNamingTheFile) {
  // The first text is no JSON, the second is JSON but not an object, and the rest hold one value
  // of the wrong type: at the top level, as a scan, or inside a scan's list. A 1 is not accepted
  // for a true.
  const char* cases[] = {
      "not json",
      "[1, 2]",
      R"({"e0": "seven thousand"})",
      R"({"scans": [1]})",
      R"({"scans": [{"glitches": ["x"]}]})",
      R"({"normalized": 1})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // The call is wrapped in a lambda because ThrowsMessage runs it itself, checking both the
    // exception's type and that its text holds the file name passed as third argument.
    EXPECT_THAT([&] { chiextract::export_texts(feo_reduction(), std::string(text), "feo.prep.json"); },
                ThrowsMessage<chiextract::Refusal>(HasSubstr("feo.prep.json")));
  }
}

TEST(WriteExport, RefusesANameThatIsAPath) {
  const e2e::Scratch dir;
  for (const char* name : {"", "a/b", ".."})
    EXPECT_THROW(chiextract::write_export(feo_reduction(), dir.run_dir(), name, std::nullopt),
                 chiextract::Refusal)
        << name;
  // The refusal has to come before any output: a file put into the folder ahead of the name check
  // would be listed here.
  EXPECT_TRUE(dir.listing().empty());
}

}  // namespace
