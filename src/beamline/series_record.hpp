#pragma once
// The parts of the provenance record that only a series has.
#include <vector>

#include "beamline/record.hpp"
#include "chiextract/series.hpp"

namespace chiextract::beamline {

// Energies to the meV, as the record holds them: they come from 32-bit
// E - E0 values.
double meV(double e);
Record energies_record(const std::vector<double>& v);

// The record's "scans": one object per scan, its suspects to a millionth
// of the edge step.
Record scans_record(const std::vector<ScanRecord>& scans);

// The series' options join the one-file options of the record.
void add_series_options(Record& options, const SeriesOptions& series);

}  // namespace chiextract::beamline
