// NAME.prep.json written: the record's members in its order, each under
// its key.
#include <span>

#include "provenance/provenance.hpp"

namespace chiextract::beamline {

namespace {

// For texts, whole numbers and flags. Optional doubles go through record_number instead, which
// also turns -0 into 0.
template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json numbers(std::span<const double> v) {
  // Starts as an array because a default Json is null: no values must give [], not null. The span
  // lets fixed arrays and vectors share this function.
  Json out = Json::array();
  for (const double x : v) out.push_back(record_number(x));
  return out;
}

// An array of one object for each of `items`, as `object_of` makes it.
template <class T, class ObjectOf>
Json objects(const std::vector<T>& items, ObjectOf&& object_of) {
  // As in numbers(), an empty vector must come out as [].
  Json out = Json::array();
  for (const T& x : items) out.push_back(object_of(x));
  return out;
}

Json columns_record(const std::vector<ProvenanceColumn>& columns) {
  return objects(columns, [](const ProvenanceColumn& c) {
    // A default Json becomes an object at its first key, and the ordered type keeps keys as they
    // are inserted, so the order of these statements is the order in the text. The same holds for
    // the other records below.
    Json o;
    o["number"] = c.number;
    o["label"] = c.label;
    o["role"] = c.role;
    return o;
  });
}

// Shares its name with the overload above so that std::visit in provenance_text picks one by the
// type the variant holds; both lists end up under the key "columns".
Json columns_record(const std::vector<ProvenanceDataset>& datasets) {
  return objects(datasets, [](const ProvenanceDataset& d) {
    Json o;
    o["path"] = d.path;
    o["role"] = d.role;
    o["units"] = d.units;
    return o;
  });
}

// No fit gives null rather than an object of zeros, which the reader could not tell from a real
// range of 0 to 0.
Json pre_edge_record(const std::optional<ProvenancePreEdge>& e) {
  if (!e) return nullptr;
  Json o;
  o["from"] = record_number(e->from);
  o["to"] = record_number(e->to);
  o["points"] = e->points;
  o["at_e0"] = record_number(e->at_e0);
  o["slope"] = record_number(e->slope);
  return o;
}

Json post_edge_record(const std::optional<ProvenancePostEdge>& e) {
  if (!e) return nullptr;
  Json o;
  o["from"] = record_number(e->from);
  o["to"] = record_number(e->to);
  o["points"] = e->points;
  o["degree"] = e->degree;
  // All three coefficients are written whatever the degree, so the list has a fixed length.
  o["coefficients"] = numbers(e->coefficients);
  return o;
}

Json normalisation_record(const std::optional<ProvenanceNormalisation>& n) {
  if (!n) return nullptr;
  Json from;
  from["e0"] = n->from.e0;
  from["pre_edge"] = n->from.pre_edge;
  from["post_edge"] = n->from.post_edge;
  from["nnorm"] = n->from.nnorm;
  from["step"] = n->from.step;
  from["flatten"] = n->from.flatten;
  // The origin of the program is written only along with the program itself; without it the reader
  // falls back on the default "project".
  if (n->program) from["program"] = n->from.program;
  Json o;
  o["nnorm"] = n->nnorm;
  o["flatten"] = n->flatten;
  o["fitted_step"] = record_number(n->fitted_step);
  if (n->program) o["program"] = *n->program;
  // Built first but inserted last, which puts "from" after the figures it explains.
  o["from"] = std::move(from);
  return o;
}

Json bins_record(const std::optional<ProvenanceBins>& b) {
  if (!b) return nullptr;
  Json o;
  o["above_edge_k"] = record_number(b->above_edge_k);
  o["below_edge_eV"] = record_number(b->below_edge_eV);
  o["beyond_grid_k"] = record_number(b->beyond_grid_k);
  return o;
}

Json parfile_record(const std::optional<ProvenanceParfile>& p) {
  if (!p) return nullptr;
  // The order is a contract with parfile_of, which reads by position. KPOWER goes in as an int:
  // through record_number it would become a double, 2 would be written as 2.0, and the reader,
  // which wants an integer at place 6, would refuse it.
  return Json::array({p->FNAME, record_number(p->X1), record_number(p->X2), record_number(p->XX1),
                        record_number(p->XX2), record_number(p->FLAT), p->KPOWER, record_number(p->S)});
}


Json calibration_record(const ProvenanceCalibration& c) {
  Json o;
  o["ref"] = c.ref;
  o["formula"] = c.formula;
  o["how"] = c.how;
  o["reference_edge"] = record_number(c.reference_edge);
  o["edge_step"] = record_number(c.edge_step);
  o["noise"] = record_number(c.noise);
  // Null says that the edge was left where it was found; e0_offset below is instead left out when
  // it has no value.
  o["edge_at"] = record_number(c.edge_at);
  o["edge_at_how"] = c.edge_at_how;
  o["energy_shift"] = record_number(c.energy_shift);
  if (c.e0_offset) o["e0_offset"] = record_number(*c.e0_offset);
  return o;
}

Json scans_record(const std::vector<ProvenanceScan>& scans) {
  return objects(scans, [](const ProvenanceScan& s) {
    // Made ahead of the scan's own object; its place in the text is set by the assignment further
    // down, not by this line.
    const Json suspects = objects(s.suspects, [](const ScanSuspect& x) {
      Json o;
      o["energy"] = record_number(x.energy);
      o["size"] = record_number(x.size);
      return o;
    });
    Json o;
    o["source"] = or_null(s.source);
    o["source_path"] = s.source_path;
    o["sha256"] = or_null(s.sha256);
    o["scan"] = or_null(s.scan);
    // E0s and a deviation that have no value are written as null, so each scan has the same keys.
    o["e0_found"] = record_number(s.e0_found);
    o["e0_ref"] = record_number(s.e0_ref);
    o["energy_shift"] = record_number(s.energy_shift);
    o["deviation"] = record_number(s.deviation);
    o["outlier"] = s.outlier;
    o["used"] = s.used;
    o["glitches"] = numbers(s.glitches);
    o["suspects"] = suspects;
    o["removed"] = numbers(s.removed);
    o["deglitched"] = s.deglitched;
    return o;
  });
}

}  // namespace

Json options_record(const ProvenanceOptions& o, bool recipe_last) {
  // Must start as an object: with no option given the result is {}, where a default Json would be
  // null.
  Json out = Json::object();
  // Held in a lambda so that these three can go in at either of two places; only the call that
  // `recipe_last` selects runs.
  const auto recipe = [&] {
    if (o.mu) out["mu"] = *o.mu;
    if (o.trans) out["trans"] = *o.trans;
    if (o.fluo) out["fluo"] = *o.fluo;
  };
  if (!o.energy.empty()) out["energy"] = o.energy;
  if (!recipe_last) recipe();
  if (o.e0) out["e0"] = record_number(*o.e0);
  if (o.pre) out["pre"] = numbers(*o.pre);
  if (o.post) out["post"] = numbers(*o.post);
  if (o.raw) out["raw"] = true;
  if (!o.units.empty()) out["units"] = o.units;
  if (o.dspacing) out["dspacing"] = record_number(*o.dspacing);
  if (!o.name.empty()) out["name"] = o.name;
  if (o.range) out["range"] = numbers(*o.range);
  if (o.window) out["window"] = numbers(*o.window);
  // flat, kpower and s are optionals, so a given 0 is recorded. scan and shift further down are
  // plain numbers, where 0 counts as not given and is left out.
  if (o.flat) out["flat"] = record_number(*o.flat);
  if (o.kpower) out["kpower"] = *o.kpower;
  if (o.s) out["s"] = record_number(*o.s);
  if (recipe_last) recipe();
  if (o.scan > 0) out["scan"] = o.scan;
  if (o.ref) out["ref"] = *o.ref;
  if (o.ref_e0) out["ref_e0"] = record_number(*o.ref_e0);
  if (o.align) out["align"] = true;
  if (o.shift != 0) out["shift"] = record_number(o.shift);
  if (o.deglitch) out["deglitch"] = record_number(*o.deglitch);
  if (o.drop_outliers) out["drop_outliers"] = true;
  if (!o.remove.empty()) out["remove"] = numbers(o.remove);
  return out;
}

std::string provenance_text(const Provenance& r) {
  // The kind of list in the variant tells an HDF5 spectrum from a file of columns, and later
  // decides where the options' mu, trans and fluo go.
  const bool datasets = std::holds_alternative<std::vector<ProvenanceDataset>>(r.columns);
  Json o;
  // Members assigned without a condition appear in every record, null when they have no value;
  // those under an `if` are left out. The reader takes absent and null alike, so moving a member
  // from one kind to the other alters the text but not what is read.
  o["source"] = or_null(r.source);
  o["source_path"] = r.source_path;
  o["sha256"] = or_null(r.sha256);
  o["bytes"] = r.bytes;
  o["format"] = r.format;
  // The key depends on the format, so it can meet a fixed one: for the format "columns" the facts
  // must be null, since the list assigned to "columns" just below would replace them.
  if (!r.format_facts.is_null()) o[format_key(r.format)] = r.format_facts;
  if (r.data_lines) o["data_lines"] = *r.data_lines;
  o["columns"] = std::visit([](const auto& c) { return columns_record(c); }, r.columns);
  o["formula"] = or_null(r.formula);
  o["energy_units"] = r.energy_units;
  o["energy_units_how"] = r.energy_units_how;
  if (r.calibration) o["calibration"] = calibration_record(*r.calibration);
  o["dspacing"] = record_number(r.dspacing);
  o["e0"] = record_number(r.e0);
  o["e0_found"] = record_number(r.e0_found);
  o["e0_stated"] = record_number(r.e0_stated);
  o["e0_stated_where"] = or_null(r.e0_stated_where);
  o["edge_step"] = record_number(r.edge_step);
  o["pre_edge"] = pre_edge_record(r.pre_edge);
  o["post_edge"] = post_edge_record(r.post_edge);
  o["normalized"] = or_null(r.normalized);
  if (r.normalisation) o["normalisation"] = normalisation_record(r.normalisation);
  o["points_read"] = r.points_read;
  o["points_merged"] = r.points_merged;
  o["points_written"] = r.points_written;
  o["binned"] = r.binned;
  o["bins"] = bins_record(r.bins);
  o["title"] = r.title;
  // An empty name becomes null, and read_provenance turns null back into an empty name.
  o["xanes"] = r.xanes.empty() ? Json(nullptr) : Json(r.xanes);
  o["spectrum"] = or_null(r.spectrum);
  o["parfile"] = parfile_record(r.parfile);
  if (r.exafs_refused) o["exafs_refused"] = *r.exafs_refused;
  o["options"] = options_record(r.options, datasets);
  o["warnings"] = r.warnings;
  o["version"] = r.version;
  // Tests for a value, not for content: a series with no scans is written as [] and is read back
  // as a series.
  if (r.scans) o["scans"] = scans_record(*r.scans);
  if (r.scans_used) o["scans_used"] = *r.scans_used;
  if (r.points_dropped) o["points_dropped"] = *r.points_dropped;
  if (r.not_repeats_merged) o["not_repeats_merged"] = true;
  if (r.entry) o["entry"] = *r.entry;
  if (r.row) o["row"] = *r.row;
  if (r.spectrum_index) o["spectrum_index"] = *r.spectrum_index;
  if (r.time) o["time"] = record_number(*r.time);
  return record_text(o);
}

}  // namespace chiextract::beamline
