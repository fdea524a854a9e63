// Telling the variant of a run folder from its tables and its spectrum.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>

#include "chiextract/chiextract.hpp"
#include "figures/figures.hpp"

namespace figures = chiextract::figures;

namespace {

namespace fs = std::filesystem;
using chiextract::Variant;

class RunFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "chiextract-figures-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A run of the example written to disk and read back as a user's folder
  // would be: the variant is then not known to the Reduction.
  chiextract::Reduction written_and_read(const chiextract::Parameters& par,
                                         const chiextract::Spectrum& sp, Variant v) {
    chiextract::write_run(chiextract::reduce(par, sp, v), dir_);
    std::ofstream(dir_ / "PARFILE") << chiextract::parfile_text(par);
    return chiextract::read_run(dir_);
  }

  fs::path dir_;
};

struct VariantCase {
  fs::path dir;  // PARFILE and the spectrum
  double S;      // 0: the search
  Variant variant;
};

const fs::path kExamples{EXAMPLES_DIR};
const fs::path kGolden = fs::path(E2E_DATA_DIR) / "golden";

TEST_F(RunFolder, TablesTellTheVariantOfBundledExamples) {
  const VariantCase cases[] = {
      {kExamples / "feo", 0.3, Variant::difference},
      {kExamples / "feo", 0.3, Variant::normalised},
      {kExamples / "cu10k", 0, Variant::difference},
      {kExamples / "cu10k", 0, Variant::normalised},
      {kExamples / "as_fluo", 0, Variant::normalised},  // absorption of 0.025: chi differs by 40 x
      {kGolden / "kscale_search", 0, Variant::normalised},  // abscissae already k
      {kGolden / "kscale_search", 0, Variant::difference},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir << " S=" << c.S << " variant "
                                    << static_cast<int>(c.variant));
    const fs::path& ex = c.dir;
    chiextract::Parameters par = chiextract::read_parfile(ex / "PARFILE");
    par.S = c.S;
    const chiextract::Spectrum sp = chiextract::read_spectrum(ex / par.FNAME);
    const chiextract::Reduction run = written_and_read(par, sp, c.variant);
    ASSERT_FALSE(run.variant);
    EXPECT_EQ(figures::tell_variant(run, sp), c.variant);
  }
}

TEST_F(RunFolder, ASpectrumThatIsNotTheRunsTellsNothing) {
  const fs::path ex = kExamples / "feo";
  chiextract::Parameters par = chiextract::read_parfile(ex / "PARFILE");
  par.S = 0.3;
  chiextract::Spectrum sp = chiextract::read_spectrum(ex / par.FNAME);
  const chiextract::Reduction run = written_and_read(par, sp, Variant::difference);
  for (float& mu : sp.mu) mu *= 1.01f;  // edited after the run
  EXPECT_FALSE(figures::tell_variant(run, sp));
  sp.mu.resize(1);
  sp.x.resize(1);
  EXPECT_FALSE(figures::tell_variant(run, sp));
}

// The weighted curve the figure draws is the transform's whole input: its
// sum with exp(2ikR), scaled by sqrt(pi)/16, gives FT.DAT's modulus, which
// CHIKN.DAT's NR rows alone do not when the window runs past them. Read
// back from a folder, so the curve is made from the tables' digits.
TEST_F(RunFolder, WeightedCurveIsTheTransformsWholeInput) {
  const fs::path ex = kExamples / "feo";
  struct Case {
    const char* what;
    float x2;  // the analysis range's end, eV
    bool zeros;
  };
  for (const Case& c : {Case{"window inside the range", 850, false},
                        Case{"window past the range", 500, true}}) {
    SCOPED_TRACE(c.what);
    chiextract::Parameters par = chiextract::read_parfile(ex / "PARFILE");
    par.S = 0.3;
    par.X2 = c.x2;
    const chiextract::Spectrum sp = chiextract::read_spectrum(ex / par.FNAME);
    const chiextract::Reduction run = written_and_read(par, sp, Variant::difference);
    const figures::WeightedCurve w = figures::weighted_over_window(run);
    ASSERT_GT(w.k.size(), run.k_grid.size());
    EXPECT_NEAR(w.k.back(), run.window[3], 0.0625);
    EXPECT_EQ(w.zeros_from.has_value(), c.zeros);
    for (std::size_t i = 0; i < w.k.size(); ++i)
      if (w.k[i] > run.kmax + 0.03f) {
        EXPECT_EQ(w.value[i], 0.0f) << "k = " << w.k[i];
      }
    double largest = 0, worst = 0;
    for (std::size_t j = 0; j < run.r.size(); ++j) {
      std::complex<double> sum = 0;
      for (std::size_t i = 0; i < w.k.size(); ++i)
        sum += static_cast<double>(w.value[i]) *
               std::polar(1.0, 2.0 * static_cast<double>(w.k[i]) * static_cast<double>(run.r[j]));
      const double mod = std::abs(sum) * std::sqrt(3.14159) / 16;
      largest = std::max(largest, static_cast<double>(run.ft_mod[j]));
      worst = std::max(worst, std::fabs(mod - run.ft_mod[j]));
    }
    EXPECT_LT(worst, 1e-3 * largest);
  }
}

}  // namespace
