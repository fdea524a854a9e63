#pragma once
// The scans a merge takes from a file read: its blocks of rows (split
// where the energy jumps back), or the scans of a file that numbers them.
#include <string>
#include <string_view>
#include <vector>

#include "readers/scan.hpp"
#include "prep/text.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::beamline {

inline constexpr int kMinScanRows = kMinPointsAbove;  // a shorter block is header numbers, not a scan
inline constexpr double kJumpBack = 0.5;              // of a block's energy range: a new scan starts

// One scan of a file: rows first_row .. last_row of one block.
struct Slice {
  std::size_t block = 0;
  int first_row = 0, last_row = 0;
  int number = 0;  // as --scan names it: the file's own number of the scan, else its place from 1
};

// The scans of a file: each block of at least kMinScanRows rows (the last
// block when none is that long), split where the energy jumps back by more
// than half of the block's range; or, in a file that numbers its scans
// (scan-log), each scan that holds rows, whole: its own number names it. The
// energy column is chosen as the one-file preparation does (`file` names
// the file in a refusal of --energy).
std::vector<Slice> scans_of(const ScanSource& raw, const PrepOptions& opt, const std::string& file);

// The rows first_row .. last_row of a scan, with all it states.
Scan rows_of(const Scan& scan, int first_row, int last_row);

// The numbers (as --scan takes them) of the scans a merge finds in a
// file's text: its blocks of rows, split where the energy jumps back,
// numbered from 1, or the scans of a file that numbers them (scan-log #S);
// `file` names it in messages.
std::vector<int> scan_numbers_in_text(std::string_view text, const PrepOptions& options, const std::string& file);

}  // namespace chiextract::beamline
