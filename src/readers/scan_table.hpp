#pragma once
// A table of named columns of numbers as a file holds it: its rows, the
// line each came from, and the first bad row it holds.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace chiextract::beamline {

struct ScanTable {
  int columns = 0;                     // the number of values of a row
  std::vector<double> values;          // rows() x columns, row by row (bad rows left out)
  std::vector<int> lines;              // the source line of each row (from 1; a point's index
                                       // from 1 where the source has no lines)
  std::vector<std::string> labels;     // one per column, "" where the file names none
  std::vector<std::string> units;      // one per column, "" where the file states none
  std::optional<std::string> problem;  // the first bad row: "line N: ..." (empty: none)

  int rows() const { return static_cast<int>(lines.size()); }
  double at(int row, int column) const {
    return values[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                  static_cast<std::size_t>(column)];
  }
};

}  // namespace chiextract::beamline
