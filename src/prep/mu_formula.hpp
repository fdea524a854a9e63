#pragma once
// mu formed from the columns of a block named on the command line: a ready
// column, transmission ln(I0/I1) or fluorescence IF/I0 (IF a sum).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "readers/column_names.hpp"

namespace chiextract::beamline {

// Which columns make mu: `mu` (column), `i0` and `i1` (transmission), or
// `fluo` summed over `i0` (fluorescence). Indices from 0.
struct MuRecipe {
  MuKind kind = MuKind::column;
  int mu = -1;
  int i0 = -1;
  int i1 = -1;
  std::vector<int> fluo;
};

struct FormedMu {
  std::vector<double> mu;          // one per row of the block
  std::string formula;             // e.g. "ln(i0/itrans)", "(-iff)/(-i0)"
  std::vector<std::string> notes;  // the sign reversals made
};

// mu of every row. An intensity column (I0, I1, the parts of IF) whose
// every value lies below zero comes from a current amplifier of negative
// polarity: its sign is reversed, with a note. Then, for transmission, I0
// and I1 must lie above zero at every row, and for fluorescence I0 must:
// otherwise throws Refusal naming the file, the column, the energy
// (`energy`, eV, one per row) and the line. Throws Refusal too when a
// value formed is not finite.
FormedMu form_mu(const Scan& block, const MuRecipe& recipe, std::span<const double> energy,
                 std::string_view file);

}  // namespace chiextract::beamline
