#include "merge/calibration.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "merge/common_grid.hpp"

namespace chiextract::beamline {

namespace {

constexpr double kCoarseStep = 0.1;         // eV
constexpr std::size_t kCoarseStride = 5;    // the coarse scan compares every 5th energy (0.5 eV apart)
constexpr double kShiftTolerance = 0.0005;  // eV, the golden section's final bracket
constexpr double kMinMatched = 0.5;         // fraction of the range's points that must match
constexpr double kSlopeHalfWidth = 1.0;   // eV: a derivative is the slope over 2 eV
constexpr double kFineStep = 0.1;         // eV: where the derivatives are compared
constexpr std::size_t kMinCubicPoints = 4;
constexpr double kInvPhi = 0.6180339887498949;

// The slope of the scan's local cubic over x - h to x + h: a derivative
// that can be taken at any energy, so both scans of a match are judged at
// the same energies whatever their sampling (comparing derivatives taken
// at differently placed points biases the shift by up to a few 0.01 eV at
// a sharp edge).
double slope_at(std::span<const double> energy, std::span<const double> mu, double x) {
  return (cubic_interpolate(energy, mu, x + kSlopeHalfWidth) -
          cubic_interpolate(energy, mu, x - kSlopeHalfWidth)) /
         (2.0 * kSlopeHalfWidth);
}

}  // namespace

std::optional<double> derivative_shift(std::span<const double> ref_energy,
                                       std::span<const double> ref_mu,
                                       std::span<const double> energy, std::span<const double> mu,
                                       double ref_e0) {
  if (ref_energy.size() < kMinCubicPoints || energy.size() < kMinCubicPoints) return std::nullopt;
  // The reference's derivative on a fine grid over the range, where it has data.
  std::vector<double> at, want;
  for (double x = ref_e0 - kAlignBelow; x <= ref_e0 + kAlignAbove; x += kFineStep) {
    if (x - kSlopeHalfWidth < ref_energy.front() || x + kSlopeHalfWidth > ref_energy.back()) continue;
    at.push_back(x);
    want.push_back(slope_at(ref_energy, ref_mu, x));
  }
  if (at.empty()) return std::nullopt;
  const std::size_t needed = static_cast<std::size_t>(std::ceil(kMinMatched * double(at.size())));
  const double lo = energy.front() + kSlopeHalfWidth, hi = energy.back() - kSlopeHalfWidth;
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // Mean squared difference for a shift s: the scan's energy E - s lands
  // on the reference's E.
  auto cost = [&](double s, std::size_t stride) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < at.size(); i += stride) {
      const double e = at[i] - s;
      if (e < lo || e > hi) continue;
      const double diff = slope_at(energy, mu, e) - want[i];
      sum += diff * diff;
      ++n;
    }
    return n * stride >= needed && n > 0 ? sum / double(n) : kNone;
  };

  const int steps = static_cast<int>(std::lround(kMaxAlignShift / kCoarseStep));
  double best = kNone;
  int best_step = 0;
  for (int k = -steps; k <= steps; ++k) {
    const double c = cost(k * kCoarseStep, kCoarseStride);
    if (c < best) {
      best = c;
      best_step = k;
    }
  }
  if (best == kNone) return std::nullopt;

  // Golden section within one coarse step on each side of the best.
  double a = (best_step - 1) * kCoarseStep, b = (best_step + 1) * kCoarseStep;
  double c = b - kInvPhi * (b - a), d = a + kInvPhi * (b - a);
  double fc = cost(c, 1), fd = cost(d, 1);
  while (b - a > kShiftTolerance) {
    if (fc <= fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - kInvPhi * (b - a);
      fc = cost(c, 1);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + kInvPhi * (b - a);
      fd = cost(d, 1);
    }
  }
  return (a + b) / 2.0;
}

}  // namespace chiextract::beamline
