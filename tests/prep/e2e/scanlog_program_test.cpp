// chiextract-prep on scan-log files: the bundled fixtures (made from the Pt
// foil's XDI file and the MnO2 quick scan) listed, prepared scan by scan
// with their labels, each on its own or merged, and refused where a label
// is missing or repeated or a scan cannot be read, with nothing written.
#include <nlohmann/json.hpp>

#include "e2e_support.hpp"

namespace e2e {
namespace {

using nlohmann::json;

const Program kPrep{"chiextract-prep", CHIEXTRACT_PREP_BIN};
const fs::path kScanLogDir = fs::path(PREP_DATA_DIR) / "scanlog";
const fs::path kRawDir = fs::path(PREP_DATA_DIR) / "raw";

TEST(ScanLogProgram, ListShowsEveryScanByItsNumber) {
  const Scratch dir;
  dir.copy_in(kScanLogDir / "pt_scans.txt");
  RunResult r = run(dir, kPrep, {"--list", "pt_scans.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "scan 1: 418 points, ascan  en 11364 12314 417 1\n"
            "  columns: 1 Energy, 2 Seconds, 3 Counter 27, 4 I0, 5 I0\n"
            "scan 2: 418 points, ascan  en 11364.5 12314.5 417 1\n"
            "  columns: 1 Energy, 2 Seconds, 3 Counter 27, 4 I0\n"
            "scan 3: 0 points, ascan  en 11364 12314 417 1\n"
            "  columns: 1 Energy, 2 Seconds, 3 Counter 27, 4 I0\n"
            "scan 4: 418 points, ascan  en 11364 12314 417 1\n"
            "  columns: 1 Energy, 2 Seconds, 3 Counter 27, 4 I0\n");
  r = run(dir, kPrep, {"--list", "--json", "pt_scans.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json list = json::parse(r.out);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3]["scan"], 4);
  EXPECT_EQ(list[0]["labels"][2], "Counter 27");
  EXPECT_EQ(dir.listing(), (std::set<std::string>{"pt_scans.txt"})) << "listing writes nothing";
  // A file of one block of rows has no scans to list.
  dir.copy_in(kRawDir / "cu_10k.xmu");
  r = run(dir, kPrep, {"--list", "cu_10k.xmu"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "--list is for a file of several scans")) << r.out;
}

TEST(ScanLogProgram, AScanByItsLabelsGivesTheNumbersOfTheFileItWasMadeFrom) {
  // Scan 4 holds the Pt foil's rows as its XDI file does: the same
  // spectrum and PARFILE, whatever the format.
  const Scratch dir;
  dir.copy_in(kScanLogDir / "pt_scans.txt");
  dir.copy_in(kRawDir / "pt_metal_rt.xdi");
  RunResult r = run(dir, kPrep, {"--scan", "4", "--trans", "I0", "Counter 27", "--dir", "scanlog", "pt_scans.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "E0 = 11562.00 eV, found")) << r.out;
  r = run(dir, kPrep, {"--trans", "i0", "itrans", "--dir", "xdi", "pt_metal_rt.xdi"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Points from_log = read_points(dir.file("scanlog/pt_scans.dat"));
  const Points xdi = read_points(dir.file("xdi/pt_metal_rt.dat"));
  EXPECT_EQ(from_log.xy, xdi.xy);
  const std::string par_log = dir.read("scanlog/PARFILE"), par_xdi = dir.read("xdi/PARFILE");
  EXPECT_EQ(par_log.substr(par_log.find(' ')), par_xdi.substr(par_xdi.find(' ')));
  // The record names the format, the scan and each column by its label.
  const json p = json::parse(dir.read("scanlog/pt_scans.prep.json"));
  EXPECT_EQ(p["format"], "scan log");
  EXPECT_EQ(p["scan_log"]["scan"], 4);
  EXPECT_EQ(p["scan_log"]["command"], "ascan  en 11364 12314 417 1");
  EXPECT_EQ(p["columns"], json::parse(R"([{"number": 1, "label": "Energy", "role": "energy"},
                                           {"number": 4, "label": "I0", "role": "i0"},
                                           {"number": 3, "label": "Counter 27", "role": "itrans"}])"));
  EXPECT_EQ(p["formula"], "ln(I0/Counter 27)");
  EXPECT_EQ(p["sha256"], p["scans"][0]["sha256"]);
  EXPECT_EQ(p["bytes"], dir.read("pt_scans.txt").size());
}

TEST(ScanLogProgram, KeVEnergiesOfAQuickScanFoundByTheirLabel) {
  // The MnO2 quick scan as a ZapEnergy scan in keV: the same E0 as its
  // beamline file (listed 6556.98 eV), the energies taken as keV.
  const Scratch dir;
  dir.copy_in(kScanLogDir / "mno2_zap.txt");
  const RunResult r = run(dir, kPrep, {"--energy", "ZapEnergy", "--trans", "Mon", "Ion1", "mno2_zap.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Read mno2_zap.txt (scan-log file): 3464 rows of 5 values, lines 12 to 3475")) << r.out;
  EXPECT_TRUE(contains(r.out, "Energy: column 1 (ZapEnergy), keV, taken as keV")) << r.out;
  EXPECT_TRUE(contains(r.out, "E0 = 6556.98 eV, found")) << r.out;
  // Neither the #F line nor the rule of dashes is the title: the file's name is.
  EXPECT_EQ(split_lines(dir.read("mno2_zap.dat")).front(), "'mno2_zap.txt'");
}

TEST(ScanLogProgram, EveryScanOnItsOwnOrMergedAsASeries) {
  const Scratch dir;
  dir.copy_in(kScanLogDir / "pt_scans.txt");
  // Each scan that holds rows into a folder named by its #S number.
  RunResult r = run(dir, kPrep, {"--trans", "4", "Counter 27", "pt_scans.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* folder : {"pt_scans_scan1", "pt_scans_scan2", "pt_scans_scan4"})
    EXPECT_TRUE(dir.exists(std::string(folder) + "/PARFILE")) << folder;
  EXPECT_FALSE(dir.exists("pt_scans_scan3")) << "the aborted scan holds no rows";
  // --scan all with --merge: one spectrum, scan 2 aligned back by 0.5 eV.
  r = run(dir, kPrep, {"--merge", "--align", "--scan", "all", "--trans", "4", "Counter 27", "--dir", "merged",
                       "pt_scans.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Merged 3 of 3 scan(s)")) << r.out;
  EXPECT_TRUE(contains(r.out, "Scan 2: pt_scans.txt scan 2, shift -0.5")) << r.out;
  const json p = json::parse(dir.read("merged/pt_scans.prep.json"));
  ASSERT_EQ(p["scans"].size(), 3u);
  EXPECT_EQ(p["scans"][2]["scan"], 4);
}

struct RefusalCase {
  const char* what;
  std::vector<std::string> args;
  std::string file_text;  // "" for the bundled pt_scans.txt
  const char* message;
};

TEST(ScanLogProgram, RefusalsNameTheScanAndTheLabelsAndWriteNothing) {
  const std::string head = "#F bad.dat\n\n#S 3  ascan  en 1 2 3 1\n#N 3\n#L Energy  I0  I1\n";
  const std::string rows = [] {
    std::string t;
    for (int i = 0; i < 60; ++i) t += std::to_string(8900 + 10 * i) + " 100 " + std::to_string(90 - i / 10) + "\n";
    return t;
  }();
  const RefusalCase cases[] = {
      {"a repeated label", {"--scan", "1", "--trans", "I0", "Counter 27"}, "",
       "--trans I0: the label names columns 4 and 5; give the number; the columns are: 1 Energy, 2 Seconds, "
       "3 Counter 27, 4 I0, 5 I0"},
      {"a missing label", {"--scan", "2", "--trans", "I0", "I1"}, "",
       "--trans I1: no column is labelled 'I1'; the columns are: 1 Energy, 2 Seconds, 3 Counter 27, 4 I0"},
      {"the aborted scan", {"--scan", "3", "--trans", "4", "3"}, "",
       "holds the scans 1, 2, 4 (by their #S numbers); there is no scan 3 with rows of data"},
      {"a scan beyond them", {"--scan", "9", "--trans", "4", "3"}, "", "there is no scan 9"},
      {"a row of fewer numbers than #N", {"--trans", "I0", "I1"}, head + rows + "9500 100\n" + rows,
       "Error reading file bad.dat: scan 3: line 66 has 2 values where #N states 3"},
      {"two scans of one number, after a second file header", {"--scan", "3", "--trans", "I0", "I1"},
       head + rows + "\n" + head + rows, "holds 2 scans numbered 3 (#S lines above lines 6 and 72)"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Scratch dir;
    std::string file = "pt_scans.txt";
    if (c.file_text.empty()) {
      dir.copy_in(kScanLogDir / file);
    } else {
      file = "bad.dat";
      dir.write(file, c.file_text);
    }
    std::vector<std::string> args = c.args;
    args.push_back(file);
    const RunResult r = run(dir, kPrep, args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_EQ(dir.listing(), (std::set<std::string>{file})) << "nothing written";
  }
}

}  // namespace
}  // namespace e2e
