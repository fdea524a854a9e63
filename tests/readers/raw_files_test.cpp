// The seven raw beamline files of tests/data/raw: the E0 found
// against the one listed in their README, the spectrum written, the quick
// scan binned; and the reader on the layouts they show.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "prep/binning.hpp"
#include "readers/text/raw_file.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::beamline {
namespace {

const std::filesystem::path kRaw = std::filesystem::path(PREP_DATA_DIR) / "raw";

PrepOptions options(const char* kind, const char* a = "", const char* b = "") {
  PrepOptions o;
  const std::string k = kind;
  if (k == "mu") o.mu = a;
  if (k == "trans") o.trans = std::array<std::string, 2>{a, b};
  if (k == "fluo") o.fluo = std::array<std::string, 2>{a, b};
  return o;
}

struct RawCase {
  const char* file;
  PrepOptions options;
  double e0;  // the E0 listed (python3-xraylarch's pre_edge), eV
  std::optional<double> stated;
  int read, merged;
  bool binned;
  const char* warned = "";  // the one warning of the preparation, "": none
};

const std::vector<RawCase>& raw_cases() {
  static const std::vector<RawCase> cases = {
      {"cu_10k.xmu", options("mu", "2"), 8977.58, 8980.0, 612, 0, false},
      {"ni_metal_rt.xdi", options(""), 8331.50, 8333.0, 418, 0, false},
      {"pt_metal_rt.xdi", options("trans", "i0", "itrans"), 11562.00, 11563.0, 418, 0, false},
      {"feo_rt1.xdi", options(""), 7122.93, std::nullopt, 412, 0, false},
      {"APS10BM_2019.dat", options("trans", "Io", "It"), 6556.98, 6540.0, 3464, 2, true},
      // Fluorescence on a steep background: the pre-edge line, extrapolated,
      // leaves the normalised mu rising across the analysis range.
      {"NSLS8ID_2019.dat", options("fluo", "iff", "i0"), 11860.40, 11867.0, 647, 0, false,
       "the normalised mu rises from 0.81 to 2.59 across the analysis range"},
      {"cu_romanglass.xdi", options("mu", "mufluor"), 8983.35, 8979.0, 473, 0, false},
  };
  return cases;
}

// The energies of a file's data rows, ascending.
std::vector<double> energies(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const RawFile raw = read_raw_file(text);
  std::vector<double> e;
  for (int r = 0; r < raw.blocks.back().rows(); ++r) e.push_back(raw.blocks.back().at(r, 0));
  std::sort(e.begin(), e.end());
  return e;
}

TEST(RawFiles, E0WithinOneEVOrOneStepAtTheEdgeOfTheListedOne) {
  for (const RawCase& c : raw_cases()) {
    SCOPED_TRACE(c.file);
    const Prepared p = prepare(kRaw / c.file, c.options);
    ASSERT_TRUE(p.e0_found.has_value());
    // One energy step at the edge: the wider of the steps on either side of
    // the listed E0.
    const auto e = energies(kRaw / c.file);
    const auto above = std::upper_bound(e.begin(), e.end(), c.e0);
    double step = 0;
    if (above != e.end() && above != e.begin()) {
      step = *above - *(above - 1);
      if (above + 1 != e.end()) step = std::max(step, *(above + 1) - *above);
      if (above - 1 != e.begin()) step = std::max(step, *(above - 1) - *(above - 2));
    }
    EXPECT_NEAR(p.e0, c.e0, std::max(1.0, step));
    EXPECT_EQ(p.e0_stated, c.stated);
    if (*c.warned == '\0') {
      EXPECT_TRUE(p.warnings.empty()) << p.warnings.front();
    } else {
      ASSERT_EQ(p.warnings.size(), 1u);
      EXPECT_THAT(p.warnings.front(), testing::HasSubstr(c.warned));
    }
    EXPECT_EQ(p.points_read, c.read);
    EXPECT_EQ(p.points_merged, c.merged);
    EXPECT_EQ(p.binned, c.binned);
    if (!c.binned) {
      EXPECT_EQ(p.points_written, c.read - c.merged);
    }
    EXPECT_GT(p.edge_step, 0);
    EXPECT_TRUE(p.normalized);
  }
}

TEST(RawFiles, TheSpectrumWrittenIsWhatTheProgramsRead) {
  for (const RawCase& c : raw_cases()) {
    SCOPED_TRACE(c.file);
    const Prepared p = prepare(kRaw / c.file, c.options);
    const Spectrum& sp = p.spectrum;
    ASSERT_EQ(sp.x.size(), sp.mu.size());
    ASSERT_LE(sp.x.size(), 1000u);
    EXPECT_EQ(static_cast<int>(sp.x.size()), p.points_written);
    EXPECT_LE(sp.title.size(), 128u);
    EXPECT_FALSE(sp.title.empty());
    for (std::size_t i = 1; i < sp.x.size(); ++i) ASSERT_LT(sp.x[i - 1], sp.x[i]) << i;
    // Normalised (not flattened): the pre-edge about 0, just above the
    // edge about 1.
    EXPECT_NEAR(sp.mu.front(), 0.0, 0.1);
    double sum = 0;
    int n = 0;
    for (std::size_t i = 0; i < sp.x.size(); ++i)
      if (sp.x[i] > 50 && sp.x[i] < 150) sum += sp.mu[i], ++n;
    ASSERT_GT(n, 0);
    EXPECT_NEAR(sum / n, 1.0, 0.25);
    // E - E0 of the first point: E0 subtracted.
    const auto e = energies(kRaw / c.file);
    EXPECT_NEAR(sp.x.front(), e.front() - p.e0, 1.0);
    // Read back by the programs' reader: the same floats.
    const auto dir = std::filesystem::temp_directory_path() / ("chiextract-raw-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "s.dat", std::ios::binary) << spectrum_text(sp); }
    const Spectrum back = read_spectrum(dir / "s.dat");
    std::filesystem::remove_all(dir);
    EXPECT_EQ(back.title, sp.title);
    EXPECT_EQ(back.x, sp.x);
    EXPECT_EQ(back.mu, sp.mu);
    // The PARFILE values: on the energy scale, within the data and the k grid.
    const Parameters& par = p.parameters;
    EXPECT_EQ(par.X1, 30.0f);
    EXPECT_GT(par.X2, 300.0f);
    EXPECT_LT(par.X2, sp.x.back());
    EXPECT_LE(k_of_energy(par.X2), kGridEndK + 1e-3);
    EXPECT_EQ(par.XX1, 50.0f);
    EXPECT_LT(par.XX2, par.X2);
    EXPECT_GE(std::count_if(sp.x.begin(), sp.x.end(), [](float x) { return x > 30; }), 20);
  }
}

TEST(RawFiles, TheQuickScanIsBinnedAboveTheEdgeNoWiderThanHalfTheKStep) {
  const Prepared p = prepare(kRaw / "APS10BM_2019.dat", options("trans", "Io", "It"));
  ASSERT_TRUE(p.binned);
  EXPECT_EQ(p.points_read, 3464);
  EXPECT_EQ(p.points_merged, 2);
  EXPECT_LE(p.points_written, 1000);
  EXPECT_GT(p.points_written, 600);
  // Above the edge, neighbouring points of the spectrum lie at most about
  // one bin apart in k where the scan is dense (0.004 1/A steps).
  const auto& x = p.spectrum.x;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 50) continue;
    ASSERT_LT(k_of_energy(x[i]) - k_of_energy(x[i - 1]), 2 * kBinK) << x[i];
  }
  EXPECT_THAT(p.provenance, testing::HasSubstr("\"binned\": true"));
}

TEST(RawFileReader, TheLayoutsOfTheRawFiles) {
  auto read = [](const char* f) {
    std::ifstream in(kRaw / f, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return read_raw_file(text);
  };
  {
    // An uncommented header with numbers in it; the label line after a rule.
    const RawFile f = read("APS10BM_2019.dat");
    EXPECT_EQ(f.kind, FileKind::plain);
    const RawBlock& b = f.blocks.back();
    EXPECT_EQ(b.columns, 5);
    EXPECT_EQ(b.labels, (std::vector<std::string>{"energy", "Io", "It", "Iref", "If"}));
    EXPECT_EQ(b.lines.front(), 19);
    EXPECT_EQ(b.rows(), 3464);
  }
  {
    // "# # energy i0 ...": comment characters stripped twice.
    const RawFile f = read("NSLS8ID_2019.dat");
    EXPECT_EQ(f.blocks.back().labels,
              (std::vector<std::string>{"energy", "i0", "ir", "it", "iff", "pba2_adc7"}));
  }
  {
    // XDI: Column.N with units and comments after them; the fields.
    const RawFile f = read("cu_romanglass.xdi");
    EXPECT_EQ(f.kind, FileKind::xdi);
    const RawBlock& b = f.blocks.back();
    EXPECT_EQ(b.labels[3], "ifluor");
    EXPECT_EQ(b.units[3], "");
    EXPECT_EQ(b.units[0], "eV");
    EXPECT_EQ(b.units[8], "sec");
    EXPECT_EQ(f.field("monochromator.DSPACING"), "3.13477  ||  13IDE:En:dspace.VAL");
    ASSERT_FALSE(f.comments.empty());
    EXPECT_EQ(f.comments[0], "summed cu_ka fluorescence data from CuXAFS_GlassGT1_C.001");
  }
}

TEST(RawFileReader, BlocksOfRowsAndTheirProblems) {
  const RawFile f = read_raw_file(
      "# scan 1\n# e a\n1 2\n3 4\n\n5 6\n# scan 2\n# e a b\n1 2 3\n1 2\n4 5 6\n7 8 x9\n# end\n");
  ASSERT_EQ(f.blocks.size(), 2u);
  EXPECT_EQ(f.blocks[0].rows(), 3) << "a blank line does not end a block";
  EXPECT_EQ(f.blocks[0].labels, (std::vector<std::string>{"e", "a"}));
  EXPECT_FALSE(f.blocks[0].problem.has_value());
  EXPECT_EQ(f.blocks[1].labels, (std::vector<std::string>{"e", "a", "b"}));
  EXPECT_EQ(f.blocks[1].rows(), 2);
  EXPECT_EQ(f.blocks[1].problem, "line 10 has 2 values where the rows above it have 3");
  EXPECT_EQ(f.trailer.size(), 1u);
  EXPECT_EQ(f.blocks[1].at(1, 2), 6.0);
}

TEST(RawFileReader, HostileBytesAreWordsNotCrashes) {
  const std::string junk("\x00\xff\x01 1 2\n\xef\xbb\xbf\n1 2\n\r\n", 17);
  const RawFile f = read_raw_file(junk);
  ASSERT_EQ(f.blocks.size(), 1u);
  EXPECT_EQ(f.blocks[0].rows(), 1);
}

}  // namespace
}  // namespace chiextract::beamline
