// chiextract-prep on series of scans: synthetic series made from a real
// foil scan (sample and reference foil both the foil, read with known
// offsets, noise and a spike), real quick scans with a reference channel,
// files of several blocks, and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "e2e_support.hpp"
#include "merge_fixture.hpp"

namespace {

using e2e::Scratch;
using nlohmann::json;
using testing::HasSubstr;
using namespace series_test;

const e2e::Program kPrep{"chiextract-prep", CHIEXTRACT_PREP_BIN};
const e2e::Program kExport{"chiextract-export", CHIEXTRACT_EXPORT_BIN};
const std::filesystem::path kSeriesData{SERIES_DATA_DIR};
constexpr double kIncident = 1.0e5;   // counts of I0
constexpr double kSpikeAt = 9289.021; // eV, a point of the foil 311 eV above its edge
constexpr double kTabulatedEdge = 8979.0;  // the Cu K edge a user gives as --ref-e0

// One scan as a column file: energy, I0, the intensity after the sample
// and after the reference foil. The sample's mu carries the noise and the
// spike; the foil's its own noise.
std::string scan_text(const ScanPoints& sample, const ScanPoints& ref) {
  std::string text = "# Cu foil, synthetic scan\n# energy i0 itrans irefer\n";
  char buf[128];
  for (std::size_t i = 0; i < sample.energy.size(); ++i) {
    const double it = kIncident * std::exp(-sample.mu[i]);
    std::snprintf(buf, sizeof buf, "%.4f %.6g %.9g %.9g\n", sample.energy[i], kIncident, it,
                  it * std::exp(-ref.mu[i]));
    text += buf;
  }
  return text;
}

std::string scan_file(double offset, double noise, unsigned seed,
                      std::optional<double> spike_at = std::nullopt, double spike = 0) {
  return scan_text(copy_of_foil(offset, noise, seed, spike_at, spike),
                   copy_of_foil(offset, noise, seed + 1000));
}

json provenance(const Scratch& dir, const std::string& name) {
  return json::parse(dir.read(name + ".prep.json"));
}

struct SeriesCase {
  const char* what;
  std::vector<double> offsets;  // eV, one scan each
  std::vector<std::string> calibration;
  double tolerance;             // eV, on the shifts relative to the first scan
};

TEST(SeriesProgram, ShiftsAreRecoveredByTheReferenceAndByAlignment) {
  // A foil's edge is taken from the slopes at three points, so the
  // references recover a shift to the noise of that edge; the derivatives,
  // matched over the whole edge, recover it more closely.
  const SeriesCase cases[] = {
      {"reference foil, tabulated edge", {0.0, 0.8, 0.0, -1.3, 2.2}, {"--ref", "itrans", "irefer", "--ref-e0", "8979"}, 0.05},
      {"reference foils aligned", {0.4, -0.6, 1.7}, {"--ref", "itrans", "irefer"}, 0.05},
      {"derivatives aligned", {0.0, 0.8, 0.0, -1.3, 2.2}, {"--align"}, 0.02},
      {"derivatives aligned, a known shift added", {0.3, -0.4}, {"--align", "--shift", "1.5"}, 0.02},
  };
  for (const SeriesCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Scratch dir;
    std::vector<std::string> args = {"--merge", "--trans", "i0", "itrans", "--name", "cu"};
    args.insert(args.end(), c.calibration.begin(), c.calibration.end());
    for (std::size_t j = 0; j < c.offsets.size(); ++j) {
      const std::string name = "cu_" + std::to_string(j + 1) + ".dat";
      dir.write(name, scan_file(c.offsets[j], 0.002, 10 + static_cast<unsigned>(j)));
      args.push_back(name);
    }
    const e2e::RunResult r = e2e::run(dir, kPrep, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const json p = provenance(dir, "cu");
    ASSERT_EQ(p["scans"].size(), c.offsets.size());
    const double first = p["scans"][0]["energy_shift"];
    for (std::size_t j = 0; j < c.offsets.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "scan " << j + 1);
      const json& s = p["scans"][j];
      EXPECT_NEAR(double(s["energy_shift"]) - first, -(c.offsets[j] - c.offsets[0]), c.tolerance);
      EXPECT_TRUE(s["glitches"].empty()) << s["glitches"];
      EXPECT_TRUE(s["used"]);
      EXPECT_EQ(s["source"], "cu_" + std::to_string(j + 1) + ".dat");
    }
    if (c.calibration.size() == 5) {  // every foil's own edge on the tabulated energy
      for (const json& s : p["scans"])
        EXPECT_NEAR(double(s["e0_ref"]) + double(s["energy_shift"]), kTabulatedEdge, 1e-9);
    }
    if (c.calibration.front() == "--align") {  // the first scan is the scale, then --shift
      EXPECT_DOUBLE_EQ(first, c.calibration.size() == 3 ? 1.5 : 0.0);
    }
    EXPECT_EQ(p["scans_used"], c.offsets.size());
    EXPECT_EQ(p["source"], "cu_1.dat");
    EXPECT_THAT(r.out, HasSubstr("Scan 2: cu_2.dat block 1, shift "));
  }
}

// Runs chiextract-prep on the scans written as cu_1.dat, cu_2.dat, ...
e2e::RunResult prep_series(const Scratch& dir, const std::vector<std::string>& texts,
                           std::vector<std::string> args) {
  for (std::size_t j = 0; j < texts.size(); ++j) {
    const std::string name = "cu_" + std::to_string(j + 1) + ".dat";
    dir.write(name, texts[j]);
    args.push_back(name);
  }
  return e2e::run(dir, kPrep, args);
}

const std::vector<std::string> kTrans = {"--merge", "--trans", "i0", "itrans", "--name", "cu"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(SeriesProgram, GlitchOfOneScanFoundAtItsEnergyAndRemovedWithDeglitch) {
  // Four scans, shifted; the spike (25 times the noise) in the third, read
  // 0.6 eV high, so that on the calibrated scale it lies at kSpikeAt - 0.6
  // + 0.6 = kSpikeAt, a point of the first scan.
  const std::vector<double> offsets = {0.0, -0.9, 0.6, 1.4};
  std::vector<std::string> texts;
  for (std::size_t j = 0; j < offsets.size(); ++j)
    texts.push_back(j == 2 ? scan_file(offsets[j], 0.002, 40 + j, kSpikeAt + 0.6, 0.05)
                           : scan_file(offsets[j], 0.002, 40 + j));
  std::map<bool, double> spike_mu;  // the merged mu at the spike, kept and removed
  for (const bool deglitch : {false, true}) {
    SCOPED_TRACE(deglitch ? "--deglitch" : "reported only");
    const Scratch dir;
    std::vector<std::string> args = with(kTrans, {"--ref", "itrans", "irefer", "--ref-e0", "8979"});
    if (deglitch) args.push_back("--deglitch");
    const e2e::RunResult r = prep_series(dir, texts, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const json p = provenance(dir, "cu");
    const double shift = p["scans"][0]["energy_shift"];  // the first scan's calibration
    for (std::size_t j = 0; j < offsets.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "scan " << j + 1);
      const json& g = p["scans"][j]["glitches"];
      if (j == 2) {
        ASSERT_EQ(g.size(), 1u) << g;
        EXPECT_NEAR(double(g[0]), kSpikeAt + shift, 0.05);
        EXPECT_EQ(p["scans"][j]["deglitched"], deglitch);
      } else {
        EXPECT_TRUE(g.empty()) << g;
      }
    }
    EXPECT_THAT(r.out, HasSubstr("Scan 3: cu_3.dat block 1"));
    EXPECT_THAT(r.out, HasSubstr(deglitch ? "1 glitch(es) at " : "(kept; --deglitch removes them)"));
    const double e0 = p["e0"];
    for (const auto& [x, mu] : e2e::read_points(dir.file("cu.dat")).xy)
      if (std::fabs(x + e0 - (kSpikeAt + shift)) < 0.01) spike_mu[deglitch] = mu;
  }
  // Kept, the spike raises the mean of four by a quarter of its 0.05
  // (in the foil's rough steps; the written mu is normalised by 2.33 of them).
  ASSERT_EQ(spike_mu.size(), 2u);
  EXPECT_NEAR(spike_mu[false] - spike_mu[true], 0.05 / 4 * foil().step / 2.33, 0.003);
}

// The noise of the written spectrum's mu against the noise-free one's,
// above E0 + 30 eV: the RMS of the difference's departures from the mean
// of its two neighbours, over sqrt(1.5) (what that takes from white noise).
// Smooth differences (the normalisation's pre-edge line, fitted to noisy
// points and extrapolated over 2 keV) do not count.
double noise_apart(const e2e::Points& a, const e2e::Points& b) {
  std::vector<double> d;
  for (std::size_t i = 0; i < a.xy.size() && i < b.xy.size(); ++i) {
    if (a.xy[i].first < 30) continue;
    EXPECT_NEAR(a.xy[i].first, b.xy[i].first, 1e-3);
    d.push_back(a.xy[i].second - b.xy[i].second);
  }
  double sum = 0;
  for (std::size_t i = 1; i + 1 < d.size(); ++i) {
    const double r = d[i] - (d[i - 1] + d[i + 1]) / 2;
    sum += r * r;
  }
  return std::sqrt(sum / double(d.size() - 2) / 1.5);
}

TEST(SeriesProgram, MergedNoiseFallsAsOneOverTheRootOfTheScans) {
  // Unshifted copies: every merge keeps the foil's own energies, so the
  // written spectra compare point by point with the noise-free one's.
  constexpr double kNoise = 0.005;
  const Scratch clean;
  ASSERT_EQ(prep_series(clean, {scan_file(0.0, 0.0, 1)}, kTrans).status, 0);
  const e2e::Points reference = e2e::read_points(clean.file("cu.dat"));
  double one = 0;
  for (const int n : {1, 4, 9}) {
    SCOPED_TRACE(testing::Message() << n << " scans");
    const Scratch dir;
    std::vector<std::string> texts;
    for (int j = 0; j < n; ++j) texts.push_back(scan_file(0.0, kNoise, 60 + static_cast<unsigned>(j)));
    ASSERT_EQ(prep_series(dir, texts, kTrans).status, 0);
    const double rms = noise_apart(e2e::read_points(dir.file("cu.dat")), reference);
    if (n == 1) one = rms;
    // About 300 points: the RMS itself is good to some 5 %, the ratio to 10 %.
    EXPECT_NEAR(rms / one, 1.0 / std::sqrt(n), 0.15 / std::sqrt(n));
  }
  // The noise was kNoise of the foil's rough step; the written spectrum is
  // normalised by the edge step found, 2.33 in the foil's mu.
  EXPECT_NEAR(one, kNoise * foil().step / 2.33, 0.2 * kNoise) << "one scan's noise, in edge steps";
}

TEST(SeriesProgram, NoisyScanIsNamedTheOutlierAndDroppedOnRequest) {
  std::vector<std::string> texts;
  for (int j = 0; j < 5; ++j) texts.push_back(scan_file(0.0, j == 1 ? 0.015 : 0.003, 80 + static_cast<unsigned>(j)));
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "--drop-outliers" : "kept");
    const Scratch dir;
    const e2e::RunResult r = prep_series(dir, texts, drop ? with(kTrans, {"--drop-outliers"}) : kTrans);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const json p = provenance(dir, "cu");
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(p["scans"][j]["outlier"], j == 1) << "scan " << j + 1;
      EXPECT_EQ(p["scans"][j]["used"], !(drop && j == 1)) << "scan " << j + 1;
      EXPECT_TRUE(p["scans"][j]["deviation"].is_number());
    }
    EXPECT_EQ(p["scans_used"], drop ? 4 : 5);
    EXPECT_THAT(r.out, HasSubstr("Scan 2: cu_2.dat block 1, shift +0.000 eV, deviation "));
    EXPECT_THAT(r.out, HasSubstr(drop ? "OUTLIER, left out" : "OUTLIER, used"));
  }
}

TEST(SeriesProgram, MeanLiesOnTheFirstUsedScansEnergies) {
  // The first scan, the noisy one, sampled 0.25 eV below the foil's own
  // energies (read 0.25 eV high, then put right); left out, the mean lies on
  // the second scan's energies, the foil's.
  std::vector<std::string> texts = {
      scan_text(shifted(copy_of_foil(0.25, 0.015, 120), -0.25), copy_of_foil(0.0, 0.0, 1))};
  for (int j = 1; j < 5; ++j) texts.push_back(scan_file(0.0, 0.003, 120 + static_cast<unsigned>(j)));
  const Scratch dir;
  const e2e::RunResult r = prep_series(dir, texts, with(kTrans, {"--drop-outliers"}));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json p = provenance(dir, "cu");
  EXPECT_EQ(p["scans"][0]["outlier"], true);
  EXPECT_EQ(p["scans"][0]["used"], false);
  EXPECT_EQ(p["scans_used"], 4);
  const double e0 = p["e0"];
  for (const auto& [x, mu] : e2e::read_points(dir.file("cu.dat")).xy) {
    const double e = x + e0;
    double nearest = 1e9;
    for (const double f : foil().energy) nearest = std::min(nearest, std::fabs(f - e));
    ASSERT_LT(nearest, 0.01) << "a point at " << e << " eV";
  }
}

TEST(SeriesProgram, FileOfSeveralScansReadWholeOrOneByOne) {
  // Two scans in one file: separated by header lines, or the energy
  // jumping back to the start.
  const std::string second = scan_file(0.7, 0.002, 91);
  const std::string rows_of_second = second.substr(second.find('\n', second.find("irefer")) + 1);
  const std::string files[] = {
      scan_file(0.0, 0.002, 90) + "# scan 2\n# energy i0 itrans irefer\n" + rows_of_second,
      scan_file(0.0, 0.002, 90) + rows_of_second,
  };
  for (const std::string& text : files) {
    const Scratch dir;
    dir.write("two.dat", text);
    e2e::RunResult r = e2e::run(dir, kPrep, with(kTrans, {"--align", "two.dat"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    json p = provenance(dir, "cu");
    ASSERT_EQ(p["scans"].size(), 2u);
    EXPECT_EQ(p["scans"][1]["scan"], 2);
    EXPECT_NEAR(double(p["scans"][1]["energy_shift"]), -0.7, 0.02);
    EXPECT_EQ(p["scans"][0]["sha256"], p["scans"][1]["sha256"]);
    // One source file: the record's own digest and size are that file's,
    // not those of a scan cut out of it.
    EXPECT_EQ(p["sha256"], p["scans"][0]["sha256"]);
    EXPECT_EQ(p["bytes"], text.size());

    r = e2e::run(dir, kPrep, with(kTrans, {"--scan", "2", "--force", "two.dat"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    p = provenance(dir, "cu");
    ASSERT_EQ(p["scans"].size(), 1u);
    EXPECT_EQ(p["scans"][0]["scan"], 2);
    EXPECT_EQ(p["points_read"], std::count(rows_of_second.begin(), rows_of_second.end(), '\n'));
    EXPECT_EQ(p["sha256"], p["scans"][0]["sha256"]);
    EXPECT_EQ(p["bytes"], text.size());
    // The second scan's rows as the file numbers its lines.
    const auto lines_before = std::count(text.begin(), text.begin() + text.find(rows_of_second), '\n');
    EXPECT_EQ(p["data_lines"][0], lines_before + 1);
  }
}

TEST(SeriesProgram, RefusalsNameTheFileAndWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::vector<std::string> args;
    const char* message;
  };
  std::string flat_reference = "# energy i0 itrans irefer\n";
  for (int i = 0; i < 400; ++i)
    flat_reference += std::to_string(8800 + 2 * i) + " 100000 " + std::to_string(50000 - 40 * (i > 150 ? 300 : 0)) + " 20000\n";
  const ScanPoints far = shifted(copy_of_foil(0.0, 0.0, 1), 3000.0);
  std::string far_text = "# energy i0 itrans irefer\n";
  for (std::size_t i = 0; i < far.energy.size(); ++i)
    far_text += std::to_string(far.energy[i]) + " 100000 " + std::to_string(1e5 * std::exp(-far.mu[i])) + " 1000\n";
  const std::string a = scan_file(0.0, 0.002, 1), b = scan_file(0.5, 0.002, 2);
  const Case cases[] = {
      // Edges 3000 eV apart are not repeats; forced, the ranges do not meet.
      {"edges apart", {a, far_text}, kTrans, "cu_2.dat has E0 = 11977.58 eV, 3000.00 eV above it"},
      {"ranges apart", {a, far_text}, with(kTrans, {"--force"}), "cu_2.dat: scan 1"},
      {"reference without an edge", {flat_reference}, with(kTrans, {"--ref", "itrans", "irefer"}),
       "cu_1.dat: the reference foil (--ref itrans irefer"},
      {"scan beyond the blocks", {a}, with(kTrans, {"--scan", "2"}), "file cu_1.dat holds 1 scan(s); --scan 2"},
      {"reference columns missing", {a, b}, with(kTrans, {"--ref", "itrans", "ifoil"}), "cu_1.dat"},
      {"reference columns the wrong way round", {a, b}, with(kTrans, {"--ref", "irefer", "itrans"}),
       "cu_1.dat: the reference foil (--ref irefer itrans, mu = ln(irefer/itrans)) falls across its edge"},
      {"reference far from the tabulated edge", {a, b},
       with(kTrans, {"--ref", "itrans", "irefer", "--ref-e0", "9010"}), "cu_1.dat: the reference edge found at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scratch dir;
    for (std::size_t j = 0; j < c.texts.size(); ++j) dir.write("cu_" + std::to_string(j + 1) + ".dat", c.texts[j]);
    const auto before = dir.listing();
    std::vector<std::string> args = c.args;
    for (std::size_t j = 0; j < c.texts.size(); ++j) args.push_back("cu_" + std::to_string(j + 1) + ".dat");
    const e2e::RunResult r = e2e::run(dir, kPrep, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out + r.err, HasSubstr(c.message));
    EXPECT_EQ(dir.listing(), before);
  }
  // --force applies the far calibration, with a warning.
  const Scratch dir;
  const e2e::RunResult r =
      prep_series(dir, {a, b}, with(kTrans, {"--ref", "itrans", "irefer", "--ref-e0", "9010", "--force"}));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.err, HasSubstr("Applied as --force asks"));
}

TEST(SeriesProgram, RealQuickScanCalibratedOnItsManganeseFoil) {
  // APS 10-BM: a Mn foil between It and Iref. Its edge is found near
  // 6537.6 eV on the scan's scale; on the tabulated 6539 eV the sample's
  // E0 (6556.98 eV as measured) moves up by the same 1.5 eV.
  const Scratch dir;
  dir.copy_in(kSeriesData / "APS10BM_2019.dat", "mno2_a.dat");
  dir.copy_in(kSeriesData / "APS10BM_2019.dat", "mno2_b.dat");
  const e2e::RunResult r = e2e::run(dir, kPrep, {"--merge", "--trans", "Io", "It", "--ref", "It", "Iref", "--ref-e0",
                                                 "6539", "--name", "mno2", "mno2_a.dat", "mno2_b.dat"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json p = provenance(dir, "mno2");
  ASSERT_EQ(p["scans"].size(), 2u);
  for (const json& s : p["scans"]) {
    EXPECT_NEAR(double(s["e0_ref"]), 6537.6, 0.5);
    EXPECT_NEAR(double(s["energy_shift"]), 6539.0 - double(s["e0_ref"]), 0.001);
    EXPECT_TRUE(s["glitches"].empty()) << s["glitches"];
    EXPECT_LT(double(s["deviation"]), 1e-5);  // the same scan twice
  }
  EXPECT_NEAR(double(p["e0"]), 6556.98 + double(p["scans"][0]["energy_shift"]), 1.0);
  EXPECT_EQ(p["source"], "mno2_a.dat");
  EXPECT_TRUE(p["binned"]);
  // The merged spectrum runs through chiextract to the end, and the export
  // for fitting programs names both scans and their calibration.
  ASSERT_EQ(e2e::run(dir, e2e::kChiextract).status, 0);
  const e2e::RunResult x = e2e::run(dir, kExport);
  ASSERT_EQ(x.status, 0) << x.err;
  const std::string chi = dir.read("mno2.chi");
  EXPECT_THAT(chi, HasSubstr("# source: mno2_a.dat  sha256: " + std::string(p["sha256"])));
  EXPECT_THAT(chi, HasSubstr("# scan 2: mno2_b.dat block 1"));
  EXPECT_THAT(chi, HasSubstr("#   shift: +" + p["scans"][0]["energy_shift"].dump() + " eV"));
  EXPECT_THAT(chi, HasSubstr("reference edge: 6537."));
}

TEST(SeriesProgram, RemoveTakesThePointItNamesFromEachScanThatHasOne) {
  // The real repeats of the MnO2 quick scan (data/repeats): scan 2's
  // glitch shows as a suspect at 7012.09 eV among its own points, and as a
  // glitch at 7012.72 eV, the first scan's point beside it. Each row: the
  // energies --remove names, what each scan loses, and the glitches left
  // to scan 2; an energy that names no point of any scan is refused.
  struct RemoveCase {
    const char* remove;
    std::vector<std::vector<double>> removed;  // eV, each scan's
    std::size_t glitches_of_2;
  };
  const RemoveCase cases[] = {
      {"7012.09", {{}, {7012.086}, {}}, 0},  // the suspect, and with it the glitch it made
      {"7012.72", {{7012.717}, {}, {}}, 1},  // the first scan's good point: the glitch stays
      {"7012.72,7012.09,7012.09", {{7012.717}, {7012.086}, {}}, 0},
      {"7013.5", {}, 0},
  };
  const std::filesystem::path repeats = kSeriesData.parent_path() / "repeats";
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.remove);
    const Scratch dir;
    std::vector<std::string> args = {"--merge", "--trans", "Io", "It", "--ref", "It", "Iref", "--ref-e0", "6539",
                                     "--name", "mno2", "--remove", c.remove};
    for (const char* name : {"mno2_1.dat", "mno2_2.dat", "mno2_3.dat"}) {
      dir.copy_in(repeats / name);
      args.push_back(name);
    }
    const e2e::RunResult r = e2e::run(dir, kPrep, args);
    if (c.removed.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_THAT(r.out, HasSubstr("Error: --remove 7013.50: no scan has a point within 0.05 eV of it (calibrated "
                                   "scale); the nearest: 7012.72 eV in scan 1, 7012.09 eV in scan 2, 7012.41 eV "
                                   "in scan 3"));
      EXPECT_EQ(dir.listing().size(), 3u) << "a refusal wrote files";
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const json p = provenance(dir, "mno2");
    const std::vector<std::string> lines = e2e::split_lines(r.out);
    for (std::size_t j = 0; j < 3; ++j) {
      SCOPED_TRACE(testing::Message() << "scan " << j + 1);
      const json& removed = p["scans"][j]["removed"];
      ASSERT_EQ(removed.size(), c.removed[j].size()) << removed;
      std::string said = "  removed by hand (--remove): ";
      for (std::size_t k = 0; k < removed.size(); ++k) {
        EXPECT_NEAR(double(removed[k]), c.removed[j][k], 0.001);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.2f", k ? ", " : "", c.removed[j][k]);
        said += buf;
      }
      // The scan's line, then what was removed from it.
      const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.starts_with("Scan " + std::to_string(j + 1) + ": ");
      });
      ASSERT_NE(line, lines.end());
      ASSERT_NE(line + 1, lines.end());
      if (removed.empty())
        EXPECT_FALSE(line[1].starts_with("  removed by hand")) << line[1];
      else
        EXPECT_EQ(line[1], said + " eV");
    }
    EXPECT_EQ(p["scans"][1]["glitches"].size(), c.glitches_of_2);
    // A suspect removed is not listed as one left.
    EXPECT_EQ(r.out.find("not removed; --remove E1,E2,... removes points: 7012.09") == std::string::npos,
              !c.removed[1].empty())
        << r.out;
  }
}

}  // namespace
