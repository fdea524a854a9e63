#pragma once
// The units of an energy column and their conversion to eV.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace chiextract::beamline {

inline constexpr double kHcEVAngstrom = 12398.4198;  // hc, eV Angstrom (CODATA 2018, to 0.1 meV A)
inline constexpr double kKeVBelow = 100;             // unstated energies all below it are keV

enum class EnergyUnit { eV, keV, degrees };

// The unit a name stands for, without regard to case: "eV", "keV", "deg",
// "degree", "degrees". Empty for any other name.
std::optional<EnergyUnit> parse_energy_unit(std::string_view name);

// The unit's name as messages show it: "eV", "keV", "degrees".
const char* unit_name(EnergyUnit unit);

// True when a column label reads as a monochromator angle (theta, angle,
// bragg, or a label holding "deg"), without regard to case.
bool looks_like_angle(std::string_view label);

// Every value converted to eV: keV times 1000; a monochromator angle in
// degrees by the Bragg law, E = hc / (2 d sin(theta)), d in Angstrom.
// Angles must lie strictly between 0 and 90 degrees: returns the index of
// the first one that does not (nothing converted after it), else empty.
std::optional<std::size_t> to_electron_volts(std::span<double> values, EnergyUnit unit,
                                             double dspacing);

}  // namespace chiextract::beamline
