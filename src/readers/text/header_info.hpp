#pragma once
// What a raw file's header says beside its columns: the edge energy it
// states, the title of its spectrum, the monochromator's d spacing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/scan.hpp"
#include "readers/text/raw_file.hpp"

namespace chiextract::beamline {

// The edge energy the header states: the XDI field Scan.edge_energy, else
// another field named e0 or edge_energy (Scanparameters.e0), else a
// header line holding "E0=" or "E0:" and a number (cu_10k.xmu's
// "E0= 8980.0", NSLS-II's "# E0: 11867"), searched in `header` in order.
// A value below 100 or followed by "keV" is taken as keV.
std::optional<StatedEdge> stated_edge(const RawFile& file, const std::vector<HeaderLine>& header);

// The monochromator's d spacing (Angstrom) from the XDI fields
// Mono.d_spacing or Monochromator.dspacing (and their other spellings),
// else a header line of `header` holding "d_spacing" (dspacing,
// d-spacing) or a word "D" followed by = or : and a number ("D= 3.13551 A",
// "Mono.d_spacing: 3.13553"), "2D=" and twice the spacing, or "HC/2D=" and
// hc/2d in eV (cu_10k.xmu's "HC/2D= 1977.260"); in Angstrom (A, Ang,
// Angstrom or no unit) or nm. Taken when between kFewestAngstrom and
// kMostAngstrom: a crystal's or a multilayer's spacing.
inline constexpr double kFewestAngstrom = 0.5;
inline constexpr double kMostAngstrom = 100;
std::optional<double> stated_dspacing(const RawFile& file, const std::vector<HeaderLine>& header);

// The title of the spectrum: the XDI field Sample.name, else the first
// free comment of an XDI file, or for another file a header field naming
// the sample ("name: ...", "sample: ...") or else its first header line
// (comment characters stripped), else `fallback` (the file name); at most
// 128 characters, characters other than printable ASCII or UTF-8 as
// blanks, and none of an apostrophe's doubling counted.
std::string spectrum_title(const RawFile& file, const std::vector<HeaderLine>& header,
                           std::string_view fallback);

// A title as the spectrum file holds it: trimmed, control characters as
// blanks, cut to 128 characters (not inside a UTF-8 sequence).
std::string clean_title(std::string_view text);

}  // namespace chiextract::beamline
