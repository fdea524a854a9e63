/*
 * Copies a merge's scan records and options into the provenance record's own types, rounding lists
 * of energies through to_meV on the way.
 */
#include "merge/merge_record.hpp"

#include <cmath>
#include <filesystem>

namespace chiextract::beamline {

namespace {

std::vector<double> to_meV(const std::vector<double>& v) {
  std::vector<double> out;
  for (const double x : v) out.push_back(meV(x));
  return out;
}

}  // namespace

double meV(double e) { return std::round(e * 1000.0) / 1000.0; }

std::vector<ProvenanceScan> provenance_scans(const std::vector<ScanRecord>& scans) {
  std::vector<ProvenanceScan> out;
  for (const ScanRecord& s : scans) {
    ProvenanceScan o;
    // Assigning through the base reference fills just the ScanStanding part in one step; the other
    // fields are set one by one below.
    static_cast<ScanStanding&>(o) = s;
    o.source = std::filesystem::path(s.source).filename().string();
    o.source_path = s.source;
    o.sha256 = s.sha256;
    o.scan = s.scan;
    o.glitches = to_meV(s.glitches);
    // A size of 0.12345678 is kept as 0.123457.
    for (const ScanSuspect& x : s.suspects) o.suspects.push_back({meV(x.energy), std::round(x.size * 1e6) / 1e6});
    o.removed = to_meV(s.removed);
    o.deglitched = s.deglitched;
    out.push_back(std::move(o));
  }
  return out;
}

// Shift and ref_e0 go over as given; the remove list alone is rounded.
void add_merge_options(ProvenanceOptions& options, const MergeOptions& merge) {
  options.scan = merge.scan;
  options.ref = merge.ref;
  options.ref_e0 = merge.ref_e0;
  options.align = merge.align;
  options.shift = merge.shift;
  options.deglitch = merge.deglitch;
  options.drop_outliers = merge.drop_outliers;
  options.remove = to_meV(merge.remove);
}

}  // namespace chiextract::beamline
