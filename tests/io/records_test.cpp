// The library's Parameters and Spectrum into the run's fixed-width records
// and back: names and titles cut and blank-padded, the blanks cut again,
// the spectrum's capacity refused.
#include "io/records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/run_error.hpp"

namespace chiextract::detail {

namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// Takes all N characters by count, since the array has no terminating null; the padding blanks
// thus stay in the string and are compared too.
template <std::size_t N>
std::string as_string(const std::array<char, N>& text) {
  return std::string(text.data(), N);
}

struct TextCase {
  const char* what;
  std::string text;
  std::string record;   // as the record holds it, padded to its width
  std::string library;  // as it comes back
};

TEST(Records, FnameCutToSixteenAndPaddedThenTrimmed) {
  // The long name has 26 characters and keeps its first 16, "iron_oxide_k_edg". Trailing blanks of
  // a name look the same as padding, so "my file.dat   " comes back without them, while leading
  // and inner blanks survive.
  const TextCase cases[] = {
      {"short", "feo.dat", "feo.dat         ", "feo.dat"},
      {"exactly 16", "abcdefghijklmnop", "abcdefghijklmnop", "abcdefghijklmnop"},
      {"longer: cut", "iron_oxide_k_edge_scan.dat", "iron_oxide_k_edg", "iron_oxide_k_edg"},
      {"inner blanks kept, trailing cut", "my file.dat   ", "my file.dat     ", "my file.dat"},
      {"leading blanks kept", "  x.dat", "  x.dat         ", "  x.dat"},
      {"empty", "", std::string(16, ' '), ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    Parameters par;
    par.FNAME = c.text;
    par.X1 = 30.0f;
    par.X2 = 850.5f;
    par.XX1 = 50.25f;
    par.XX2 = 800.0f;
    par.FLAT = 0.5f;
    par.KPOWER = 3;
    // More digits than a float can hold: if either side of the round trip narrowed a double S to
    // float, the exact comparison below would fail.
    par.S = 0.30000000000000004;
    const ParameterRecord p = run_parameters(par);
    EXPECT_EQ(as_string(p.FNAME), c.record);
    const Parameters back = library_parameters(p);
    EXPECT_EQ(back.FNAME, c.library);
    EXPECT_EQ(back.X1, par.X1);
    EXPECT_EQ(back.X2, par.X2);
    EXPECT_EQ(back.XX1, par.XX1);
    EXPECT_EQ(back.XX2, par.XX2);
    EXPECT_EQ(back.FLAT, par.FLAT);
    EXPECT_EQ(back.KPOWER, par.KPOWER);
    EXPECT_EQ(back.S, par.S);
    // Neither of these is restored from the record; a caller that needs them must keep the
    // original Parameters.
    EXPECT_TRUE(back.FNAME_as_written.empty());
    EXPECT_TRUE(back.warnings.empty());
  }
}

TEST(Records, TitleCutTo128AndPaddedThenTrimmed) {
  const std::string long_title(200, 'T');
  // Text and padding add up to 128 in each record: "FeO K edge" is 10 characters plus 118 blanks,
  // "Cu foil" is 7 plus 121.
  const TextCase cases[] = {
      {"short", "FeO K edge", "FeO K edge" + std::string(118, ' '), "FeO K edge"},
      {"longer: cut", long_title, std::string(128, 'T'), std::string(128, 'T')},
      {"trailing blanks cut", "Cu foil  ", "Cu foil" + std::string(121, ' '), "Cu foil"},
      {"empty", "", std::string(128, ' '), ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Spectrum spectrum{c.text, {1.0f, 2.5f, -3.0f}, {0.5f, 0.25f, 0.125f}, "s.dat"};
    const auto sp = std::make_unique<SpectrumRecord>();
    store_spectrum(spectrum, "s.dat", *sp);
    EXPECT_EQ(as_string(sp->TITLE), c.record);
    EXPECT_EQ(sp->NPTS, 3);
    const Spectrum back = library_spectrum(*sp);
    EXPECT_EQ(back.title, c.library);
    EXPECT_EQ(back.x, spectrum.x);
    EXPECT_EQ(back.mu, spectrum.mu);
    // The name given to store_spectrum does not come back with the points, so the source is lost
    // on this path.
    EXPECT_TRUE(back.source.empty());
  }
}

TEST(Records, SpectrumBackHoldsOnlyTheCountedPoints) {
  auto sp = std::make_unique<SpectrumRecord>();
  sp->XD[0] = 1.0f;
  sp->XD[1] = 2.0f;
  sp->XD[2] = 3.0f;  // beyond NPTS: not a point
  sp->MU[0] = 4.0f;
  sp->MU[1] = 5.0f;
  // The count alone sets the length of both vectors: with 2 here, the 3.0 in XD[2] must not appear
  // in back.x.
  sp->NPTS = 2;
  const Spectrum back = library_spectrum(*sp);
  EXPECT_EQ(back.x, (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(back.mu, (std::vector<float>{4.0f, 5.0f}));
}

TEST(Records, SpectrumBeyondTheRecordRefused) {
  const auto sp = std::make_unique<SpectrumRecord>();
  // One spectrum exactly at the capacity and one a single point over it, so that a limit off by
  // one fails on either side.
  const std::vector<float> full(kMaxPoints, 1.0f), over(kMaxPoints + 1, 1.0f);
  store_spectrum(Spectrum{"t", full, full, ""}, "full.dat", *sp);
  EXPECT_EQ(sp->NPTS, kMaxPoints);
  // The spectrum's own source is empty here, so the name in the message can only be the second
  // argument.
  EXPECT_THAT([&] { store_spectrum(Spectrum{"t", over, over, ""}, "big.dat", *sp); },
              ThrowsMessage<RunError>(HasSubstr(
                  "spectrum big.dat has 1001 points, more than the limit of 1000 points")));
  // Two abscissae against one absorption: far below the capacity, so only the unequal lengths can
  // cause this refusal.
  EXPECT_THAT([&] { store_spectrum(Spectrum{"t", {1.0f, 2.0f}, {1.0f}, ""}, "odd.dat", *sp); },
              ThrowsMessage<RunError>(HasSubstr(
                  "spectrum odd.dat has 2 abscissae but 1 absorption values; they must pair up")));
}

}  // namespace

}  // namespace chiextract::detail
