// The provenance record of a prepared scan (NAME.prep.json).
#include "prep/prepare_scan.hpp"
#include "prep/reference.hpp"
#include "chiextract/chiextract.hpp"

namespace chiextract::beamline {

namespace {

// An option not given stays unset, so the record can tell it from one given as 0.
std::optional<std::array<double, 2>> decimals(const std::optional<std::array<float, 2>>& v) {
  if (!v) return std::nullopt;
  return std::array<double, 2>{decimal_of((*v)[0]), decimal_of((*v)[1])};
}

}  // namespace

// Copies the options as the user gave them, not the values finally used, which scan_provenance()
// records elsewhere. Options held as float pass through decimal_of, like the float parameters of
// the PARFILE. The calibration reference is not set here.
ProvenanceOptions provenance_options(const PrepOptions& opt) {
  ProvenanceOptions o;
  o.energy = opt.energy;
  o.mu = opt.mu;
  o.trans = opt.trans;
  o.fluo = opt.fluo;
  o.e0 = opt.e0;
  o.pre = opt.pre_edge;
  o.post = opt.post_edge;
  o.raw = opt.raw;
  o.units = opt.units;
  o.dspacing = opt.dspacing;
  o.name = opt.name;
  o.range = decimals(opt.range);
  o.window = decimals(opt.window);
  if (opt.flat) o.flat = decimal_of(*opt.flat);
  o.kpower = opt.kpower;
  o.s = opt.s;
  return o;
}

// Gathers the finished results into one record and computes nothing new about the spectrum, so
// prep and f must be complete when it is called. Parts that do not apply are left unset:
// calibration, bins, xanes and the place where E0 was stated.
Provenance scan_provenance(const Prepared& prep, const ScanFacts& f, const ScanOrigin& origin,
                           const PrepOptions& opt) {
  const EdgeStep& edge = f.edge;
  Provenance r;
  r.source = prep.source.filename().string();
  r.source_path = prep.source.string();
  r.sha256 = origin.sha256;
  r.bytes = origin.bytes;
  r.format = origin.format;
  r.format_facts = f.extras;
  r.data_lines = {f.first_line, f.last_line};
  std::vector<ProvenanceColumn> columns;
  for (const PrepColumn& c : prep.columns) columns.push_back({c.number, c.label, c.role});
  r.columns = std::move(columns);
  r.formula = prep.formula;
  r.energy_units = unit_name(f.unit);
  r.energy_units_how = f.unit_how;
  if (prep.calibrated) {
    const Calibrated& c = *prep.calibrated;
    // The values are matched by position, and several neighbours are plain numbers that could be
    // swapped unnoticed; keep their order that of the struct. The formula here is the reference's,
    // while r.formula above is the sample's.
    r.calibration = ProvenanceCalibration{c.asked.ref,       c.formula,        std::string(kReferenceEdgeHow),
                                          c.reference_edge,  c.edge_step,      c.noise,
                                          c.asked.edge_at,   c.asked.edge_at_how, c.energy_shift,
                                          c.asked.e0_offset};
  }
  r.dspacing = f.dspacing;
  r.e0 = prep.e0;
  r.e0_found = prep.e0_found;
  r.e0_stated = prep.e0_stated;
  if (f.stated) r.e0_stated_where = f.stated->where;
  r.edge_step = prep.edge_step;
  r.pre_edge = ProvenancePreEdge{edge.pre_from, edge.pre_to, edge.pre_points, edge.pre_at_e0, edge.pre_slope};
  r.post_edge = ProvenancePostEdge{edge.post_from, edge.post_to, edge.post_points, edge.post_degree,
                                   {edge.post[0], edge.post[1], edge.post[2]}};
  r.normalized = prep.normalized;
  r.normalisation = f.normalisation;
  r.points_read = prep.points_read;
  r.points_merged = prep.points_merged;
  r.points_written = prep.points_written;
  r.binned = prep.binned;
  if (f.binning.binned)
    r.bins = ProvenanceBins{f.binning.above_width, f.binning.below_width, f.binning.beyond_width};
  r.title = prep.spectrum.title;
  // Only the file name is recorded, and only when there are XANES points.
  if (!prep.xanes.energy.empty()) r.xanes = prep.name + ".nor";
  // The record holds either the reason why no EXAFS was prepared or the spectrum with its PARFILE
  // values, not both.
  if (prep.exafs_refused) {
    r.exafs_refused = *prep.exafs_refused;
  } else {
    const Parameters& p = prep.parameters;
    r.spectrum = prep.spectrum.source;
    r.parfile = ProvenanceParfile{p.FNAME,           decimal_of(p.X1),   decimal_of(p.X2), decimal_of(p.XX1),
                                  decimal_of(p.XX2), decimal_of(p.FLAT), p.KPOWER,         p.S};
  }
  r.options = provenance_options(opt);
  // Has to follow the assignment above, which replaces r.options whole and would wipe out a
  // reference set earlier.
  if (prep.calibrated) r.options.ref = prep.calibrated->asked.ref;
  // A copy taken now: a warning added to prep later does not reach the record.
  r.warnings = prep.warnings;
  r.version = version();
  return r;
}

}  // namespace chiextract::beamline
