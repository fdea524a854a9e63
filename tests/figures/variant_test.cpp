// Telling the variant of a run folder from its tables and its spectrum.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "chiextract/chiextract.hpp"
#include "figures/figures.hpp"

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

}  // namespace
