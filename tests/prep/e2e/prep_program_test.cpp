// chiextract-prep as a program: every raw beamline file becomes a spectrum,
// a PARFILE and the provenance, on which chiextract and chiextract_norm run
// to the end; refusals write nothing; an existing PARFILE is kept.
#include <sstream>

#include "e2e_support.hpp"

namespace e2e {
namespace {

// Shared by the tests below, which pass it to run() with a Scratch folder and judge the program by
// exit status, the two output streams and the files left behind.
const Program kPrep{"chiextract-prep", CHIEXTRACT_PREP_BIN};
// The fs::path around the macro is what gives the / operator a path to join to; two bare string
// literals could not be joined this way.
const fs::path kRawDir = fs::path(PREP_DATA_DIR) / "raw";

// One real file and what its preparation must give. The fields are filled by position in
// kRawCases, so a new field belongs at the end with a default, as warned has, or each row must be
// changed.
struct RawCase {
  const char* file;
  std::vector<std::string> options;
  // Not simply the stem of the input: cu_romanglass.xdi gives cu_romanglas, and an input that
  // itself ends in .dat gives a name ending in _prep, such as NSLS8ID_prep.
  const char* name;      // NAME of NAME.dat
  const char* e0_line;   // the start of the E0 line printed
  // A value of 0 or less, as the -1 of the quick scan, skips the exact count; the limit of 1000
  // points still applies to that file.
  int written;           // points of NAME.dat
  // The default lets a row leave the warning out. Empty is a strict demand, that standard error be
  // empty, while a text need only occur somewhere in it.
  const char* warned = "";  // what standard error holds, "": nothing
};

// The command of the README for each kind of file.
const RawCase kRawCases[] = {
    {"feo_rt1.xdi", {}, "feo_rt1", "E0 = 7122.93 eV, found", 412},
    {"ni_metal_rt.xdi", {}, "ni_metal_rt", "E0 = 8331.50 eV, found", 418},
    {"pt_metal_rt.xdi", {"--trans", "i0", "itrans"}, "pt_metal_rt", "E0 = 11562.00 eV, found", 418},
    {"cu_romanglass.xdi", {"--mu", "mufluor"}, "cu_romanglas", "E0 = 8983.35 eV, found", 473},
    {"cu_10k.xmu", {"--mu", "2"}, "cu_10k", "E0 = 8977.58 eV, found", 612},
    {"NSLS8ID_2019.dat", {"--fluo", "iff", "i0"}, "NSLS8ID_prep", "E0 = 11860.40 eV, found", 647,
     "the normalised mu rises from 0.81 to 2.59 across the analysis range"},
    {"APS10BM_2019.dat", {"--trans", "Io", "It"}, "APS10BM_prep", "E0 = 6556.98 eV, found", -1},
};

// Takes the options by value, so the table's own vector stays unchanged, and puts the file after
// them as the last argument.
std::vector<std::string> with_file(std::vector<std::string> args, const std::string& file) {
  args.push_back(file);
  return args;
}

// NAME.nor of a real file: its E0 is the summary's, its rows have the
// seven columns, and its normalisation is sound: the normalised mu about 0
// well below the edge, the flattened mu about 1 well above it.
void expect_xanes_normalised(const std::string& nor, const std::string& summary) {
  // Cuts the number out of the first "E0 = " of the summary: "E0 = 7122.93 eV, found" gives
  // "7122.93". A failed ASSERT here leaves only this helper, and the calling test goes on.
  const std::size_t at = summary.find("E0 = ");
  ASSERT_NE(at, std::string::npos);
  const std::string e0 = summary.substr(at + 5, summary.find(" eV", at) - at - 5);
  // Compared as text, not as a number, so the header and the summary must print E0 with the same
  // digits.
  EXPECT_TRUE(contains(nor, "\n# E0: " + e0 + " eV  edge step: ")) << nor.substr(0, 600);
  // This order fixes the indices used below: v[0] is the energy, v[4] is norm and v[5] is flat.
  EXPECT_TRUE(contains(nor, "\n# energy mu pre_edge post_edge norm flat dflat\n"));
  const double edge = std::stod(e0);
  double below = 0, above = 0;
  int n_below = 0, n_above = 0, rows = 0;
  for (const std::string& line : split_lines(nor)) {
    if (line.starts_with("#")) continue;
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 7u) << line;
    ++rows;
    // The two averages leave out the edge region, where mu is neither 0 nor 1. For E0 = 7122.93 eV
    // they take rows below 7072.93 eV, and rows between 7222.93 and 7522.93 eV.
    if (v[0] < edge - 50) below += v[4], ++n_below;
    if (v[0] > edge + 100 && v[0] < edge + 400) above += v[5], ++n_above;
  }
  EXPECT_GT(rows, 100);
  // Both counts are divisors below, so an empty window has to stop the helper here. A scan that
  // ends within 100 eV above its edge, like the cut XANES file further down, therefore cannot be
  // checked with it.
  ASSERT_GT(n_below, 0);
  ASSERT_GT(n_above, 0);
  EXPECT_NEAR(below / n_below, 0.0, 0.05);
  EXPECT_NEAR(above / n_above, 1.0, 0.05);
}

// Each file gets its own Scratch, so the exact listing sees the output of one preparation only.
// The order matters: preparation first, then the checks on its files, then the extraction
// programs, which work in the same folder.
TEST(PrepProgram, EveryRawFileThenChiextractRunsToTheEnd) {
  for (const RawCase& c : kRawCases) {
    SCOPED_TRACE(c.file);
    Scratch dir;
    dir.copy_in(kRawDir / c.file);
    const RunResult r = run(dir, kPrep, with_file(c.options, c.file));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string name = c.name;
    // An exact set, so a stray extra file fails as surely as a lacking one. It has to be taken
    // before the extraction programs run, since they add their tables to this folder.
    EXPECT_EQ(dir.listing(), (std::set<std::string>{c.file, "PARFILE", name + ".dat",
                                                    name + ".prep.json", name + ".nor"}));
    expect_xanes_normalised(dir.read(name + ".nor"), r.out);
    EXPECT_TRUE(contains(r.out, c.e0_line)) << r.out;
    EXPECT_TRUE(contains(r.out, "PARFILE: '" + name + ".dat' 30 ")) << r.out;
    EXPECT_TRUE(contains(r.out, "Edge step ")) << r.out;
    EXPECT_TRUE(contains(r.out, " read, ")) << r.out;
    // Tests the first character, because comparing the pointer with "" would compare addresses and
    // not the text.
    if (*c.warned == '\0') {
      EXPECT_EQ(r.err, "") << "no warning for these files";
    } else {
      EXPECT_TRUE(contains(r.err, c.warned)) << r.err;
    }

    const Points p = read_points(dir.file(name + ".dat"));
    if (c.written > 0) {
      EXPECT_EQ(static_cast<int>(p.xy.size()), c.written);
    }
    ASSERT_LE(p.xy.size(), 1000u);
    // Strictly increasing, so two points of equal energy fail as well. ASSERT stops at the first
    // bad pair instead of reporting each one after it.
    for (std::size_t i = 1; i < p.xy.size(); ++i) ASSERT_LT(p.xy[i - 1].first, p.xy[i].first) << i;
    // The first column is energy relative to E0, so the spectrum must begin more than 50 eV below
    // the edge and reach more than 300 eV above it.
    EXPECT_LT(p.xy.front().first, -50.0);
    EXPECT_GT(p.xy.back().first, 300.0);

    // The record is searched as text, so the spacing and the indent of four before the first
    // parfile line are part of what is checked; another JSON layout would fail here.
    const std::string json = dir.read(name + ".prep.json");
    for (const char* key : {"\"source\": \"", "\"sha256\": \"", "\"columns\": [", "\"formula\": \"",
                            "\"e0\": ", "\"e0_found\": ", "\"e0_stated\": ", "\"edge_step\": ",
                            "\"normalized\": true", "\"points_read\": ", "\"points_merged\": ",
                            "\"points_written\": ", "\"binned\": ", "\"parfile\": [\n    \"", "\"version\": \""})
      EXPECT_TRUE(contains(json, key)) << key << "\n" << json;
    EXPECT_TRUE(contains(json, std::string("\"source\": \"") + c.file + "\""));

    // The programs get no arguments: they run on the PARFILE and spectrum just written to dir. The
    // closing message is required besides status 0, as proof that the run reached its end.
    for (const Program& prog : kPrograms) {
      SCOPED_TRACE(prog.name);
      const RunResult x = run(dir, prog);
      EXPECT_EQ(x.status, 0) << x.out;
      EXPECT_TRUE(contains(x.out, "Stop - Program terminated.")) << x.out;
      for (const char* t : kTables) EXPECT_TRUE(dir.exists(t)) << t;
    }
  }
}

// With 3464 points read and 2 merged, the scan is still far above the 1000 points allowed, so it
// has to be binned. The lower bound of 500 catches bins so coarse that they would throw away
// resolution.
TEST(PrepProgram, TheQuickScanIsBinnedWithinTheProgramsCapacity) {
  Scratch dir;
  dir.copy_in(kRawDir / "APS10BM_2019.dat");
  const RunResult r = run(dir, kPrep, {"--trans", "Io", "It", "APS10BM_2019.dat"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "3464 read, 2 merged")) << r.out;
  EXPECT_TRUE(contains(r.out, "averaged into bins")) << r.out;
  const std::string json = dir.read("APS10BM_prep.prep.json");
  EXPECT_TRUE(contains(json, "\"points_read\": 3464"));
  EXPECT_TRUE(contains(json, "\"points_merged\": 2"));
  EXPECT_TRUE(contains(json, "\"binned\": true"));
  const Points p = read_points(dir.file("APS10BM_prep.dat"));
  EXPECT_GT(p.xy.size(), 500u);
  EXPECT_LE(p.xy.size(), 1000u);
}

TEST(PrepProgram, ARefusalWritesNothing) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> args;
    const char* message;
  };
  // The first case has readable data but no statement of how mu is formed, so the message must
  // list the columns to choose from. The last asks for column 7 of a file that has three.
  const Case cases[] = {
      {"no mu columns named", "# energy a b\n1 2 3\n4 5 6\n", {}, "the columns are: 1 energy, 2 a, 3 b"},
      {"no data", "# just a header\n", {}, "no data rows"},
      {"no such column", "# energy a b\n1 2 3\n4 5 6\n", {"--mu", "7"}, "there is no column 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    dir.write("scan.txt", c.text);
    const RunResult r = run(dir, kPrep, with_file(c.args, "scan.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_TRUE(contains(r.out, "scan.txt")) << r.out;
    // One newline means one line of output: a second message, or a usage text after the first,
    // would fail.
    EXPECT_EQ(count_of(r.out, "\n"), 1) << "one message: " << r.out;
    EXPECT_EQ(dir.listing(), std::set<std::string>{"scan.txt"});
  }
}

TEST(PrepProgram, AMissingFileAndBadOptionsAreRefused) {
  Scratch dir;
  RunResult r = run(dir, kPrep, {"nothing.xdi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error opening file nothing.xdi")) << r.out;
  // --mu and --trans are two different ways to say how mu is formed, and they are given together
  // here.
  r = run(dir, kPrep, {"--mu", "2", "--trans", "2", "3", "x.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error")) << r.out;
  r = run(dir, kPrep, {});
  EXPECT_EQ(r.status, 1);
  // Checked once after all three runs, so a file left by any of them is caught.
  EXPECT_TRUE(dir.listing().empty());
}

TEST(PrepProgram, AnExistingParfileIsKeptUnlessForced) {
  Scratch dir;
  dir.copy_in(kRawDir / "feo_rt1.xdi");
  // Its file name and values differ from what the program would write for feo_rt1.xdi, so an
  // overwritten PARFILE cannot pass for the kept one.
  dir.write("PARFILE", "'mine.dat' 30 800 50 750 0.5 2 0\n");
  RunResult r = run(dir, kPrep, {"feo_rt1.xdi"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("PARFILE"), "'mine.dat' 30 800 50 750 0.5 2 0\n");
  EXPECT_TRUE(contains(dir.read("PARFILE.new"), "'feo_rt1.dat' 30 "));
  EXPECT_TRUE(contains(r.out, "PARFILE exists and is kept")) << r.out;
  EXPECT_TRUE(contains(r.out, "PARFILE.new")) << r.out;

  // Runs in the same folder on purpose: the hand-written PARFILE is still there, and only --force
  // differs from the first run.
  r = run(dir, kPrep, {"--force", "feo_rt1.xdi"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(dir.read("PARFILE"), "'feo_rt1.dat' 30 "));
  EXPECT_FALSE(contains(r.out, "is kept")) << r.out;
}

// Every override has its own value, so the PARFILE line shows where each one lands: range 30 800,
// window 50 750, flat 0.25, kpower 3, s 0.3. The nested folder out/sub does not exist beforehand
// and must be created.
TEST(PrepProgram, NameDirAndOverrides) {
  Scratch dir;
  dir.copy_in(kRawDir / "feo_rt1.xdi");
  const RunResult r = run(dir, kPrep,
                          {"--name", "fe", "--dir", "out/sub", "--range", "30", "800", "--window", "50",
                           "750", "--flat", "0.25", "--kpower", "3", "--s", "0.3", "feo_rt1.xdi"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.listing(), (std::set<std::string>{"feo_rt1.xdi", "out"}));
  EXPECT_EQ(read_file(dir.file("out/sub/PARFILE")), "'fe.dat' 30 800 50 750 0.25 3 0.3\n");
  EXPECT_TRUE(fs::exists(dir.file("out/sub/fe.dat")));
  EXPECT_TRUE(fs::exists(dir.file("out/sub/fe.prep.json")));
}

// --pre and --post: the ranges given are the ones fitted, recorded and said;
// a range out of order, outside the scan, on the wrong side of E0 or
// holding no point is refused naming the option and its values, and
// nothing is written. The FeO scan runs from E0 - 211.16 to E0 + 961.17 eV.
TEST(PrepProgram, PreAndPostEdgeRangesAreTakenOrRefused) {
  Scratch dir;
  dir.copy_in(kRawDir / "feo_rt1.xdi");
  RunResult r = run(dir, kPrep, {"--pre", "-150", "-40", "--post", "150", "600", "--dir", "given", "feo_rt1.xdi"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Pre-edge and post-edge ranges: the pre-edge as --pre gives and the post-edge as "
                              "--post gives, relative to E0")) << r.out;
  const std::string nor = read_file(dir.file("given/feo_rt1.nor"));
  // The header prints the limits with one decimal, so -150 given on the command line is looked for
  // as -150.0.
  EXPECT_TRUE(contains(nor, "pre-edge line over E - E0 = -150.0 to -40.0")) << nor.substr(0, 800);
  EXPECT_TRUE(contains(nor, "post-edge curve over E - E0 = 150.0 to 600.0")) << nor.substr(0, 800);
  const std::string record = read_file(dir.file("given/feo_rt1.prep.json"));
  EXPECT_TRUE(contains(record, "\"pre\": [\n      -150.0,\n      -40.0\n    ]")) << record;
  EXPECT_TRUE(contains(record, "\"post\": [\n      150.0,\n      600.0\n    ]")) << record;
  // The normalisation follows the ranges: the spectrum differs from the rule's.
  r = run(dir, kPrep, {"--dir", "rule", "feo_rt1.xdi"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Without this, ranges that were recorded but not used in the fit would go unnoticed. Both runs
  // read the same file and differ only in --pre and --post.
  EXPECT_NE(read_file(dir.file("given/feo_rt1.dat")), read_file(dir.file("rule/feo_rt1.dat")));

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Limits are in eV relative to E0. With a scan from -211.16 to 961.17, 9000 and -500 lie
  // outside; -10 to 5 and -20 to 100 cross E0; 900.1 to 900.2 is in order and inside the scan but
  // falls between two points.
  const Case cases[] = {
      {{"--pre", "-30", "-40"}, "Error: --pre -30 -40: the range is empty"},
      {{"--post", "600", "600"}, "Error: --post 600 600: the range is empty"},
      {{"--post", "150", "9000"}, "Error: --post 150 9000: the range reaches outside the scan of feo_rt1.xdi, "
                                  "which runs from E0 - 211.16 to E0 + 961.17 eV"},
      {{"--pre", "-500", "-30"}, "Error: --pre -500 -30: the range reaches outside the scan"},
      {{"--pre", "-10", "5"}, "the pre-edge range must lie below E0"},
      {{"--post", "-20", "100"}, "the post-edge range must lie above E0"},
      {{"--post", "900.1", "900.2"}, "Error: --post 900.1 900.2: the range holds no point of the scan of feo_rt1.xdi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    // The extra --dir gives each refusal a folder of its own to leave untouched, as the Scratch
    // already holds the output of the two good runs. Not even the empty folder may appear.
    args.insert(args.end(), {"--dir", "refused", "feo_rt1.xdi"});
    r = run(dir, kPrep, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_EQ(count_of(r.out, "\n"), 1) << "one message: " << r.out;
    EXPECT_FALSE(fs::exists(dir.file("refused")));
  }
}

// A XANES scan: the real FeO file cut 20 eV above its edge (7122.9 eV).
// Only the EXAFS part is refused: exit 0, NAME.nor and the record
// written, no spectrum and no PARFILE, and both outputs say so.
TEST(PrepProgram, AXanesFileGetsItsXanesAndNoParfile) {
  Scratch dir;
  std::string cut;
  // Header lines are kept whole and tested first, so std::stod never meets them; it would throw on
  // a line without a leading number. On a data row it reads just the first value, the energy, and
  // stops at the blank.
  for (const std::string& line : split_lines(read_file(kRawDir / "feo_rt1.xdi")))
    if (line.starts_with("#") || std::stod(line) < 7143) cut += line + "\n";
  dir.write("feo_xanes.xdi", cut);
  const RunResult r = run(dir, kPrep, {"feo_xanes.xdi"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(dir.listing(), (std::set<std::string>{"feo_xanes.xdi", "feo_xanes.nor", "feo_xanes.prep.json"}));
  EXPECT_TRUE(contains(r.out, "No EXAFS part: only ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Wrote feo_xanes.nor (the XANES) and feo_xanes.prep.json; no spectrum and "
                              "no PARFILE")) << r.out;
  EXPECT_TRUE(contains(r.err, "no EXAFS part")) << r.err;
  // Its post-edge curve lies inside the near-edge structure: said, with the figures.
  EXPECT_TRUE(contains(r.err, "the post-edge curve is fitted over 6.6 to 19.8 eV above E0")) << r.err;
  const std::string nor = dir.read("feo_xanes.nor");
  EXPECT_TRUE(contains(nor, "# E0: 7122.9")) << nor.substr(0, 400);
  const std::vector<std::string> lines = split_lines(nor);
  // back() on an empty vector is undefined, so this must be an ASSERT. The last row then shows
  // that the XANES stops where the cut scan does.
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(std::stod(lines.back()), 7143.0);
  EXPECT_TRUE(contains(dir.read("feo_xanes.prep.json"), "\"parfile\": null"));
}

// A merge's NAME.nor is the XANES of the mean, and its header says so.
TEST(PrepProgram, AMergesXanesIsTheMeans) {
  // The second scan is a copy of the first under another name, so the mean has the same edge and
  // the usual checks on normalisation hold. The output takes its name from the first file given.
  Scratch dir;
  dir.copy_in(kRawDir / "feo_rt1.xdi");
  dir.copy_in(kRawDir / "feo_rt1.xdi", "feo_b.xdi");
  const RunResult r = run(dir, kPrep, {"--merge", "--dir", "m", "feo_rt1.xdi", "feo_b.xdi"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string nor = dir.read("m/feo_rt1.nor");
  EXPECT_TRUE(contains(nor, "\n# source: the mean of feo_rt1.xdi, feo_b.xdi\n# mu: mutrans\n")) << nor.substr(0, 300);
  expect_xanes_normalised(nor, r.out);
}

// A --e0 far from the data's edge given for scans to merge is said once,
// of their mean, not again for each scan.
TEST(PrepProgram, AFarE0OfAMergeIsSaidOnce) {
  Scratch dir;
  dir.copy_in(kRawDir / "feo_rt1.xdi");
  dir.copy_in(kRawDir / "feo_rt1.xdi", "feo_b.xdi");
  const RunResult r = run(dir, kPrep, {"--merge", "--e0", "7112", "--dir", "m", "feo_rt1.xdi", "feo_b.xdi"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The distance follows from the edge found in this file: 7122.93 - 7112.00 = 10.93 eV.
  const std::string said = "--e0 7112.00 eV lies 10.93 eV below the data's own edge";
  const std::size_t first = r.err.find(said);
  EXPECT_NE(first, std::string::npos) << r.err;
  // Searching again from one character past the first hit finds a repeat anywhere later in the
  // output; npos means there is none.
  EXPECT_EQ(r.err.find(said, first + 1), std::string::npos) << r.err;
}

TEST(PrepProgram, TheInputIsNeverReplaced) {
  Scratch dir;
  const std::string raw = read_file(kRawDir / "feo_rt1.xdi");
  // Saved with the ending .dat because the spectrum is NAME.dat: with the plain stem as NAME,
  // output and input would be the same file.
  dir.write("scan.dat", raw);
  // Named on purpose: refused, nothing written.
  RunResult r = run(dir, kPrep, {"--name", "scan", "scan.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "it is the file read")) << r.out;
  EXPECT_EQ(dir.read("scan.dat"), raw);
  EXPECT_EQ(dir.listing(), std::set<std::string>{"scan.dat"});
  // By default the name takes a suffix.
  r = run(dir, kPrep, {"scan.dat"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "The spectrum is scan_prep.dat: scan.dat is the file read")) << r.out;
  // The whole content is compared, since a file that still exists under its name could have been
  // rewritten.
  EXPECT_EQ(dir.read("scan.dat"), raw);
  EXPECT_EQ(dir.listing(),
            (std::set<std::string>{"scan.dat", "scan_prep.dat", "scan_prep.prep.json", "scan_prep.nor",
                                   "PARFILE"}));
}

// The same file and columns as in kRawCases, but --raw leaves out the scaling to an edge step of
// one. The step is only warned about on standard error: the run succeeds and the record states
// that mu is not normalized.
TEST(PrepProgram, RawMuWarnsOfAnEdgeStepFarFromOne) {
  Scratch dir;
  dir.copy_in(kRawDir / "NSLS8ID_2019.dat");
  const RunResult r = run(dir, kPrep, {"--raw", "--fluo", "iff", "i0", "NSLS8ID_2019.dat"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.err, "Warning: the edge step")) << r.err;
  EXPECT_TRUE(contains(r.out, "mu written as measured (--raw)")) << r.out;
  EXPECT_TRUE(contains(dir.read("NSLS8ID_prep.prep.json"), "\"normalized\": false"));
}

// Both options must succeed without an input file, unlike the empty command line refused above,
// and must leave the folder empty.
TEST(PrepProgram, HelpAndVersion) {
  Scratch dir;
  RunResult r = run(dir, kPrep, {"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* o : {"--energy", "--mu", "--trans", "--fluo", "--e0", "--raw", "--units", "--dspacing",
                        "--name", "--dir", "--force", "--range", "--window", "--flat", "--kpower", "--s",
                        "--pre", "--post", "--version"})
    EXPECT_TRUE(contains(r.out, o)) << o;
  r = run(dir, kPrep, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "chiextract-prep 1.0.0")) << r.out;
  EXPECT_TRUE(dir.listing().empty());
}

}  // namespace
}  // namespace e2e
