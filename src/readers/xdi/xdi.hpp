#pragma once
// XDI 1.0 files: "# XDI/1.0" on the first line, "Family.member: value"
// header fields, Column.N naming the columns (and their units), free
// comments between "///" and the line of dashes, then rows of numbers.
#include <string_view>

#include "readers/scan.hpp"

namespace chiextract::beamline {

// True when the first line is a comment starting "XDI/".
bool xdi_recognises(std::string_view bytes);

// The file's blocks of rows as scans (format "XDI"): labels from Column.N,
// the title from Sample.name or the first free comment, the edge from
// Scan.edge_energy, the d spacing from Mono.d_spacing.
ScanSource read_xdi(const SourceBytes& source);

}  // namespace chiextract::beamline
