#pragma once
// NAME.nor read back for its figure: the XANES columns chiextract-prep
// writes, with the title, E0 and edge step of its header.
#include <string>
#include <string_view>
#include <vector>

namespace chiextract::figures {

struct NorFile {
  std::string title;  // from the first header line ("XANES of TITLE, from chiextract-prep")
  double e0 = 0;      // eV
  double edge_step = 0;
  std::vector<double> energy, mu, pre_edge, post_edge, norm, flat;  // one value per row
};

// Reads NAME.nor's text: '#' header lines, the one holding "E0: ... eV
// edge step: ..." and, last, the column names; then rows of the seven
// columns. Throws chiextract::Refusal ("Error reading file NAME: line N:
// ...") for a header without E0 or the column names, a row of another
// number of values, a value that is not a finite number, energies that do
// not ascend, or fewer than 2 rows.
NorFile parse_nor(std::string_view text, std::string_view name);

}  // namespace chiextract::figures
