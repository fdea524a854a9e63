// chiextract-prep on several real files: prepared each on its own unless
// --merge asks, and a merge of different samples refused, while repeats
// made from one real scan (energy offsets, a glitch, a much noisier scan)
// merge.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "merge/repeats.hpp"
#include "e2e_support.hpp"

namespace {

using e2e::Scratch;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using chiextract::beamline::kRepeatE0Apart;

const e2e::Program kPrep{"chiextract-prep", CHIEXTRACT_PREP_BIN};
const e2e::Program kBatch{"chiextract-batch", CHIEXTRACT_BATCH_BIN};
// Source data folder; the tests copy or read from it and run the programs inside a Scratch folder,
// so the originals are not written to.
const std::filesystem::path kRaw{SERIES_DATA_DIR};

// A repeat of the FeO scan (feo_rt1.xdi: energy, mutrans, i0): its header
// as it is, every energy `offset` eV off, normal noise of `noise` added to
// mutrans, `spike` added at the row nearest `spike_at` eV, the rows above
// `last` eV left out.
std::string feo_repeat(double offset, double noise, unsigned seed, double spike_at = 0, double spike = 0,
                       double last = 1e9) {
  std::istringstream in(e2e::read_file(kRaw / "feo_rt1.xdi"));
  // The seed fixes the noise, so the same arguments give the same text; repeats meant to scatter
  // independently need different seeds.
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, noise);
  std::string out;
  // With the default spike_at of 0 some row still ends up as the nearest, which does no harm
  // because the default spike adds 0.
  double nearest = 1e9;
  std::size_t spike_line = 0;
  std::vector<std::array<double, 3>> rows;
  for (std::string line; std::getline(in, line);) {
    // Header lines go straight to the output while rows wait in a vector, so the header comes
    // first and the rows follow only once the nearest row is known.
    if (line.starts_with("#")) {
      out += line + "\n";
      continue;
    }
    std::istringstream row(line);
    std::array<double, 3> v{};
    // Lines without three numbers, such as blank ones, are dropped. The limit is tested on the
    // energy as read, before the offset, and ahead of the spike search, so the spike cannot land
    // on a row that is left out.
    if (!(row >> v[0] >> v[1] >> v[2]) || v[0] > last) continue;
    // rows.size() is the index this row is about to get, so this must run before push_back. The
    // comma puts both assignments under the if; on a tie the earlier row stays.
    if (std::fabs(v[0] - spike_at) < nearest) nearest = std::fabs(v[0] - spike_at), spike_line = rows.size();
    rows.push_back(v);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With zero noise nothing is drawn from the generator, so the seed has no effect and only the
    // scan's own scatter remains.
    const double mu = rows[i][1] + (noise > 0 ? normal(gen) : 0.0) + (i == spike_line ? spike : 0.0);
    char buf[96];
    // The offset enters only here, so spike_at and last refer to the unshifted scale: a spike at
    // 7500 with offset 0.4 is written at about 7500.4 eV.
    std::snprintf(buf, sizeof buf, "%.4f %.8f %.1f\n", rows[i][0] + offset, mu, rows[i][2]);
    out += buf;
  }
  return out;
}

TEST(SeveralFiles, EachPreparedApartIntoItsFolderAndTheBatchRunsTheList) {
  const Scratch dir;
  for (const char* f : {"feo_rt1.xdi", "ni_metal_rt.xdi", "pt_metal_rt.xdi"}) dir.copy_in(kRaw / f);
  const e2e::RunResult r = e2e::run(dir, kPrep, {"--dir", "out", "feo_rt1.xdi", "ni_metal_rt.xdi", "pt_metal_rt.xdi"});
  // Stops the test on failure, since the checks below read files that this run has to write.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Prepared 3 scans each on its own (--merge merges"));
  for (const char* name : {"feo_rt1", "ni_metal_rt", "pt_metal_rt"}) {
    SCOPED_TRACE(name);
    const std::string folder = std::string("out/") + name + "/";
    EXPECT_TRUE(dir.exists(folder + "PARFILE"));
    const json p = json::parse(dir.read(folder + name + ".prep.json"));
    EXPECT_EQ(p["source"], std::string(name) + ".xdi");
    EXPECT_EQ(p["scans"].size(), 1u);
  }
  // A PARFILE directly in out would mean that the scans were treated as one spectrum.
  EXPECT_FALSE(dir.exists("out/PARFILE"));
  EXPECT_EQ(dir.read("out/spectra.csv"), "spectrum\nfeo_rt1\nni_metal_rt\npt_metal_rt\n");
  // The batch runs each folder with its own PARFILE, as edited since.
  dir.write("out/ni_metal_rt/PARFILE", "'ni_metal_rt.dat' 30 900 50 850 0.5 2 0\n");

  // This run depends on the one before it: it reads the list and the folders that kPrep wrote. The
  // list holds bare names, yet the summary is expected to show paths under out/, so names are
  // taken relative to the list's own folder.
  const e2e::RunResult b = e2e::run(dir, kBatch, {"--quiet", "--no-report", "--no-figures", "-o", "batch",
                                                  "--list", "out/spectra.csv"});
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  const std::string summary = dir.read("batch/summary.csv");
  for (const char* name : {"feo_rt1", "ni_metal_rt", "pt_metal_rt"})
    EXPECT_THAT(summary, HasSubstr(std::string(name) + ",out/" + name + "/" + name + ".dat,ok,0,"));
  // These are the numbers written over the PARFILE above, so finding them here shows that the edit
  // reached the batch. The leading space leaves the file name out of the comparison.
  EXPECT_THAT(dir.read("batch/ni_metal_rt/PARFILE"), HasSubstr(" 30 900 50 850 0.5 2 0"));
}

TEST(SeveralFiles, TheBlocksOfOneFileAreScansOfTheirOwn) {
  const Scratch dir;
  // feo_repeat puts its header first, so joining two texts gives header, rows, header, rows: two
  // blocks in one file.
  dir.write("two.xdi", feo_repeat(0.0, 0.0, 1) + feo_repeat(0.3, 0.0003, 2));
  e2e::RunResult r = e2e::run(dir, kPrep, {"two.xdi"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("== two_scan2\n"));
  EXPECT_EQ(dir.read("spectra.csv"), "spectrum\ntwo_scan1\ntwo_scan2\n");
  // The scan number is part of the folder's name only; the files inside keep the stem of the
  // source file, as in two_scan1/two.prep.json.
  for (const char* folder : {"two_scan1", "two_scan2"}) {
    SCOPED_TRACE(folder);
    const json p = json::parse(dir.read(std::string(folder) + "/two.prep.json"));
    EXPECT_EQ(p["scans"].size(), 1u);
  }
  // --merge merges them, into the folder itself.
  r = e2e::run(dir, kPrep, {"--merge", "--dir", "merged", "two.xdi"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(json::parse(dir.read("merged/two.prep.json"))["scans_used"], 2);
}

TEST(SeveralFiles, TheOptionsOfAMergeAskForMerge) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The last case gives two files of the same stem from different folders: each would go into
  // feo_rt1, so one would overwrite the other.
  const Case cases[] = {
      {{"--align", "feo_rt1.xdi", "ni_metal_rt.xdi"}, "--align, --deglitch and --drop-outliers compare the scans of a merge"},
      {{"--drop-outliers", "feo_rt1.xdi", "ni_metal_rt.xdi"}, "add --merge"},
      {{"--name", "x", "feo_rt1.xdi", "ni_metal_rt.xdi"}, "--name names one spectrum, and 2 scans are prepared"},
      {{"feo_rt1.xdi", "sub/feo_rt1.xdi"}, "would both be prepared into the folder feo_rt1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Scratch dir;
    dir.copy_in(kRaw / "feo_rt1.xdi");
    dir.copy_in(kRaw / "ni_metal_rt.xdi");
    std::filesystem::create_directory(dir.file("sub"));
    dir.copy_in(kRaw / "feo_rt1.xdi", "sub/feo_rt1.xdi");
    // Taken after the inputs are in place, so an equal listing afterwards means that the refused
    // run added and removed no file.
    const auto before = dir.listing();
    const e2e::RunResult r = e2e::run(dir, kPrep, c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.message));
    EXPECT_EQ(dir.listing(), before);
  }
}

TEST(Merge, ScansOfDifferentSamplesAreRefusedAndForceMergesThem) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<const char*> words;
  };
  // Differences are stated against the first file: 8331.50 - 7122.93 = 1208.57 eV. The last case
  // needs --align to get past the 5.77 eV between the edges, so that the spectra themselves are
  // compared; 0.0467 edge steps at 15 times the noise puts that noise near 0.003.
  const Case cases[] = {
      {"FeO and Ni foil: edges 1208 eV apart", {"feo_rt1.xdi", "ni_metal_rt.xdi"},
       {"not repeats of one measurement", "feo_rt1.xdi has E0 = 7122.93 eV",
        "ni_metal_rt.xdi has E0 = 8331.50 eV, 1208.57 eV above it"}},
      {"FeO and Pt foil", {"feo_rt1.xdi", "pt_metal_rt.xdi"}, {"pt_metal_rt.xdi has E0 = 11562.00 eV"}},
      {"Cu foil and Cu in glass: edges 5.8 eV apart", {"--mu", "2", "cu_10k.xmu", "cu_romanglass.xdi"},
       {"cu_romanglass.xdi has E0 = 8983.35 eV, 5.77 eV above it"}},
      {"Cu foil and Cu in glass aligned: their spectra differ", {"--align", "--mu", "2", "cu_10k.xmu", "cu_romanglass.xdi"},
       {"cu_10k.xmu and cu_romanglass.xdi differ by 0.0467 edge steps, 15 times their noise"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scratch dir;
    for (const char* f : {"feo_rt1.xdi", "ni_metal_rt.xdi", "pt_metal_rt.xdi", "cu_10k.xmu", "cu_romanglass.xdi"})
      dir.copy_in(kRaw / f);
    const auto before = dir.listing();
    std::vector<std::string> args = {"--merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const e2e::RunResult r = e2e::run(dir, kPrep, args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const char* w : c.words) EXPECT_THAT(r.out, HasSubstr(w));
    EXPECT_THAT(r.out, HasSubstr("--force merges them anyway"));
    EXPECT_EQ(dir.listing(), before);
  }
  const Scratch dir;
  dir.copy_in(kRaw / "cu_10k.xmu");
  dir.copy_in(kRaw / "cu_romanglass.xdi");
  // The same pair and options as the last refused case, plus --force, so that the flag alone turns
  // the refusal into a merge. The complaint is then expected in r.err, where a refusal has it in
  // r.out.
  const e2e::RunResult r = e2e::run(dir, kPrep, {"--merge", "--force", "--align", "--mu", "2", "--name", "cu",
                                                 "cu_10k.xmu", "cu_romanglass.xdi"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("not repeats of one measurement"));
  EXPECT_THAT(r.err, HasSubstr("Merged as --force asks"));
  const json p = json::parse(dir.read("cu.prep.json"));
  EXPECT_EQ(p["not_repeats_merged"], true);
  EXPECT_EQ(p["scans_used"], 2);
}

TEST(Merge, RepeatsMadeFromOneRealScanMerge) {
  // FeO's mutrans scatters by about 2e-4 (its edge step 1.38).
  struct Case {
    const char* what;
    std::vector<std::string> texts;
  };
  // No case passes --align, so the offsets stay in the data; the widest pair, -0.7 and 1.2, is 1.9
  // eV apart. The first text of each case is the scan without added noise, and the others have
  // seeds of their own.
  const Case cases[] = {
      {"energy offsets of up to 1.2 eV",
       {feo_repeat(0.0, 0.0, 1), feo_repeat(0.4, 0.0003, 2), feo_repeat(-0.7, 0.0003, 3), feo_repeat(1.2, 0.0003, 4)}},
      {"a glitch of 0.3 (a fifth of the edge step) at 7500 eV",
       {feo_repeat(0.0, 0.0, 1), feo_repeat(0.0, 0.0003, 2, 7500, 0.3), feo_repeat(0.2, 0.0003, 3)}},
      {"one scan 30 times noisier", {feo_repeat(0.0, 0.0, 1), feo_repeat(0.1, 0.0003, 2), feo_repeat(0.0, 0.01, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scratch dir;
    std::vector<std::string> args = {"--merge", "--name", "feo"};
    for (std::size_t j = 0; j < c.texts.size(); ++j) {
      const std::string name = "feo_" + std::to_string(j + 1) + ".xdi";
      dir.write(name, c.texts[j]);
      args.push_back(name);
    }
    const e2e::RunResult r = e2e::run(dir, kPrep, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("not repeats")));
    // Every scan has to count, even the noisy one, because --drop-outliers is not given.
    EXPECT_EQ(json::parse(dir.read("feo.prep.json"))["scans_used"], c.texts.size());
  }
}

// The Cu foil's points (cu_10k.xmu: energy, mu).
std::vector<std::pair<double, double>> foil_points() {
  std::istringstream in(e2e::read_file(kRaw / "cu_10k.xmu"));
  std::vector<std::pair<double, double>> out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    double a = 0, b = 0;
    // A line counts only when two numbers can be read from it, which also skips blank lines.
    if (!line.starts_with("#") && row >> a >> b) out.push_back({a, b});
  }
  return out;
}

// The foil as a monochromator of poorer resolution reads it: mu smoothed
// by a normal curve of `sigma` eV.
std::string broadened_foil(double sigma) {
  // Each new mu is the weighted mean over all points of the foil. At sigma = 3 a point 3 eV away
  // weighs exp(-0.5) = 0.61 and one 9 eV away 0.011. Dividing by the summed weights keeps the
  // level of mu, also at the ends where neighbours lie on one side only; the sum is at least 1,
  // since the point itself weighs 1. sigma must not be 0.
  const std::vector<std::pair<double, double>> p = foil_points();
  std::string out = "# energy mu\n";
  for (std::size_t i = 0; i < p.size(); ++i) {
    double sum = 0, weight = 0;
    for (const auto& [e, mu] : p) {
      const double w = std::exp(-0.5 * std::pow((e - p[i].first) / sigma, 2));
      sum += w * mu, weight += w;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f %.7f\n", p[i].first, sum / weight);
    out += buf;
  }
  return out;
}

TEST(Merge, AnEdgeFoundOnAnotherPeakOfTheDerivativeIsStillARepeat) {
  // Broadened by 3 eV, the foil's first peak of the derivative (8977.58 eV)
  // falls below its second, 9.7 eV higher: E0 moves there, while the
  // derivatives still match without a shift.
  const Scratch dir;
  dir.copy_in(kRaw / "cu_10k.xmu");
  dir.write("cu_broad.xmu", broadened_foil(3.0));
  const e2e::RunResult r = e2e::run(dir, kPrep, {"--merge", "--mu", "2", "--name", "cu", "cu_10k.xmu", "cu_broad.xmu"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json p = json::parse(dir.read("cu.prep.json"));
  // Checks the premise of the test: if both edges were found close together, the merge would
  // succeed without meeting the case at hand. The scans stand in the order of the arguments, so
  // index 1 is the broadened foil.
  EXPECT_GT(double(p["scans"][1]["e0_found"]) - double(p["scans"][0]["e0_found"]), kRepeatE0Apart);
  EXPECT_EQ(p["scans_used"], 2);
  // A foil 10 eV off is another matter.
  std::string off_text = "# energy mu\n";
  // Moves the whole curve, edge and structure alike, so E0 goes from 8977.58 to 8987.58 eV. That
  // gap is close to the broadened foil's 9.7 eV, so the size of the gap alone cannot tell the two
  // cases apart.
  for (const auto& [e, mu] : foil_points()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f %.7f\n", e + 10.0, mu);
    off_text += buf;
  }
  dir.write("cu_off.xmu", off_text);
  const e2e::RunResult off = e2e::run(dir, kPrep, {"--merge", "--mu", "2", "cu_10k.xmu", "cu_off.xmu"});
  EXPECT_EQ(off.status, 1);
  EXPECT_THAT(off.out, HasSubstr("cu_off.xmu has E0 = 8987.58 eV, 10.00 eV above it"));
}

TEST(Merge, ACommonRangeThatCutsAScanShortIsWarnedOf) {
  const Scratch dir;
  dir.write("feo_long.xdi", feo_repeat(0.0, 0.0, 1));
  // The two zeros only fill the spike's arguments to reach the last one, which cuts the scan at
  // 7622.93 eV.
  dir.write("feo_short.xdi", feo_repeat(0.0, 0.0003, 2, 0, 0, 7122.93 + 500));
  const e2e::RunResult r = e2e::run(dir, kPrep, {"--merge", "--name", "feo", "feo_long.xdi", "feo_short.xdi"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The long scan reaches 961 eV above its edge (k = 15.89); the common
  // range ends near 500 eV (k = 11.4).
  EXPECT_THAT(r.err, HasSubstr("Warning: the merge's common energies end at"));
  // The text stops after "k = 11." so that the decimals, which depend on the last common row, are
  // left open.
  EXPECT_THAT(r.err, HasSubstr("feo_long.xdi reaches 8084.1 eV (k = 15.89 1/A), so its data from k = 11."));
  // The short scan sets the end of the common range and loses nothing there, so the warning must
  // not name it.
  EXPECT_THAT(r.err, Not(HasSubstr("feo_short.xdi reaches")));
}

}  // namespace
