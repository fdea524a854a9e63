#pragma once
// Plain column files: header lines, then rows of numbers separated by
// blanks, tabs or commas, the columns named by the last header line that
// names as many of them as a row holds.
#include "readers/scan.hpp"

namespace chiextract::beamline {

// The file's blocks of rows as scans (format "columns"): the title from a
// header field naming the sample or the first header line, the edge from
// a header line holding "E0=" or "E0:". Takes any bytes.
ScanSource read_columns(const SourceBytes& source);

}  // namespace chiextract::beamline
