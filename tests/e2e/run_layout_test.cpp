// The shape of complete runs: the order of the console lines, the log as the
// console's copy, the search lines and their measures lines, and the table
// sizes, on the bundled example (a search) and on a fixed run.
#include "e2e_support.hpp"

namespace e2e {
namespace {

constexpr std::size_t kEchoLength = 112;
constexpr std::size_t kSearchLength = 48;    // with its leading blank
constexpr std::size_t kMeasuresLength = 67;  // with its leading blank
const std::string kStopLine = "Stop - Program terminated.";

// A value in a fixed field; nullopt for asterisks (too large for the field).
std::optional<double> fixed_value(const std::string& field) {
  if (field.empty() || field.find('*') != std::string::npos) return std::nullopt;
  return std::strtod(field.c_str(), nullptr);
}

// The title line as the console shows it: the first 32 characters of the
// title, padded with blanks.
std::string console_title(const std::string& title) {
  std::string t = title.substr(0, 32);
  t.resize(32, ' ');
  return t;
}

// Checks that the log holds exactly the console's lines between the page
// eject and the title, with the leading blank the console drops.
void expect_log_mirrors_console(const std::vector<std::string>& console,
                                const std::string& history) {
  ASSERT_GE(console.size(), 5u);
  std::string expected = console[1] + "\n\n";
  for (std::size_t i = 3; i + 2 < console.size(); ++i)
    expected += (console[i].empty() ? "" : " " + console[i]) + "\n";
  EXPECT_TRUE(same_text("HISTORY.DAT", expected, history));
}

struct TableShape {
  const char* name;
  std::size_t header_length;
  std::size_t values_per_row;
};

const TableShape kShapes[] = {
    {"FT.DAT", 178, 4}, {"CHI.DAT", 178, 2}, {"CHIKN.DAT", 178, 2}, {"BGR.DAT", 172, 2}};

TEST(BundledExample, SearchLogsEveryPassAndTablesFollowTheLastFit) {
  const fs::path example = kExamplesDir / "feo";
  const std::string title = "FeO powder RT transmission";
  for (const Program& prog : kPrograms) {
    SCOPED_TRACE(prog.name);
    Scratch dir;
    dir.copy_in(example / "PARFILE");
    dir.copy_in(example / "feo.dat");
    const RunResult r = run(dir, prog);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");

    const auto console = split_lines(r.out);
    ASSERT_GE(console.size(), 7u) << r.out;
    EXPECT_EQ(console[0], "\f");
    EXPECT_EQ(console[1].size(), kEchoLength);
    EXPECT_EQ(console[1].rfind("FNAME=feo.dat ", 0), 0u) << console[1];
    EXPECT_EQ(console[2], "");
    EXPECT_EQ(console[console.size() - 2], console_title(title));
    EXPECT_EQ(console.back(), kStopLine);

    // Between the echo and the title: passes, each a search line optionally
    // followed by its measures line and an empty line.
    std::vector<std::string> search;
    std::vector<bool> measured;
    for (std::size_t i = 3; i + 2 < console.size(); ++i) {
      const std::string& line = console[i];
      if (line.rfind("L=", 0) == 0) {
        EXPECT_EQ(line.size(), kSearchLength - 1) << line;
        search.push_back(line);
        measured.push_back(false);
      } else if (line.rfind("HR=", 0) == 0) {
        EXPECT_EQ(line.size(), kMeasuresLength - 1) << line;
        ASSERT_FALSE(search.empty()) << "measures line before any search line";
        EXPECT_EQ(console[i - 1].rfind("L=", 0), 0u)
            << "measures line at console line " << i + 1 << " does not follow a search line";
        measured.back() = true;
        ASSERT_LT(i + 3, console.size());
        EXPECT_EQ(console[i + 1], "") << "no empty line after the measures line " << i + 1;
        ++i;
      } else {
        ADD_FAILURE() << "unexpected console line " << i + 1 << ": \"" << line << "\"";
      }
    }
    ASSERT_FALSE(search.empty());
    EXPECT_EQ(search[0].rfind("L= 1  J=1  S=.000001", 0), 0u) << search[0];

    int last_j = 1;
    for (std::size_t p = 0; p < search.size(); ++p) {
      const std::string& line = search[p];
      SCOPED_TRACE(line);
      // One search line per fit, numbered from 1 (two asterisks from L = 100).
      const int pass = static_cast<int>(p) + 1;
      const std::string l_field =
          pass < 100 ? (pass < 10 ? " " : "") + std::to_string(pass) : "**";
      EXPECT_EQ(field_after(line, "L=", 2), l_field);
      const int j = std::atoi(field_after(line, "J=", 1).c_str());
      EXPECT_GE(j, last_j) << "the decade never goes back";
      EXPECT_LE(j, 6);
      last_j = j;
      // A background rougher than the limit is never transformed; one at or
      // below it always is. Decide only where the printed figures settle it.
      const auto b = fixed_value(field_after(line, "B=", 7));
      const auto dlim = fixed_value(field_after(line, "0.02*D=", 7));
      if (dlim && (!b || *b > *dlim)) {
        EXPECT_FALSE(measured[p]) << "a rough background went through the transform";
      }
      if (dlim && b && *b < *dlim) {
        EXPECT_TRUE(measured[p]) << "a smooth background was not transformed";
      }
    }
    EXPECT_TRUE(measured.back()) << "the last pass of a search has a complete evaluation";

    expect_log_mirrors_console(console, dir.read("HISTORY.DAT"));

    // Table sizes and headers.
    std::vector<Table> tables;
    for (const auto& shape : kShapes) tables.push_back(read_table(dir.file(shape.name)));
    const std::size_t nr = tables[3].rows.size();
    EXPECT_GE(nr, 3u);
    for (std::size_t t = 0; t < tables.size(); ++t) {
      SCOPED_TRACE(kShapes[t].name);
      EXPECT_EQ(tables[t].header.size(), kShapes[t].header_length);
      EXPECT_EQ(tables[t].header.substr(0, 128), title + std::string(128 - title.size(), ' '));
      EXPECT_EQ(tables[t].rows.size(), t == 0 ? 325u : nr);
      for (std::size_t i = 0; i < tables[t].rows.size(); ++i) {
        EXPECT_EQ(tables[t].rows[i].size(), kShapes[t].values_per_row) << "row " << i + 1;
        EXPECT_EQ(tables[t].row_text[i].size(), 16 * kShapes[t].values_per_row)
            << "row " << i + 1;
      }
    }

    // BGR.DAT shows the S of the last fit: 5 decimals there, 6 in the search
    // line, so the two agree to half a unit of the fifth decimal.
    const auto s_search = fixed_value(field_after(search.back(), "S=", 7));
    const auto s_table = fixed_value(field_after(tables[3].header, "S=", 7));
    ASSERT_TRUE(s_search && s_table) << search.back() << "\n" << tables[3].header;
    EXPECT_NEAR(*s_table, *s_search, 5e-6 + 1e-9);
  }
}

TEST(FixedRun, OneMeasuresLineAndTheNormTableIsChiOverBackground) {
  const std::string title = "FeO powder RT transmission";
  Table chi[2], bgr[2];
  for (int p = 0; p < 2; ++p) {
    const Program& prog = kPrograms[p];
    SCOPED_TRACE(prog.name);
    Scratch dir;
    dir.write("PARFILE", kFeoFixedParfile);
    dir.copy_in(kFeo);
    const RunResult r = run(dir, prog);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");

    const auto log = split_lines(dir.read("HISTORY.DAT"));
    ASSERT_EQ(log.size(), 4u) << dir.read("HISTORY.DAT");
    EXPECT_EQ(log[0].size(), kEchoLength);
    EXPECT_EQ(log[0].rfind("FNAME=feo.dat ", 0), 0u);
    EXPECT_EQ(log[1], "");
    EXPECT_EQ(log[2].size(), kMeasuresLength);
    EXPECT_EQ(log[2].rfind(" HR=", 0), 0u) << log[2];
    EXPECT_EQ(log[3], "");
    EXPECT_EQ(r.out, "\f\n" + log[0] + "\n\n" + log[2].substr(1) + "\n\n" +
                         console_title(title) + "\n" + kStopLine + "\n");
    EXPECT_EQ(count_of(r.out, "L="), 0) << "a fixed run writes no search line";

    chi[p] = read_table(dir.file("CHI.DAT"));
    bgr[p] = read_table(dir.file("BGR.DAT"));
  }

  // The fit does not depend on the chi formula: same background in both.
  EXPECT_EQ(bgr[0].header, bgr[1].header);
  EXPECT_EQ(bgr[0].row_text, bgr[1].row_text);
  ASSERT_EQ(chi[0].rows.size(), bgr[0].rows.size());
  ASSERT_EQ(chi[1].rows.size(), bgr[0].rows.size());
  ASSERT_GE(chi[0].rows.size(), 3u);
  // chi_norm = (mu - bg) / bg = chi / bg. Both chi tables are 32-bit values
  // printed to 7 digits and the background is printed to 7 digits, so the
  // quotient of the printed figures agrees to a few parts in 1e7; 1e-5
  // relative leaves room and still catches a wrong formula or a shifted row.
  for (std::size_t i = 0; i < chi[0].rows.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "CHI.DAT row " << i + 1);
    ASSERT_EQ(chi[0].rows[i].size(), 2u);
    ASSERT_EQ(chi[1].rows[i].size(), 2u);
    EXPECT_EQ(chi[1].rows[i][0], chi[0].rows[i][0]) << "same k";
    EXPECT_EQ(bgr[0].rows[i][0], chi[0].rows[i][0]) << "same k";
    const double expected = chi[0].rows[i][1] / bgr[0].rows[i][1];
    EXPECT_NEAR(chi[1].rows[i][1], expected, 1e-5 * std::fabs(expected) + 1e-30);
  }
}

}  // namespace
}  // namespace e2e
