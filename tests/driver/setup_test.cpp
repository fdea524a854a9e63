// The analysis set-up: scale, range, roughness limit, uncertainties, window
// corners, and the input it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_data.hpp"
#include "driver/stages.hpp"
#include "io/run_error.hpp"

namespace chiextract::detail {

namespace {

using testing::HasSubstr;

constexpr char kFile[] = "k.dat";

// Energies in eV from -50 to 1500 (600 points): a smoothed edge at 0 with a
// slow wiggle and a falling slope.
void energy_spectrum(SpectrumRecord& sp) {
  sp.NPTS = 600;
  for (int i = 0; i < sp.NPTS; ++i) {
    const float e = -50.0f + static_cast<float>(i) * (1550.0f / 599.0f);
    sp.XD[i] = e;
    sp.MU[i] = static_cast<float>(0.5 + 0.5 * std::tanh(e / 15.0) + 0.05 * std::sin(e / 40.0) -
                                  1e-4 * e);
  }
}

// k values in 1/A from 0 to 19.95 (400 points), a damped oscillation on a
// falling line.
void k_spectrum(SpectrumRecord& sp) {
  sp.NPTS = 400;
  for (int i = 0; i < sp.NPTS; ++i) {
    const float k = 0.05f * static_cast<float>(i);
    sp.XD[i] = k;
    sp.MU[i] = static_cast<float>(1.0 + 0.1 * std::sin(2.0 * k) * std::exp(-0.05 * k) - 0.01 * k);
  }
}

// k values on the grid itself, mu = k^2 / 2: the resampling reproduces the
// points exactly and every derivative is exact in float.
void parabola_on_grid(SpectrumRecord& sp) {
  sp.NPTS = kGridPoints;
  for (int i = 0; i < sp.NPTS; ++i) {
    const float k = static_cast<float>(i) * kGridStep;
    sp.XD[i] = k;
    sp.MU[i] = 0.5f * (k * k);
  }
}

float mu_energy(float e) {
  return static_cast<float>(0.5 + 0.5 * std::tanh(e / 15.0) + 0.05 * std::sin(e / 40.0) - 1e-4 * e);
}
float mu_k(float k) {
  return static_cast<float>(1.0 + 0.1 * std::sin(2.0 * k) * std::exp(-0.05 * k) - 0.01 * k);
}

enum class Data { energy, k, parabola };

std::unique_ptr<RunData> make_run(Data data, float x1, float x2) {
  auto run = std::make_unique<RunData>();
  switch (data) {
    case Data::energy: energy_spectrum(run->spectrum); break;
    case Data::k: k_spectrum(run->spectrum); break;
    case Data::parabola: parabola_on_grid(run->spectrum); break;
  }
  run->par.X1 = x1;
  run->par.X2 = x2;
  run->par.XX = {x1, x2};
  run->par.FLAT = 0.5f;
  run->par.KPOWER = 2;
  return run;
}

// The set-up of the run's parameters and spectrum, into run.setup.
void set_up(RunData& run, std::ostream& warnings) {
  set_up_analysis(run.par, run.spectrum, kFile, warnings, run.setup);
}

float energy_to_k(float e) { return 0.51239f * std::sqrt(e); }

struct RangeCase {
  const char* label;
  Data data;
  float x1, x2;
  bool kscale;
  float kmin, kmax;
  int n0, ntop, nr;
};

TEST(SetUpAnalysis, ChoosesTheScaleAndTheAnalysisPoints) {
  const RangeCase cases[] = {
      {"energy 30 to 700 eV", Data::energy, 30.0f, 700.0f, false, energy_to_k(30.0f),
       energy_to_k(700.0f), 46, 218, 172},
      {"k 2 to 12", Data::k, 2.0f, 12.0f, true, 2.0f, 12.0f, 33, 193, 160},
      // 25 itself still means k; the limit beyond the grid takes its last point.
      {"X2 = 25 is a k value", Data::energy, 5.0f, 25.0f, true, 5.0f, 25.0f, 81, 320, 239},
      {"X2 = 25.1 is an energy", Data::energy, 5.0f, 25.1f, false, energy_to_k(5.0f),
       energy_to_k(25.1f), 19, 42, 23},
      // Both limits halfway between grid points: the lower point wins.
      {"limits halfway", Data::k, 2.03125f, 12.03125f, true, 2.03125f, 12.03125f, 33, 193, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto run = make_run(c.data, c.x1, c.x2);
    std::ostringstream warnings;
    set_up(*run, warnings);
    // Energies run on the k scale are warned of; nothing else here is.
    if (c.kscale && c.data == Data::energy)
      EXPECT_THAT(warnings.str(), testing::HasSubstr("abscissae reach 1500"));
    else
      EXPECT_EQ(warnings.str(), "");
    EXPECT_EQ(run->setup.KSCALE, c.kscale);
    EXPECT_EQ(run->setup.KMIN, c.kmin);
    EXPECT_EQ(run->setup.KMAX, c.kmax);
    EXPECT_EQ(run->setup.N0, c.n0);
    EXPECT_EQ(run->setup.NTOP, c.ntop);
    EXPECT_EQ(run->setup.NR, c.nr);
    ASSERT_EQ(run->setup.NK, kGridPoints);
    for (int i = 0; i < kGridPoints; ++i)
      ASSERT_EQ(run->setup.KGRID[i], static_cast<float>(i) * 0.0625f) << "i=" << i;
    // Grid indices N0 .. NTOP are copied, NR + 1 of them.
    for (int j = 0; j <= run->setup.NR; ++j) {
      const int g = run->setup.N0 - 1 + j;
      ASSERT_EQ(run->setup.KS[j], run->setup.KGRID[g]) << "j=" << j;
      ASSERT_EQ(run->setup.MS[j], run->setup.MUK[g]) << "j=" << j;
    }
    EXPECT_EQ(run->setup.KS[run->setup.NR + 1], 0.0f);
    // The resampling that matches the scale: grid point 100 is k = 6.1875,
    // an energy of 145.9 eV. Linear interpolation between the spectrum's
    // points is within 0.01 of the curve; the wrong scale is off by 0.2.
    const float k = run->setup.KGRID[100];
    const float expected =
        c.kscale ? (c.data == Data::k ? mu_k(k) : mu_energy(k)) : mu_energy((k * k) * 3.8103f);
    EXPECT_NEAR(run->setup.MUK[100], expected, 0.01f);
    EXPECT_EQ(run->setup.NFFT, 2048);
    EXPECT_EQ(run->setup.MFFT, 11);
  }
}

TEST(SetUpAnalysis, RoughnessOfAParabolaOnTheGrid) {
  // mu = k^2/2 sampled on the grid: D1 = k inside, k(1) + h/2 and
  // k(NR-1) + h/2 at the ends; D2 = 0.5, 0.75, 1, ..., 1, 0.75, 0.5. Every
  // value is exact in float, so D = NR - 1.5 exactly; summing one point too
  // many or too few, or taking the wrong end slopes, changes it.
  auto run = make_run(Data::parabola, 2.0f, 12.0f);
  std::ostringstream warnings;
  set_up(*run, warnings);
  ASSERT_EQ(run->setup.NR, 160);
  EXPECT_EQ(run->setup.D1[1], run->setup.KS[1]);
  EXPECT_EQ(run->setup.D1[0], run->setup.KS[0] + 0.03125f);
  EXPECT_EQ(run->setup.D2[0], 0.5f);
  EXPECT_EQ(run->setup.D2[1], 0.75f);
  EXPECT_EQ(run->setup.D2[80], 1.0f);
  EXPECT_EQ(run->setup.D2[158], 0.75f);
  EXPECT_EQ(run->setup.D2[159], 0.5f);
  EXPECT_EQ(run->setup.D2[160], 0.0f);  // nothing beyond NR is differentiated
  EXPECT_EQ(run->setup.D, 158.5f);
  EXPECT_EQ(run->setup.DLIM, 158.5f * 0.02f);
}

TEST(SetUpAnalysis, RoughnessIsTheFloatSumOfTheSecondDerivative) {
  for (Data data : {Data::energy, Data::k}) {
    SCOPED_TRACE(data == Data::energy ? "energy" : "k");
    auto run = data == Data::energy ? make_run(data, 30.0f, 700.0f) : make_run(data, 2.0f, 12.0f);
    std::ostringstream warnings;
    set_up(*run, warnings);
    float d = 0.0f;
    for (int i = 0; i < run->setup.NR; ++i) d += std::fabs(run->setup.D2[i]);
    EXPECT_GT(d, 0.0f);
    EXPECT_EQ(run->setup.D, d);
    EXPECT_EQ(run->setup.DLIM, d * 0.02f);
  }
}

TEST(SetUpAnalysis, UncertaintyFallsOffAsAGaussianInK) {
  // On the uniform grid DK / (KS(i+1) - KS(i)) is exactly 1.
  for (Data data : {Data::energy, Data::k}) {
    SCOPED_TRACE(data == Data::energy ? "energy" : "k");
    auto run = data == Data::energy ? make_run(data, 30.0f, 700.0f) : make_run(data, 2.0f, 12.0f);
    std::ostringstream warnings;
    set_up(*run, warnings);
    const int nr = run->setup.NR;
    EXPECT_EQ(run->setup.DK, 0.0625f);
    for (int i = 0; i < nr - 1; ++i) {
      const float q = run->setup.KS[i] / run->setup.KS[nr - 1];
      ASSERT_EQ(run->setup.DY[i], std::exp(-0.75f * (q * q))) << "i=" << i;
    }
    EXPECT_EQ(run->setup.DY[nr - 1], run->setup.DY[nr - 2]);
    EXPECT_LT(run->setup.DY[nr - 1], run->setup.DY[0]);
    // The fit's copies are the float values widened, point for point.
    for (int i = 0; i < nr; ++i) {
      ASSERT_EQ(run->setup.KSD[i], static_cast<double>(run->setup.KS[i])) << "i=" << i;
      ASSERT_EQ(run->setup.MSD[i], static_cast<double>(run->setup.MS[i])) << "i=" << i;
      ASSERT_EQ(run->setup.DYD[i], static_cast<double>(run->setup.DY[i])) << "i=" << i;
    }
  }
}

struct CornerCase {
  const char* label;
  Data data;
  float xx1, xx2, flat;
  std::array<float, 4> win;
};

TEST(SetUpAnalysis, WindowCorners) {
  // Energy limits are converted first, then the taper is taken in float.
  const float e1 = energy_to_k(40.0f), e4 = energy_to_k(600.0f);
  const float ew = e4 - e1, et = (ew - ew * 0.5f) / 2.0f;
  const CornerCase cases[] = {
      {"flat half", Data::k, 2.0f, 14.0f, 0.5f, {2.0f, 5.0f, 11.0f, 14.0f}},
      {"flat quarter", Data::k, 3.0f, 11.0f, 0.25f, {3.0f, 6.0f, 8.0f, 11.0f}},
      {"full Hann window", Data::k, 2.0f, 14.0f, 0.0f, {2.0f, 8.0f, 8.0f, 14.0f}},
      {"box", Data::k, 2.0f, 14.0f, 1.0f, {2.0f, 2.0f, 14.0f, 14.0f}},
      {"zero width", Data::k, 6.0f, 6.0f, 0.5f, {6.0f, 6.0f, 6.0f, 6.0f}},
      {"energies", Data::energy, 40.0f, 600.0f, 0.5f, {e1, e1 + et, e4 - et, e4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto run = c.data == Data::energy ? make_run(c.data, 30.0f, 700.0f)
                                      : make_run(c.data, 2.0f, 12.0f);
    run->par.XX = {c.xx1, c.xx2};
    run->par.FLAT = c.flat;
    std::ostringstream warnings;
    set_up(*run, warnings);
    EXPECT_EQ(run->setup.WIN, c.win);
  }
}

enum class Base { energy, k };

struct InputCase {
  const char* label;
  Base base;
  void (*change)(RunData&);
  std::vector<const char*> refusal;  // substrings of the message; empty: accepted
  const char* warning;               // what standard error receives
};

TEST(SetUpAnalysis, RefusesOnlyInputItCannotRun) {
  const InputCase cases[] = {
      {"as given", Base::k, [](RunData&) {}, {}, ""},
      {"one point", Base::k, [](RunData& r) { r.spectrum.NPTS = 1; }, {kFile, "at least 2"}, ""},
      {"no points", Base::k, [](RunData& r) { r.spectrum.NPTS = 0; }, {kFile, "at least 2"}, ""},
      {"first pair equal at 0", Base::k, [](RunData& r) { r.spectrum.XD[1] = 0.0f; },
       {kFile, "points 1 and 2"}, ""},
      {"first pair equal at -0", Base::k,
       [](RunData& r) { r.spectrum.XD[0] = r.spectrum.XD[1] = -0.0f; }, {kFile, "points 1 and 2"}, ""},
      {"first pair equal above 0", Base::k,
       [](RunData& r) { r.spectrum.XD[0] = r.spectrum.XD[1] = 0.02f; }, {kFile, "points 1 and 2"}, ""},
      // Below 0 the pair is never used by the resampling.
      {"first pair equal below 0", Base::k,
       [](RunData& r) { r.spectrum.XD[0] = r.spectrum.XD[1] = -0.5f; }, {}, ""},
      // No target below the last abscissa, and no point in the range: refused
      // as a range beyond the data.
      {"first pair equal, nothing above 0", Base::k,
       [](RunData& r) {
         r.spectrum.NPTS = 3;
         r.spectrum.XD[0] = r.spectrum.XD[1] = r.spectrum.XD[2] = 0.0f;
       },
       {"X1=2 to X2=12 (1/A) holds 0 of its 3 points", "the data end at 0"}, ""},
      {"repeated abscissa inside", Base::k, [](RunData& r) { r.spectrum.XD[200] = r.spectrum.XD[199]; },
       {}, ""},
      {"abscissae going backwards twice", Base::k,
       [](RunData& r) {
         r.spectrum.XD[101] = r.spectrum.XD[100] - 0.01f;
         r.spectrum.XD[301] = r.spectrum.XD[300] - 0.01f;
       },
       {},
       "Warning: file k.dat: the abscissae are not ascending: point 102 lies below point 101\n"},
      {"two analysis points", Base::k,
       [](RunData& r) {
         r.par.X1 = 5.0f;
         r.par.X2 = 5.1f;
       },
       {"X1=5", "X2=5.1"}, ""},
      {"KMAX below KMIN", Base::k,
       [](RunData& r) {
         r.par.X1 = 12.0f;
         r.par.X2 = 2.0f;
       },
       {"X1=12", "X2=2"}, ""},
      {"range refused before the window", Base::k,
       [](RunData& r) {
         r.par.X1 = 5.0f;
         r.par.X2 = 5.1f;
         r.par.FLAT = 1.5f;
       },
       {"X1=5", "X2=5.1"}, ""},
      {"negative X1 on the energy scale", Base::energy, [](RunData& r) { r.par.X1 = -1.0f; },
       {"Error"}, ""},
      {"negative XX1 on the energy scale", Base::energy,
       [](RunData& r) { r.par.XX[0] = -1.0f; }, {"XX1=-1", "negative"}, ""},
      {"negative XX2 on the energy scale", Base::energy,
       [](RunData& r) { r.par.XX = {0.0f, -1.0f}; }, {"XX2=-1", "negative"}, ""},
      {"XX1 = -0 on the energy scale", Base::energy, [](RunData& r) { r.par.XX[0] = -0.0f; }, {},
       ""},
      {"negative XX1 on the k scale", Base::k, [](RunData& r) { r.par.XX[0] = -1.0f; }, {}, ""},
      {"XX1 above XX2", Base::k, [](RunData& r) { r.par.XX = {12.0f, 11.5f}; },
       {"XX1=12", "XX2=11.5"}, ""},
      {"FLAT above 1", Base::k, [](RunData& r) { r.par.FLAT = 1.5f; }, {"FLAT=1.5"}, ""},
      {"FLAT below 0", Base::k, [](RunData& r) { r.par.FLAT = -0.1f; }, {"FLAT=-0.1"}, ""},
      {"FLAT not a number", Base::k,
       [](RunData& r) { r.par.FLAT = std::numeric_limits<float>::quiet_NaN(); }, {"FLAT="}, ""},
      {"FLAT 0", Base::k, [](RunData& r) { r.par.FLAT = 0.0f; }, {}, ""},
      {"FLAT 1", Base::k, [](RunData& r) { r.par.FLAT = 1.0f; }, {}, ""},
      {"negative power, window from 0", Base::k,
       [](RunData& r) {
         r.par.KPOWER = -1;
         r.par.XX[0] = 0.0f;
       },
       {"KPOWER=-1"}, ""},
      {"negative power, window from below 0", Base::k,
       [](RunData& r) {
         r.par.KPOWER = -1;
         r.par.XX[0] = -1.0f;
       },
       {"KPOWER=-1"}, ""},
      {"negative power, window from the edge energy", Base::energy,
       [](RunData& r) {
         r.par.KPOWER = -1;
         r.par.XX[0] = 0.0f;
       },
       {"KPOWER=-1"}, ""},
      {"negative power, window above 0", Base::k,
       [](RunData& r) {
         r.par.KPOWER = -1;
         r.par.XX[0] = 0.0625f;
       },
       {}, ""},
      {"power 0, window from 0", Base::k,
       [](RunData& r) {
         r.par.KPOWER = 0;
         r.par.XX[0] = 0.0f;
       },
       {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto run = c.base == Base::energy ? make_run(Data::energy, 30.0f, 700.0f)
                                      : make_run(Data::k, 2.0f, 12.0f);
    run->par.XX = c.base == Base::energy ? std::array<float, 2>{40.0f, 600.0f}
                                         : std::array<float, 2>{2.5f, 11.5f};
    c.change(*run);
    std::ostringstream warnings;
    if (c.refusal.empty()) {
      EXPECT_NO_THROW(set_up(*run, warnings));
    } else {
      try {
        set_up(*run, warnings);
        ADD_FAILURE() << "accepted";
      } catch (const RunError& e) {
        for (const char* part : c.refusal) EXPECT_THAT(e.what(), HasSubstr(part));
      }
    }
    EXPECT_EQ(warnings.str(), c.warning);
  }
}

}  // namespace

}  // namespace chiextract::detail
