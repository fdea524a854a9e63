#pragma once
// All storage of one run, allocated once: a value-initialised RunData has
// every number 0 and every text blank, which several results rely on.
#include <array>
#include <cstdint>

#include "fourier/measures.hpp"
#include "fourier/window.hpp"
#include "grid/grid.hpp"
#include "io/input_files.hpp"
#include "spline/fit_background.hpp"
#include "spline/spline_system.hpp"

// POSIX <limits.h> defines NZERO (the default nice value); the run's count
// of zero-roughness passes keeps its own name here.
#undef NZERO

namespace chiextract::detail {

struct RunData {
  // Parameters and spectrum as read.
  ParameterRecord par;
  float S32 = 0;  // float copy of par.S, printed as "S=" and "INIT. PARAMETER ="
  SpectrumRecord spectrum;
  float PI = 0, SQRTPI = 0;  // 3.14159 (not the exact pi) and its square root

  // Analysis set-up.
  bool KSCALE = false;  // abscissae and limits are k values (X2 <= 25)
  std::array<float, kGridPoints> MUK{}, KGRID{};
  int NK = 0;
  float KMIN = 0, KMAX = 0;
  int N0 = 0, NTOP = 0, NR = 0;
  int beyond_data = 0;  // analysis points past the last abscissa (absorption 0 there)
  std::array<float, kGridPoints> KS{}, MS{}, D1{}, D2{}, DY{};
  float D = 0, DLIM = 0, DK = 0;
  std::array<float, 4> WIN{};
  WindowFactors window;  // the window and weights of the last WIN and KPOWER evaluated
  std::array<double, kGridPoints> KSD{}, MSD{}, DYD{};
  int NFFT = 0, MFFT = 0;

  // Fit and evaluation. BAND columns 4..7 and fit_start are prepared with
  // the analysis points, once a run: every fit of the search shares them.
  FitStart fit_start;
  std::array<double, kBandSize> BAND{};
  // The search fits S and, beside it, the S it would go on to (the pair of
  // fits takes little more than one); it keeps the latest fits, as a
  // search also starts each decade again from an S it has just fitted.
  struct KeptFit {
    bool valid = false;
    double S = 0;
    std::array<double, kCoefSize> COEF{};
  };
  static constexpr int kKeptFits = 4;
  std::array<KeptFit, kKeptFits> kept_fits;
  int next_kept = 0;
  std::array<double, kPairScratchSize> BAND2{};  // BAND columns 1..3 of the second fit
  std::array<double, kCoefSize> COEF{};
  std::array<float, kGridPoints> CHI{}, CHIKW{};
  // On cache lines of their own: the transform's wide vectors then never
  // straddle two lines.
  alignas(64) std::array<float, kTransformPoints> XR{};
  alignas(64) std::array<float, kTransformPoints> XI{};
  std::array<float, kModulusPoints> F{};
  TransformMeasures measures;

  // Smoothing search.
  double SBASE = 0;
  int NSTEP = 0, J = 0, L = 0, NZERO = 0;
  float B = 0;
};

}  // namespace chiextract::detail
