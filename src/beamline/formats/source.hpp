#pragma once
// The formats chiextract-prep reads, each recognised by its content.
#include <string_view>

#include "beamline/formats/scan.hpp"

namespace chiextract::beamline {

// Every scan of the file, read by the first format that recognises its
// bytes (plain columns when none does). Throws Refusal as the format's
// reader does.
ScanSource read_source(const SourceBytes& source);

}  // namespace chiextract::beamline
