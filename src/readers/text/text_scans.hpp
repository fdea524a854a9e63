#pragma once
// The blocks of rows of a text file (XDI or plain columns) as scans.
#include <string>

#include "readers/scan.hpp"
#include "readers/text/raw_file.hpp"

namespace chiextract::beamline {

// Every block of `raw` as a scan, in file order. Each takes its labels and
// units from the block, and the title and stated edge from the header
// lines above its last row (every block's header so far) and the XDI
// fields; an XDI file's scans follow XDI's column names.
ScanSource text_scans(const RawFile& raw, std::string format, std::string format_text);

}  // namespace chiextract::beamline
