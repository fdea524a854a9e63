#pragma once
// The formats chiextract-prep reads, each recognised by its content.
#include <filesystem>
#include <string>
#include <string_view>

#include "readers/scan.hpp"

namespace chiextract::beamline {

// Every scan of the file, read by the first format that recognises its
// bytes (plain columns when none does). Throws Refusal as the format's
// reader does.
ScanSource read_source(const SourceBytes& source);

// --list of a file read into `source`: its scans, one line each, or as a
// JSON array (`json`), by its format's listing. Throws Refusal for a
// format that lists nothing (a file of one block of rows).
std::string list_source(const ScanSource& source, const std::filesystem::path& file, bool json);

}  // namespace chiextract::beamline
