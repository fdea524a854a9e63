#pragma once
// Energy alignment of repeated scans without a reference foil: matching
// the scans' own derivatives (a foil's edge: reference.hpp). A shift s is
// added to a scan's energies. Energies in eV, ascending and distinct.
#include <optional>
#include <span>

namespace chiextract::beamline {

inline constexpr double kAlignBelow = 20.0;    // eV below E0: the matched range starts here
inline constexpr double kAlignAbove = 50.0;    // eV above E0: and ends here
inline constexpr double kMaxAlignShift = 10.0; // eV: the shifts tried, -10 to +10

// The shift s that makes the derivative of (energy + s, mu) match the
// derivative of (ref_energy, ref_mu) best over ref_e0 - 20 eV to
// ref_e0 + 50 eV: least squares over energies 0.1 eV apart there. Each
// derivative is the slope over 2 eV of the scan's interpolating cubic, so
// both scans are compared at the same energies whatever their sampling. A
// coarse scan of |s| <= 10 eV in 0.1 eV steps, then a golden-section
// search inside the best step to 0.0005 eV. Empty when no shift matches at
// least half of the range, or a scan has fewer than four points.
std::optional<double> derivative_shift(std::span<const double> ref_energy,
                                       std::span<const double> ref_mu,
                                       std::span<const double> energy, std::span<const double> mu,
                                       double ref_e0);

}  // namespace chiextract::beamline
