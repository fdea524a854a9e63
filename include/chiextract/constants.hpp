#pragma once
// The fixed values of a reduction, each defined here once. Several are not
// the most exact values known; they are kept exactly as the programs have
// always had them (type and value), because the tables' bits depend on
// every one of them.
namespace chiextract {

// k (1/A) = 0.51239 sqrt(E - E0 in eV): the float the programs convert
// limits and abscissae with. Not sqrt(2 m_e)/hbar (0.512317...), and not
// the inverse of sqrt(3.8103) either: the two conversions differ as they
// always have.
inline constexpr float kKPerSqrtEV = 0.51239f;
// The same 0.51239 as a double, for conversions done in double (the
// preparation's binning and ranges, the export's figures); not the float
// above widened.
inline constexpr double kKPerSqrtEVDouble = 0.51239;

// E - E0 (eV) = 3.8103 k^2: the energy at which the resampling seeks each k
// of the grid. Not hbar^2/(2 m_e) (3.80998...).
inline constexpr float kEnergyPerK2 = 3.8103f;

// pi as the programs write it, 3.14159 (not the float nearest pi): the
// window's taper phase, and the R of the transform's points, i pi/128.
inline constexpr float kPi = 3.14159f;
// Its square root in float, sqrtf(3.14159f), written out so that it is a
// constant: the transform's scale, sqrt(pi)/16.
inline constexpr float kSqrtPi = 1.77245319f;

// X2 above this puts the limits and the abscissae on the energy scale (eV
// above the edge); at or below it they are k in 1/A.
inline constexpr float kScaleLimit = 25.0f;

// The k grid: k = i x 0.0625 1/A for i = 0 .. 319 (the step is exact in
// binary), onto which the spectrum is resampled and over which the fit runs.
inline constexpr float kGridStep = 0.0625f;
inline constexpr int kGridPoints = 320;

// The transform: 2048 = 2^11 points of k x 0.0625, zero beyond the grid,
// so that R = i pi/128 = i pi/(2048 x 0.0625) A.
inline constexpr int kTransformPoints = 2048;
inline constexpr int kTransformStages = 11;  // log2 of kTransformPoints
inline constexpr int kFtRows = 325;          // rows of FT.DAT (R = 0 .. 324 pi/128)

// Capacities of a run's input.
inline constexpr int kMaxPoints = 1000;      // points of a spectrum
inline constexpr int kTitleLength = 128;     // characters of the title kept
inline constexpr int kFileNameLength = 16;   // characters of FNAME kept

static_assert(1 << kTransformStages == kTransformPoints);

}  // namespace chiextract
