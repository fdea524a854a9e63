#pragma once
// The storage of one run, by lifetime: the analysis set-up, fixed once
// set_up_analysis has built it from PARFILE's values and the spectrum; the
// state of the smoothing search; and the workspaces the fit and the
// transform write on every pass. Each stage takes the parts it reads as
// const and only those it writes otherwise. Value-initialised, every
// number is 0 and every text blank, which several results rely on (the
// points past NR read as 0).
#include <array>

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

// Everything the stages derive from PARFILE's values and the spectrum
// before the first fit. Analysis points are counted from 0 here; grid
// points, as N0 and NTOP count them, from 1.
struct AnalysisSetUp {
  static constexpr int NK = kGridPoints;         // points of the k grid
  static constexpr int NFFT = kTransformPoints;  // points of the transform
  static constexpr int MFFT = kTransformStages;  // NFFT = 2^MFFT
  static constexpr float PI = kPi;               // 3.14159, not the float nearest pi
  static constexpr float SQRTPI = kSqrtPi;       // its square root in float

  bool KSCALE = false;  // abscissae and limits are k values (X2 <= 25), else energies in eV
  std::array<float, kGridPoints> KGRID{};  // k of each grid point, i x 0.0625 1/A
  std::array<float, kGridPoints> MUK{};    // the absorption resampled at KGRID (0 past the data)
  float KMIN = 0, KMAX = 0;  // the analysis range, 1/A
  int N0 = 0, NTOP = 0;      // grid points nearest KMIN and KMAX
  int NR = 0;                // analysis points: grid points N0 .. NTOP - 1
  int beyond_data = 0;       // analysis points past the last abscissa (absorption 0 there)
  // Grid points N0 .. NTOP: the NR analysis points and the one after them.
  std::array<float, kGridPoints> KS{};  // their k
  std::array<float, kGridPoints> MS{};  // the absorption there
  std::array<float, kGridPoints> D1{};  // dMS/dk at the analysis points
  std::array<float, kGridPoints> D2{};  // d2MS/dk2 at the analysis points
  float D = 0;     // roughness of the data: the float sum of |D2|
  float DLIM = 0;  // roughness limit of a fit, 0.02 D
  float DK = 0;    // mean k step of the analysis points
  std::array<float, kGridPoints> DY{};  // uncertainty of each analysis point
  std::array<float, 4> WIN{};           // window corners, 1/A
  std::array<double, kGridPoints> KSD{}, MSD{}, DYD{};  // KS, MS and DY widened for the fit
};

// Where the smoothing search stands; a fixed S's one fit uses S, S32 and
// B, with L and J 0.
struct SearchState {
  double S = 0;      // the S fitted: PARFILE's, or the search's current value
  float S32 = 0;     // S in float, as the lines and BGR.DAT's header print it
  double SBASE = 0;  // the S the steps of the current decade count from
  int NSTEP = 0;     // steps taken in the current decade
  int J = 0;         // the decade, 1 .. 6; 7 once the search has ended
  int L = 0;         // fits so far
  int NZERO = 0;     // fits so far whose roughness B was 0
  float B = 0;       // roughness of the last fit
};

// The background fit's storage. fit_start and BAND columns 4..7 are
// prepared once a run from the analysis points (prepare_fits) and shared
// by every fit; the rest is written by each fit.
struct FitWork {
  FitStart fit_start;
  std::array<double, kBandSize> BAND{};          // the spline system; columns 1..3 per fit
  LaneSolution lanes;  // the joint solves of the search's fits; scratch
  // The last fit: the background (column 1), its first and second
  // derivatives (2, 3) at the analysis points, its third per interval (4).
  std::array<double, kCoefSize> COEF{};
  // The search fits S and, beside it, the S values it would go on to (a
  // joint solve takes little more than one); it keeps the latest fits, as
  // a search also starts each decade again from an S it has just fitted:
  // two joint solves' worth, so that a step back into the fits before the
  // latest ones still finds its S.
  struct KeptFit {
    bool valid = false;
    double S = 0;
    double P = 0;                          // the fit's spline parameter
    float B = 0;                           // the roughness of its background
    std::array<double, kSolutionSize> solution;  // Q u (column 1), u (column 2); scratch
  };
  static constexpr int kKeptFits = 2 * kMaxLanes;
  std::array<KeptFit, kKeptFits> kept_fits;
  int next_kept = 0;  // the kept fit the next one replaces
};

// The transform's storage, written by each evaluation.
struct TransformWork {
  WindowFactors window;  // the window and weights of the last WIN and KPOWER evaluated
  std::array<float, kGridPoints> CHI{};    // chi(k) at the analysis points
  std::array<float, kGridPoints> CHIKW{};  // k^KPOWER x window x chi on the grid from k = 0
  // The transform, in place: XR holds its input, then both hold its real
  // and imaginary parts. On cache lines of their own: the transform's wide
  // vectors then never straddle two lines.
  alignas(64) std::array<float, kTransformPoints> XR{};
  alignas(64) std::array<float, kTransformPoints> XI{};
  std::array<float, kModulusPoints> F{};  // the transform's modulus
  TransformMeasures measures;             // the measures of F
};

// All storage of one run, allocated once. Constructed rather than
// value-initialised: every member but the search's scratch states its
// value (0, or blank), and the scratch, the joint solves' rows and the kept
// fits' solutions (some 330 KB, each row written before it is read), is
// neither zeroed nor touched, so a run does not fault its pages in for
// nothing.
struct RunData {
  RunData() {}  // NOLINT: user-provided, so that no member is zeroed but by its initialiser

  ParameterRecord par;      // PARFILE's values as read
  SpectrumRecord spectrum;  // the spectrum as read
  AnalysisSetUp setup;
  SearchState search;
  FitWork fit;
  TransformWork transform;
};

}  // namespace chiextract::detail
