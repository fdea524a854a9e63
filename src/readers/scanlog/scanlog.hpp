#pragma once
// scan-log files, as the control system of many beamlines writes them: a file
// header (#F, #E, #D, #C, #O/#o, #J/#j, ...), then scans, each starting at
// "#S n command", stating its columns in "#N n" and their labels in "#L",
// separated by two or more blanks (a label may hold one blank, as
// "Counter 27"; labels may repeat), then rows of numbers. Inside a scan,
// #@ (MCA) lines, @A data lines and their continuations, comments (#C) and
// other # lines are passed over.
#include <string>
#include <string_view>
#include <vector>

#include "readers/scan.hpp"

namespace chiextract::beamline {

inline constexpr std::size_t kMaxScanLogLabels = 4096;  // labels of one #L line kept

// True when the bytes hold a line "#S n ..." and a line "#L ...".
bool scanlog_recognises(std::string_view bytes);

// Every scan of the file (format "scan log"), numbered by its #S, named by its
// command. A scan's columns are its #N (else its first row's count), its
// labels those of #L when it names that many columns (split at two or
// more blanks, else at every blank), else none. A row with a number of
// values other than the columns, a word, a NaN or an infinity is the
// scan's problem ("scan 3: line 57 has 4 values where #N states 5"),
// refused when that scan is prepared. The title is the scan's first #C
// comment, else the file header's; never the #F line, nor a line of
// dashes. The record's "scan_log" holds the scan's number, command, date
// (#D), count time (#T) and every label.
ScanSource read_scanlog(const SourceBytes& source);

// --list: one line per scan (number, points, command; then its labels),
// and as JSON an array of objects with scan, command, points, labels.
std::string scanlog_listing_text(const ScanSource& source);
std::string scanlog_listing_json(const ScanSource& source);

}  // namespace chiextract::beamline
