#pragma once
// Columns of a block named on the command line, and mu formed from them:
// a ready column, transmission ln(I0/I1) or fluorescence IF/I0 (IF a sum).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "readers/scan.hpp"

namespace chiextract::beamline {

// "1 energy, 2 mutrans, 3 i0": the columns of a block, number and label.
std::string column_list(const Scan& block);

// The label of a column for formulas and messages: its label, or "colN".
std::string column_name(const Scan& block, int column);

// The index (from 0) of the column that `named` names: a number from 1, or a
// label matched without regard to case. Throws Refusal naming the file and
// `option` and listing the columns when no column fits, or when a label
// names several (both refusals list the columns).
int resolve_column(const Scan& block, std::string_view named, std::string_view file,
                   std::string_view option);

// The index of the column labelled `label` (without regard to case), or -1.
int find_label(const Scan& block, std::string_view label);

enum class MuKind { column, transmission, fluorescence };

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
