/*
 * Reads the names of energy units and converts a column to eV in place. Names and labels are
 * compared in lower case, a unit's name as a whole and an angle's label by the words it contains.
 */
#include "readers/energy_units.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "io/value_names.hpp"
#include "readers/numbers.hpp"

namespace chiextract::beamline {

std::optional<EnergyUnit> parse_energy_unit(std::string_view name) {
  const std::string n = lower(trim(name));
  if (n == "ev") return EnergyUnit::eV;
  if (n == "kev") return EnergyUnit::keV;
  if (n == "deg" || n == "degree" || n == "degrees") return EnergyUnit::degrees;
  return std::nullopt;
}

const char* unit_name(EnergyUnit unit) {
  static constexpr detail::ValueNames<EnergyUnit, 3> kNames{{"eV", "keV", "degrees"}, "eV"};
  return kNames(unit);
}

bool looks_like_angle(std::string_view label) {
  const std::string l = lower(label);
  return l.find("theta") != std::string::npos || l.find("angle") != std::string::npos ||
         l.find("bragg") != std::string::npos || l.find("deg") != std::string::npos;
}

// On failure the values before the returned index are already converted, so the span is then of
// mixed units. The spacing is used for degrees alone and must not be 0 there.
std::optional<std::size_t> to_electron_volts(std::span<double> values, EnergyUnit unit,
                                             double dspacing) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    double& v = values[i];
    switch (unit) {
      case EnergyUnit::eV: break;
      case EnergyUnit::keV: v *= 1000.0; break;
      case EnergyUnit::degrees: {
        // Written as a negated range so that a NaN is refused too.
        if (!(v > 0.0 && v < 90.0)) return i;
        // With d = 2 and 30 degrees the sine is 0.5, giving 12398.4198 / 2 = 6199.2099 eV.
        v = kHcEVAngstrom / (2.0 * dspacing * std::sin(v * std::numbers::pi / 180.0));
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace chiextract::beamline
