#pragma once
// The preparation of one scan already read: arrays in, Prepared out. What
// prepare() does after reading a file, for callers that hold the scan
// (a series, a stack of spectra, the batch, the Python module).
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "beamline/formats/scan.hpp"
#include "beamline/record.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::beamline {

// Where a scan came from, for messages, the default NAME and the record.
struct ScanOrigin {
  std::filesystem::path path;  // the file, as messages name it ("" for arrays of no file)
  std::string sha256;          // of the whole file ("" when none)
  std::size_t bytes = 0;       // its size
  std::string format = "columns";          // the record's "format"
  std::string format_text = "column file"; // as the summary's "Read" line names it
  std::vector<std::string> warnings;       // the reading's, said first ("Warning: " added)
};

// The origin of a scan of `source`, a file of `bytes`.
ScanOrigin origin_of(const ScanSource& source, const SourceBytes& bytes);

// Prepares `scan` (nullptr: the file holds no data rows, refused) as
// prepare() prepares the last block of a file: the scan's problem and a
// scan of one column are refused, then the columns are chosen, mu formed,
// E0 found, and so on. Throws Refusal as prepare() does.
PreparedRecord prepare_scan_record(const Scan* scan, const ScanOrigin& origin, const PrepOptions& options);

}  // namespace chiextract::beamline
