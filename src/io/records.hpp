#pragma once
// The library's Parameters and Spectrum and the run's fixed-width records
// of them, each made from the other: the one place where FNAME is cut to
// 16 characters and TITLE to 128 and padded with blanks, and where the
// blanks are cut again.
#include <string_view>

#include "chiextract/chiextract.hpp"
#include "io/input_files.hpp"

namespace chiextract::detail {

// FNAME cut to 16 characters and padded with blanks, the values as they are.
ParameterRecord run_parameters(const Parameters& par);

// The spectrum into `out`: the title cut to 128 characters and padded with
// blanks, the points copied and counted. Throws RunError naming `name` when
// x and mu do not pair up or hold more than kMaxPoints points.
void store_spectrum(const Spectrum& spectrum, std::string_view name, SpectrumRecord& out);

// FNAME without its trailing blanks, the values as they are; what the
// reading noted (FNAME_as_written, warnings) is the caller's to add.
Parameters library_parameters(const ParameterRecord& p);

// The title without its trailing blanks and the NPTS points; the source and
// the reading's warnings are the caller's to add.
Spectrum library_spectrum(const SpectrumRecord& sp);

}  // namespace chiextract::detail
