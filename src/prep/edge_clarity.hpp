#pragma once
// Whether a scan shows an edge at all: its edge step against the scatter of
// its points. A channel that saw no edge (the transmission of a dilute
// sample measured in fluorescence) still gives an E0 and an edge step, of
// the size of its noise. Energies in eV, ascending and distinct; mu of any
// scale.
#include <cstddef>
#include <optional>
#include <span>

namespace chiextract::beamline {

// An edge is clear when its step is at least this many times the noise:
// a step of a few times the scatter of single points is what noise alone
// makes between the pre-edge line and the post-edge curve.
inline constexpr double kClearEdgeFactor = 10.0;

struct EdgeClarity {
  bool found = false;  // an E0 was found (mu rises somewhere) and a point lies above it
  double e0 = 0;       // eV
  double step = 0;     // as given, or as edge_step() gives it
  // 1.4826 times the median |departure of a point from the quadratic
  // through its three neighbours on each side|, outside E0 - 20 to
  // E0 + 50 eV: the scatter of single points, which the EXAFS wiggles,
  // spread over many points, hardly move. 0 for points without scatter.
  double noise = 0;

  // step / noise (infinite for a positive step without noise).
  double ratio() const;
  // A positive step at least kClearEdgeFactor times the noise.
  bool clear() const;
};

// The edge of the scan at `e0` (when given) or at find_e0()'s E0, its
// step (`step` when given: the one the scan is normalised by, else
// edge_step()'s by the rule) and its noise, judged on every
// `noise_stride`-th point (from the first): the median of many points'
// scatter hardly moves when a part of them is left out. Needs nothing of
// the points: too few of them, or no rise, give found = false.
EdgeClarity edge_clarity(std::span<const double> energy, std::span<const double> mu,
                         std::optional<double> e0 = std::nullopt, std::size_t noise_stride = 1,
                         std::optional<double> step = std::nullopt);

}  // namespace chiextract::beamline
