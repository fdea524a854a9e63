#pragma once
// The parts of the provenance record that only a series has.
#include <vector>

#include "provenance/provenance.hpp"
#include "chiextract/series.hpp"

namespace chiextract::beamline {

// Energies to the meV, as the record holds them: they come from 32-bit
// E - E0 values.
double meV(double e);

// The record's "scans": each scan's energies to the meV, its suspects'
// sizes to a millionth of the edge step.
std::vector<ProvenanceScan> provenance_scans(const std::vector<ScanRecord>& scans);

// The series' options join the one-file options of the record.
void add_series_options(ProvenanceOptions& options, const SeriesOptions& series);

}  // namespace chiextract::beamline
