/*
 * Recognition looks only at the first line; reading sends every block of rows through the shared
 * text path.
 */
#include "readers/xdi/xdi.hpp"

#include "readers/text/raw_file.hpp"
#include "readers/text/text_scans.hpp"

namespace chiextract::beamline {

bool xdi_recognises(std::string_view bytes) { return looks_like_xdi(bytes); }

ScanSource read_xdi(const SourceBytes& source) { return text_scans(read_raw_file(source.bytes), "XDI", "XDI"); }

}  // namespace chiextract::beamline
