// The everyday mistakes of a new user, one row each: a small fixture made
// from the bundled spectra and raw files, the command, its exit status, the
// words its output must hold, and the files that must and must not be there
// afterwards. A result that may be wrong must be said out loud; a refusal
// must leave no table behind.
//
// A row is a few lines: the fixture is a list of steps (write a PARFILE,
// copy a bundled file, edit a spectrum's points), the command a program and
// its arguments, run in a scratch folder with standard input from /dev/null.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace e2e {
namespace {

// The programs a row can run; a companion that is not built skips its rows.
struct Tool {
  const char* name;
  const char* path;  // empty when the program is not built
};

#ifndef CHIEXTRACT_PREP_BIN
#define CHIEXTRACT_PREP_BIN ""
#endif
#ifndef CHIEXTRACT_BATCH_BIN
#define CHIEXTRACT_BATCH_BIN ""
#endif
#ifndef CHIEXTRACT_EXPORT_BIN
#define CHIEXTRACT_EXPORT_BIN ""
#endif
#ifndef CHIEXTRACT_PLOT_BIN
#define CHIEXTRACT_PLOT_BIN ""
#endif

const Tool kCore{"chiextract", CHIEXTRACT_BIN};
const Tool kNorm{"chiextract_norm", CHIEXTRACT_NORM_BIN};
const Tool kPrep{"chiextract-prep", CHIEXTRACT_PREP_BIN};
const Tool kBatch{"chiextract-batch", CHIEXTRACT_BATCH_BIN};
const Tool kExport{"chiextract-export", CHIEXTRACT_EXPORT_BIN};
const Tool kPlot{"chiextract-plot", CHIEXTRACT_PLOT_BIN};

const fs::path kRawDir{RAW_DATA_DIR};
const char* const kNoTables[] = {"FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT"};

// --- fixture steps -----------------------------------------------------------------

using Step = std::function<void(const Scratch&)>;

// A file of the given text.
Step text_file(std::string name, std::string text) {
  return [=](const Scratch& dir) { dir.write(name, text); };
}

Step parfile(std::string text) { return text_file("PARFILE", std::move(text)); }

// A bundled file copied in, under its own name or `as`.
Step copy_of(fs::path from, std::string as = {}) {
  return [=](const Scratch& dir) { dir.copy_in(from, as); };
}

// A raw beamline file of the project's copies.
Step raw_file(std::string name) { return copy_of(kRawDir / name); }

// A spectrum file made from a bundled one with each point (x, mu) changed.
Step points_of(fs::path from, std::string as,
               std::function<void(std::vector<std::pair<double, double>>&)> edit) {
  return [=](const Scratch& dir) {
    Points p = read_points(from);
    edit(p.xy);
    dir.write(as, write_points(p));
  };
}

// A text file made from a bundled one with one line (from 1) replaced.
Step line_replaced(fs::path from, std::string as, std::size_t line, std::string by) {
  return [=](const Scratch& dir) {
    std::vector<std::string> lines = split_lines(read_file(from));
    lines.at(line - 1) = by;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    dir.write(as, text);
  };
}

// --- the table ---------------------------------------------------------------------

struct Mistake {
  std::string name;
  std::vector<Step> given;
  Tool tool;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> said;      // words standard output and error together hold
  std::vector<std::string> made;      // files (relative to the folder) that must exist
  std::vector<std::string> not_made;  // files that must not exist
  std::vector<std::string> not_said = {};  // words no output may hold
};

std::vector<std::string> tables() { return {std::begin(kNoTables), std::end(kNoTables)}; }
std::vector<std::string> with_tables(std::vector<std::string> more = {}) {
  std::vector<std::string> t = tables();
  t.insert(t.end(), more.begin(), more.end());
  return t;
}

const fs::path kFeoData = kFeo;  // FeO, -211 to 961 eV, 412 points
const std::string kFeoPar = "'feo.dat' 30 850 50 800 0.5 2 0\n";

void to_kev(std::vector<std::pair<double, double>>& xy) {
  for (auto& p : xy) p.first /= 1000.0;
}
void to_absolute(std::vector<std::pair<double, double>>& xy) {
  for (auto& p : xy) p.first += 7112.0;
}

std::vector<Mistake> mistakes() {
  return {
      // --- analysis range beyond the data -----------------------------------------
      {"keV spectrum run with an eV PARFILE",
       {parfile(kFeoPar), points_of(kFeoData, "feo.dat", to_kev)}, kCore, {}, 1,
       {"X1=30 to X2=850 (eV above the edge) holds 0 of its 412 points",
        "the data end at 0.961", "energies in keV"},
       {"HISTORY.DAT"}, tables()},
      {"absolute energies run with a PARFILE above the edge",
       {parfile(kFeoPar), points_of(kFeoData, "feo.dat", to_absolute)}, kCore, {}, 1,
       {"holds 0 of its 412 points", "absolute energies"}, {}, tables()},
      {"typo X2 = 8500 for data ending at 961 eV",
       {parfile("'feo.dat' 30 8500 50 800 0.5 2 0.3\n"), copy_of(kFeoData)}, kCore, {}, 0,
       {"analysis points", "lie beyond the data, which end at 961.1638 eV"},
       with_tables(), {}},
      {"spectrum ending a little inside the range still runs to the end",
       {parfile("'feo.dat' 30 1000 50 800 0.5 2 0.3\n"), copy_of(kFeoData)}, kNorm, {}, 0,
       {"4 of the 214 analysis points (k = 15.9375 to 16.125 1/A) lie beyond the data"},
       with_tables(), {}},
      {"k limits on an energy spectrum",
       {parfile("'feo.dat' 2.5 14 3 13.5 0.5 2 0.3\n"), copy_of(kFeoData)}, kCore, {}, 0,
       {"abscissae reach 961.1638", "look like energies in eV"}, with_tables(), {}},

      // --- a value lost in the spectrum file ----------------------------------------
      {"a record holding one number in mid-spectrum",
       {parfile("'feo.dat' 30 850 50 800 0.5 2 0.3\n"),
        line_replaced(kFeoData, "feo.dat", 300, "  500.0")},
       kCore, {}, 0, {"line 300 holds one number; its pair continues on line 301"},
       with_tables(), {}},

      {"PARFILE names the raw beamline file instead of a prepared spectrum",
       {parfile("'feo_rt1.xdi' 30 850 50 800 0.5 2 0\n"), raw_file("feo_rt1.xdi")}, kCore, {}, 1,
       {"Error reading file feo_rt1.xdi", "raw beamline file", "chiextract-prep"},
       {"HISTORY.DAT"}, tables()},

      // --- PARFILE ------------------------------------------------------------------
      {"a decimal comma in PARFILE",
       {parfile("'feo.dat' 30 850 50 800 0,5 2 0\n"), copy_of(kFeoData)}, kCore, {}, 0,
       {"more than the eight values read: '0' on line 1", "decimal comma",
        "FLAT=0 KPOWER=5 S=2"},
       with_tables(), {}},
      {"a file name cut at 16 characters names no file",
       {parfile("'feo_powder_rt_2019.dat' 30 850 50 800 0.5 2 0.3\n"),
        copy_of(kFeoData, "feo_powder_rt_2019.dat")},
       kCore, {}, 1,
       {"Error opening file feo_powder_rt_2", "'feo_powder_rt_2019.dat' (22 characters)",
        "first 16 are kept"},
       {"HISTORY.DAT"}, tables()},

      // --- the command line -----------------------------------------------------------
      {"--help in a folder holding a PARFILE",
       {parfile(kFeoPar), copy_of(kFeoData)}, kCore, {"--help"}, 0,
       {"Usage: chiextract [SPECTRUM-FILE]", "--version"}, {}, with_tables({"HISTORY.DAT"})},
      {"--version of chiextract_norm", {parfile(kFeoPar), copy_of(kFeoData)}, kNorm,
       {"--version"}, 0, {"chiextract_norm 1.0.0"}, {}, with_tables({"HISTORY.DAT"})},
      {"an unknown option", {parfile(kFeoPar), copy_of(kFeoData)}, kCore, {"-v"}, 1,
       {"unknown option '-v'", "never begins with '-'"}, {}, with_tables({"HISTORY.DAT"})},
      {"an argument while PARFILE names the spectrum",
       {parfile("'feo.dat' 30 850 50 800 0.5 2 0.3\n"), copy_of(kFeoData),
        copy_of(kFeoData, "other.dat")},
       kCore, {"other.dat"}, 0,
       {"the argument 'other.dat' is ignored: PARFILE names the spectrum file feo.dat"},
       with_tables(), {}},

      // --- poor reductions ------------------------------------------------------------
      {"a fixed S far too large leaves the low-R level high",
       {parfile("'feo.dat' 30 850 50 800 0.5 2 3\n"), copy_of(kFeoData)}, kCore, {}, 0,
       {"Note: the low-R level stays high: HR-HN=12.11896 is 3.20 x HM=3.7836843"},
       with_tables(), {}},
      {"the search on FeO ends without a note",
       {parfile(kFeoPar), copy_of(kFeoData)}, kCore, {}, 0, {}, with_tables(), {},
       {"Warning", "Note"}},

      // --- the batch ------------------------------------------------------------------
      {"one PARFILE for spectra that end inside its range",
       {text_file("shared.par", "'x.dat' 30 1100 50 800 0.5 2 0.3\n"), copy_of(kFeoData)},
       kBatch, {"--quiet", "--no-report", "--no-figures", "shared.par", "feo.dat"}, 0,
       {}, {"batch/summary.csv", "batch/feo/FT.DAT"}, {}},
  };
}

// Extra checks of a row beyond its words and files.
void check_extra(const Mistake& m, const Scratch& dir) {
  if (m.name == "one PARFILE for spectra that end inside its range") {
    const std::string summary = dir.read("batch/summary.csv");
    EXPECT_TRUE(contains(summary, "beyond_data")) << summary;
    EXPECT_TRUE(contains(summary, "lie beyond the data")) << summary;
    EXPECT_FALSE(contains(dir.read("batch/feo/HISTORY.DAT"), "Warning"));
  }
  if (m.tool.name == kCore.name || m.tool.name == kNorm.name)
    if (dir.exists("HISTORY.DAT")) {
      const std::string log = dir.read("HISTORY.DAT");
      EXPECT_FALSE(contains(log, "Warning") || contains(log, "Note")) << log;
    }
}

TEST(UserMistakes, EachIsSaidOutLoudAndLeavesTheRightFiles) {
  for (const Mistake& m : mistakes()) {
    SCOPED_TRACE(m.name);
    if (std::string(m.tool.path).empty()) continue;  // the companion is not built
    Scratch dir;
    for (const Step& step : m.given) step(dir);
    const RunResult r = run(dir, Program{m.tool.name, m.tool.path}, m.args);
    const std::string said = r.out + r.err;
    EXPECT_EQ(r.status, m.status) << said;
    for (const std::string& w : m.said) EXPECT_TRUE(contains(said, w)) << "missing: " << w << "\n" << said;
    for (const std::string& w : m.not_said) EXPECT_FALSE(contains(said, w)) << "said: " << w << "\n" << said;
    for (const std::string& f : m.made) EXPECT_TRUE(dir.exists(f)) << "not made: " << f;
    for (const std::string& f : m.not_made) EXPECT_FALSE(dir.exists(f)) << "made: " << f;
    check_extra(m, dir);
  }
}

}  // namespace
}  // namespace e2e
