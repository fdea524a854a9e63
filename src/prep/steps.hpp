#pragma once
// The numeric steps that prepare one scan, in the order prepare() runs
// them, each a plain function on energy and mu arrays (declared in its own
// header) that a caller preparing several scans can run on each:
//
//   sort_and_merge  (merge.hpp)           energies sorted, equal ones merged
//   find_e0         (edge.hpp)            E0 by the largest derivative
//   edge_step       (edge.hpp)            pre-edge line, post-edge quadratic
//   normalize       (edge.hpp)            (mu - pre-edge) / step
//   bin_points      (binning.hpp)         at most 1000 points
//   choose_parfile  (parfile_choice.hpp)  the PARFILE values
//
// Reading a file into scans (readers/scan.hpp), its energy units (energy_units.hpp) and
// forming mu from its columns (mu_formula.hpp) come before them.
#include "prep/binning.hpp"
#include "prep/edge.hpp"
#include "prep/equal_energies.hpp"
#include "prep/parfile_choice.hpp"
