#pragma once
// The columns of a scan that the preparation uses: the energy (in eV) and
// the recipe of mu, as the options name them or the file states them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "readers/energy_units.hpp"
#include "readers/scan.hpp"
#include "prep/mu_formula.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::beamline {

struct TakenColumns {
  int energy_column = 0;              // from 0
  MuRecipe recipe;
  std::vector<PrepColumn> roles;      // energy first, then mu's columns
  EnergyUnit unit = EnergyUnit::eV;
  std::string unit_how;               // "as the file states", "as --units gives", ...
  std::optional<double> dspacing;     // Angstrom, for angles
  std::vector<double> energy;         // eV, one per row
  std::vector<std::string> notes;     // for the summary, in order
  std::vector<std::string> warnings;  // without "Warning: "
};

// The energy column: --energy, else the column labelled "energy", else the
// first. mu: --mu, --trans or --fluo (at most one), else the column the
// file states is mu, else XDI's names where the scan follows them, else a
// refusal listing the columns with an example. The energies are converted
// to eV by --units, else the units the file states, else taken as keV when
// every one lies below 100. Throws Refusal naming `source` (as given).
TakenColumns take_columns(const Scan& scan, const PrepOptions& options, const std::filesystem::path& source);

}  // namespace chiextract::beamline
