/*
 * Builds the JSON that a series adds to the provenance record: one object per scan, and the series
 * options that were set. Energy lists and suspect energies pass through the meV rounding, while
 * the E0 values, shift and deviation are recorded without it.
 */
#include "beamline/series_record.hpp"

#include <cmath>
#include <filesystem>

namespace chiextract::beamline {

// Scales, rounds to a whole number and scales back, so 7112.30004 becomes 7112300 and then 7112.3;
// halves round away from zero.
double meV(double e) { return std::round(e * 1000.0) / 1000.0; }

Record energies_record(const std::vector<double>& v) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  Record out = Record::array();
  for (const double x : v) out.push_back(record_number(meV(x)));
  return out;
}

Record scans_record(const std::vector<ScanRecord>& scans) {
  Record out = Record::array();
  for (const ScanRecord& s : scans) {
    Record suspects = Record::array();
    for (const ScanSuspect& x : s.suspects) {
      Record o;
      o["energy"] = record_number(meV(x.energy));
      o["size"] = record_number(std::round(x.size * 1e6) / 1e6);
      suspects.push_back(std::move(o));
    }
    Record o;
    o["source"] = std::filesystem::path(s.source).filename().string();
    o["source_path"] = s.source;
    o["sha256"] = s.sha256;
    o["scan"] = s.scan;
    o["e0_found"] = record_number(s.e0_found);
    o["e0_ref"] = record_number(s.e0_ref);
    o["energy_shift"] = record_number(s.energy_shift);
    o["deviation"] = record_number(s.deviation);
    o["outlier"] = s.outlier;
    o["used"] = s.used;
    o["glitches"] = energies_record(s.glitches);
    o["suspects"] = std::move(suspects);
    o["removed"] = energies_record(s.removed);
    o["deglitched"] = s.deglitched;
    out.push_back(std::move(o));
  }
  return out;
}

// An option left at its default adds no member, so a missing key means it was not in force. A
// ref_e0 or deglitch of 0 is still written, because presence is tested and not the value; a shift
// of 0 is left out.
void add_series_options(Record& options, const SeriesOptions& series) {
  if (series.scan > 0) options["scan"] = series.scan;
  if (series.ref) options["ref"] = *series.ref;
  if (series.ref_e0) options["ref_e0"] = record_number(*series.ref_e0);
  if (series.align) options["align"] = true;
  if (series.shift != 0) options["shift"] = record_number(series.shift);
  if (series.deglitch) options["deglitch"] = record_number(*series.deglitch);
  if (series.drop_outliers) options["drop_outliers"] = true;
  if (!series.remove.empty()) options["remove"] = energies_record(series.remove);
}

}  // namespace chiextract::beamline
