/*
 * Passes the parsed raw file to the shared text reader under this format's name.
 */
#include "readers/columns/columns.hpp"

#include "readers/text/raw_file.hpp"
#include "readers/text/text_scans.hpp"

namespace chiextract::beamline {

ScanSource read_columns(const SourceBytes& source) {
  return text_scans(read_raw_file(source.bytes), "columns", "column file");
}

}  // namespace chiextract::beamline
