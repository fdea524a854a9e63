#pragma once
// The mean of a merge's scans prepared as one spectrum: through the
// one-file preparation as a scan of its own, so that its E0, edge step,
// normalisation, binning and PARFILE values are found exactly as for one
// file, with what it takes from its scans, its summary and its record.
#include <span>
#include <string>
#include <vector>

#include "chiextract/merge.hpp"
#include "merge/taken.hpp"

namespace chiextract::beamline {

// The normalisation the owners of the scans used chose (an Athena group's
// E0, ranges, terms, fixed step, flattening and analysis range), where
// every scan used states the same ranges, terms, step and flattening: the
// first used scan's, its E0 moved by that scan's shift (the mean lies on
// its energies), said as the scans merged; its analysis range where every
// one states the same. The step the first scan stores is not the mean's,
// so none is matched. Where they differ: no owner's choices. The lines
// for the summary that say what was not taken, into `notes`.
OwnerChoices owners_of_mean(std::span<const Taken> scans, std::span<const ScanRecord> records,
                            std::vector<std::string>& notes);

// The mean (energies in eV, mu) prepared as the `first` scan's file would
// be, under its name, with the owner's choices `owner`.
ScanResult prepare_mean(std::span<const double> energy, std::span<const double> mu, const Taken& first,
                        const OwnerChoices& owner, const PrepOptions& options);

// What the merged spectrum `p` takes from its scans: the first one's
// title, columns, formula and stated edge, the names of those used
// (`records`), the points read and merged of all.
void take_from_scans(std::span<const Taken> scans, std::span<const ScanRecord> records, Prepared& p);

// The summary's lines of the merge `out` before those of each scan: the
// scans merged on `grid_points` energies, the name, the `notes`, the
// mean's E0, edge and points (`mean_points` of them) and PARFILE lines.
std::vector<std::string> merge_summary(const PreparedMerge& out, const ScanFacts& mean_facts, const Taken& first,
                                       std::size_t scans, std::size_t grid_points, std::size_t mean_points,
                                       std::span<const std::string> notes);

// The summary's line for each scan of `out`, after the others.
void scan_lines(std::span<const Taken> scans, PreparedMerge& out);

// The merge's record: the mean's figures, the first scan's source and
// columns, the options of the merge and each scan's record.
std::string merge_provenance(const PreparedMerge& out, const ScanFacts& mean_facts, const Taken& first,
                             const PrepOptions& options, const MergeOptions& merge, bool not_repeats_merged);

}  // namespace chiextract::beamline
