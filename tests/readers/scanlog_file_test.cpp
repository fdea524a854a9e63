// The scan-log reader: the bundled fixture (made from the Pt foil's XDI file)
// read scan by scan, and small files showing one layout or one fault each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "readers/source.hpp"
#include "readers/scanlog/scanlog.hpp"

namespace chiextract::beamline {
namespace {

const std::filesystem::path kData = std::filesystem::path(PREP_DATA_DIR);

// Binary mode keeps CR LF pairs and byte offsets as the file has them. A file that cannot be
// opened gives an empty string, so the failure shows in the checks on its scans, not here.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Calls the reader directly, past the recognition in read_source(), so that a text which would not
// be recognised, such as one whose #S line has no number, can still show how the reader reports
// it.
ScanSource read(const std::string& text) { return read_scanlog({"t.dat", text}); }

TEST(ScanLogFile, TheBundledScansAsTheFileLaysThemOut) {
  const std::string text = file_text(kData / "scanlog" / "pt_scans.txt");
  const std::string xdi = file_text(kData / "raw" / "pt_metal_rt.xdi");
  const ScanSource src = read_source({"pt_scans.txt", text});
  ASSERT_EQ(src.format, "scan log");
  ASSERT_EQ(src.scans.size(), 4u);
  EXPECT_TRUE(src.numbered);
  const Scan& one = src.scans[0];
  EXPECT_EQ(one.number, 1);
  EXPECT_EQ(one.name, "ascan  en 11364 12314 417 1");
  // A label of one blank kept whole, a repeated one kept twice.
  EXPECT_EQ(one.labels, (std::vector<std::string>{"Energy", "Seconds", "Counter 27", "I0", "I0"}));
  EXPECT_EQ(one.title, "Pt metal foil, scan 1") << "the scan's own comment";
  // The command's 417 intervals make 418 points, both ends counted.
  EXPECT_EQ(one.rows(), 418);
  EXPECT_EQ(one.extras["date"], "Wed Jun 27 04:10:45 2001");
  // Scan 2: every row kept and nothing of the MCA lines or the comment
  // among the rows; its first row on the line that holds it.
  const Scan& two = src.scans[1];
  EXPECT_EQ(two.rows(), 418);
  EXPECT_FALSE(two.problem.has_value()) << *two.problem;
  EXPECT_EQ(two.title, "Pt metal foil, room temperature  User = tests") << "the file's comment";
  // The leading newline ties the match to the start of a line. The search covers the whole text,
  // so no line before scan 2's first row may start this way.
  const std::size_t first_row = text.find("\n11364.50 ");
  ASSERT_NE(first_row, std::string::npos);
  EXPECT_EQ(two.lines.front(), std::count(text.begin(), text.begin() + first_row + 1, '\n') + 1);
  EXPECT_DOUBLE_EQ(two.at(0, 0), 11364.5);
  EXPECT_DOUBLE_EQ(two.at(417, 3), one.at(417, 3));
  // The aborted scan holds no rows; scan 4 is numbered as the file says.
  EXPECT_EQ(src.scans[2].rows(), 0);
  EXPECT_EQ(src.scans[3].number, 4);
  // The same numbers as the XDI file they were made from.
  const ScanSource from_xdi = read_source({"pt_metal_rt.xdi", xdi});
  // Guards the loop below, which reads rows 0, 37 and so on up to 407, twelve in all, from both
  // sources.
  ASSERT_EQ(from_xdi.scans.back().rows(), 418);
  for (int r = 0; r < 418; r += 37) {
    EXPECT_EQ(src.scans[3].at(r, 0), from_xdi.scans.back().at(r, 0)) << r;
    EXPECT_EQ(src.scans[3].at(r, 2), from_xdi.scans.back().at(r, 2)) << r;
  }
}

struct LayoutCase {
  const char* what;
  std::string text;
  std::vector<std::string> labels;   // of the first scan
  int rows;
  std::optional<std::string> problem;  // the first scan's
  std::string title;
};

TEST(ScanLogFile, LayoutsAndFaultsOfOneScan) {
  const std::string head = "#F x.dat\n#E 1\n#C ----------\n\n#S 7  ascan  en 1 2 3 1\n";
  // Rows before a fault are kept and those after it are not: "1 2 3", "4 5", "7 8 9" under #N 3
  // leave one row, although the third is whole.
  const LayoutCase cases[] = {
      {"labels at two blanks, one blank inside a label", head + "#N 3\n#L Energy  Counter 27  I0\n1 2 3\n4 5 6\n",
       {"Energy", "Counter 27", "I0"}, 2, std::nullopt, ""},
      {"labels at single blanks when that names #N columns", head + "#N 3\n#L Energy I0 I1\n1 2 3\n",
       {"Energy", "I0", "I1"}, 1, std::nullopt, ""},
      {"a #L naming another count: no labels", head + "#N 3\n#L Energy  I0\n1 2 3\n", {"", "", ""}, 1,
       std::nullopt, ""},
      {"CR LF lines, #@ lines, @A data over two lines, a comment among rows",
       "#S 7 x\r\n#N 2\r\n#L E  I\r\n#@MCA 16C\r\n1 2\r\n@A 1 2 \\\r\n 3 4\r\n#C beam lost\r\n5 6\r\n", {"E", "I"}, 2,
       std::nullopt, ""},
      {"a row of fewer numbers than #N", head + "#N 3\n#L a  b  c\n1 2 3\n4 5\n7 8 9\n", {"a", "b", "c"}, 1,
       "scan 7: line 9 has 2 values where #N states 3", ""},
      {"a word in a row", head + "#N 2\n#L a  b\n1 2\n3 x4\n", {"a", "b"}, 1, "scan 7: line 9: 'x4' is not a number",
       ""},
      {"a NaN in a row", head + "#N 2\n#L a  b\n1 nan\n", {"a", "b"}, 0, "scan 7: line 8: a NaN value ('nan')", ""},
      {"no #N: the first row's count", head + "#L a  b\n1 2\n3 4 5\n", {"a", "b"}, 1,
       "scan 7: line 8 has 3 values where the first row has 2", ""},
      {"#N of no number", head + "#N many\n#L a  b\n1 2\n", {}, 0,
       "scan 7: line 6: #N states no number of columns", ""},
      {"#S without a number", "#S x ascan\n#N 2\n#L a  b\n1 2\n", {"a", "b"}, 0,
       "line 1: the #S line names no scan number", ""},
      {"a huge #N and no rows: bounded", head + "#N 999999999\n#L a  b\n", {}, 0, std::nullopt, ""},
      {"a line of separators alone is no row, and #N after it holds", head + ",\n#N 2\n#L a  b\n1 2\n", {"a", "b"}, 1,
       std::nullopt, ""},
      {"the scan's comment is its title, a rule and #F are none", head + "#C Cu foil 10 K\n#N 2\n#L a  b\n1 2\n",
       {"a", "b"}, 1, std::nullopt, "Cu foil 10 K"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ScanSource src = read(c.text);
    ASSERT_FALSE(src.scans.empty());
    const Scan& s = src.scans.front();
    // Compared through std::string because == on two const char* compares addresses. The case ends
    // here since its 999999999 columns are cut to kMaxScanLogLabels, and its empty label list is
    // not what the scan is expected to hold.
    if (c.what == std::string("a huge #N and no rows: bounded")) {
      EXPECT_EQ(s.columns, static_cast<int>(kMaxScanLogLabels));
      EXPECT_EQ(s.rows(), 0);
      continue;
    }
    EXPECT_EQ(s.labels, c.labels);
    EXPECT_EQ(s.rows(), c.rows);
    // A faulty row must leave none of its numbers behind: after "1 2" and "3 x4" there are 2
    // values for 1 row of 2 columns, not 3.
    EXPECT_EQ(s.values.size(), static_cast<std::size_t>(s.rows()) * static_cast<std::size_t>(s.columns));
    EXPECT_EQ(s.problem, c.problem);
    EXPECT_EQ(s.title, c.title);
  }
}

TEST(ScanLogFile, RecognisedByItsScanAndLabelLinesWhateverTheName) {
  const struct {
    const char* text;
    bool recognised;
  } cases[] = {
      {"#F a\n#S 1  ascan\n#N 2\n#L a  b\n1 2\n", true},
      {"#S 12 timescan\n#L a  b\n1 2\n", true},
      {"# S 1 ascan\n# L a b\n1 2\n", false},    // comments of a column file
      {"#S one\n#L a  b\n1 2\n", false},         // no scan number
      {"#S 1 ascan\n1 2\n", false},              // no #L
      {"# XDI/1.0\n# Column.1: energy eV\n1 2\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scanlog_recognises(c.text), c.recognised) << c.text;
    // The name is the same for every text, so only the content can decide, and read_source() must
    // agree with scanlog_recognises().
    EXPECT_EQ(read_source({"x.dat", c.text}).format == "scan log", c.recognised) << c.text;
  }
}

TEST(ScanLogFile, ListingNamesEveryScanAndItsLabels) {
  const ScanSource src = read_source({"pt_scans.txt", file_text(kData / "scanlog" / "pt_scans.txt")});
  const nlohmann::json list = nlohmann::json::parse(scanlog_listing_json(src));
  // Indexing a const json array past its end is undefined, so the size is asserted before the
  // entries are read.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1]["scan"], 2);
  EXPECT_EQ(list[1]["command"], "ascan  en 11364.5 12314.5 417 1");
  EXPECT_EQ(list[1]["points"], 418);
  EXPECT_EQ(list[1]["labels"], (std::vector<std::string>{"Energy", "Seconds", "Counter 27", "I0"}));
  EXPECT_EQ(list[2]["points"], 0);
  const std::string text = scanlog_listing_text(src);
  // The text numbers columns from one, while at() counts from zero: "3 Counter 27" is at(r, 2).
  EXPECT_THAT(text, testing::HasSubstr("scan 4: 418 points, ascan  en 11364 12314 417 1\n"
                                       "  columns: 1 Energy, 2 Seconds, 3 Counter 27, 4 I0\n"));
}

}  // namespace
}  // namespace chiextract::beamline
