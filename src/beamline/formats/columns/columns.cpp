/*
 * Reads a plain column file by parsing its bytes and passing the result to the shared text reader.
 */
#include "beamline/formats/columns/columns.hpp"

#include "beamline/formats/text/raw_file.hpp"
#include "beamline/formats/text/text_scans.hpp"

namespace chiextract::beamline {

ScanSource read_columns(const SourceBytes& source) {
  return text_scans(read_raw_file(source.bytes), "columns", "column file");
}

}  // namespace chiextract::beamline
