#pragma once
// The parts of the provenance record that only a merge has.
#include <vector>

#include "provenance/provenance.hpp"
#include "chiextract/merge.hpp"

namespace chiextract::beamline {

// Energies to the meV, as the record holds them: they come from 32-bit
// E - E0 values.
double meV(double e);

// The record's "scans": each scan's energies to the meV, its suspects'
// sizes to a millionth of the edge step.
std::vector<ProvenanceScan> provenance_scans(const std::vector<ScanRecord>& scans);

// The merge's options join the one-file options of the record.
void add_merge_options(ProvenanceOptions& options, const MergeOptions& merge);

}  // namespace chiextract::beamline
