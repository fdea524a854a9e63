#pragma once
// The columns of a scan by number and label, as the command line names
// them and messages list them, and the kinds of column that make mu: what
// the readers state of a file's columns and the preparation resolves.
#include <string>
#include <string_view>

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

// How mu is made from a scan's columns: a column of mu itself, transmission
// from two intensities, or fluorescence from one (or a sum) over I0.
enum class MuKind { column, transmission, fluorescence };

}  // namespace chiextract::beamline
