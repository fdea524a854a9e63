// The provenance record of a prepared scan (NAME.prep.json).
#include "beamline/prepare_scan.hpp"
#include "beamline/numbers.hpp"
#include "chiextract/chiextract.hpp"

namespace chiextract::beamline {

namespace {

// The record's key of a format's own facts: its name in lower case, with
// '_' for a blank ("scan log" -> "scan_log").
std::string key_of(std::string_view format) {
  // Lowering comes first, and only blanks are replaced; other characters stay in the key.
  std::string key = lower(format);
  for (char& c : key)
    if (c == ' ') c = '_';
  return key;
}

}  // namespace

// Puts down only what was given: an unset optional, an empty string or a false --raw adds no key,
// so default options give an empty object. A reader can thus tell a value the user chose from one
// the program chose, which stands elsewhere in the record.
Record options_record(const PrepOptions& opt) {
  auto floats = [](const std::array<float, 2>& a) { return Record::array({record_number(a[0]), record_number(a[1])}); };
  Record options = Record::object();
  if (!opt.energy.empty()) options["energy"] = opt.energy;
  if (opt.mu) options["mu"] = *opt.mu;
  if (opt.trans) options["trans"] = *opt.trans;
  if (opt.fluo) options["fluo"] = *opt.fluo;
  if (opt.e0) options["e0"] = record_number(*opt.e0);
  if (opt.pre_edge) options["pre"] = Record::array({record_number((*opt.pre_edge)[0]), record_number((*opt.pre_edge)[1])});
  if (opt.post_edge) options["post"] = Record::array({record_number((*opt.post_edge)[0]), record_number((*opt.post_edge)[1])});
  if (opt.raw) options["raw"] = true;
  if (!opt.units.empty()) options["units"] = opt.units;
  if (opt.dspacing) options["dspacing"] = record_number(*opt.dspacing);
  if (!opt.name.empty()) options["name"] = opt.name;
  if (opt.range) options["range"] = floats(*opt.range);
  if (opt.window) options["window"] = floats(*opt.window);
  if (opt.flat) options["flat"] = record_number(*opt.flat);
  if (opt.kpower) options["kpower"] = *opt.kpower;
  if (opt.s) options["s"] = record_number(*opt.s);
  return options;
}

// Builds the record from the finished result and the facts gathered on the way, computing nothing
// anew. It therefore has to be called once the parameters, the warnings and the refusal, if there
// is one, are settled; a warning added to the result later would not appear in it.
Record scan_record(const Prepared& prep, const ScanFacts& f, const ScanOrigin& origin,
                   const PrepOptions& opt) {
  const Parameters& p = prep.parameters;
  const EdgeStep& edge_ = f.edge;
  const Binning& binning_ = f.binning;
  Record columns = Record::array();
  for (const PrepColumn& c : prep.columns) {
    Record o;
    o["number"] = c.number;
    o["label"] = c.label;
    o["role"] = c.role;
    columns.push_back(std::move(o));
  }
  // The three parts are filled first and moved into the record further down. The bins part gets
  // its keys only if the points were binned; otherwise it is stored as it was made, without
  // widths.
  Record pre, post, bins;
  pre["from"] = record_number(edge_.pre_from);
  pre["to"] = record_number(edge_.pre_to);
  pre["points"] = edge_.pre_points;
  pre["at_e0"] = record_number(edge_.pre_at_e0);
  pre["slope"] = record_number(edge_.pre_slope);
  post["from"] = record_number(edge_.post_from);
  post["to"] = record_number(edge_.post_to);
  post["points"] = edge_.post_points;
  post["degree"] = edge_.post_degree;
  post["coefficients"] =
      Record::array({record_number(edge_.post[0]), record_number(edge_.post[1]), record_number(edge_.post[2])});
  if (binning_.binned) {
    bins["above_edge_k"] = record_number(binning_.above_width);
    bins["below_edge_eV"] = record_number(binning_.below_width);
    bins["beyond_grid_k"] = record_number(binning_.beyond_width);
  }
  Record o;
  o["source"] = prep.source.filename().string();
  o["source_path"] = prep.source.string();
  o["sha256"] = origin.sha256;
  o["bytes"] = origin.bytes;
  o["format"] = origin.format;
  // What only this format states, under its name ("scan_log": {...}).
  if (!f.extras.is_null()) o[key_of(origin.format)] = f.extras;
  // First and last line of the rows in the source file, so that the data can be found there again.
  o["data_lines"] = Record::array({f.first_line, f.last_line});
  o["columns"] = std::move(columns);
  o["formula"] = prep.formula;
  o["energy_units"] = unit_name(f.unit);
  o["energy_units_how"] = f.unit_how;
  o["dspacing"] = record_number(f.dspacing);
  o["e0"] = record_number(prep.e0);
  o["e0_found"] = record_number(prep.e0_found);
  o["e0_stated"] = record_number(prep.e0_stated);
  // Both branches are made a Record because the conditional needs one common type; null says that
  // the file states no edge.
  o["e0_stated_where"] = f.stated ? Record(f.stated->where) : Record(nullptr);
  o["edge_step"] = record_number(prep.edge_step);
  o["pre_edge"] = std::move(pre);
  o["post_edge"] = std::move(post);
  o["normalized"] = prep.normalized;
  o["points_read"] = prep.points_read;
  o["points_merged"] = prep.points_merged;
  o["points_written"] = prep.points_written;
  o["binned"] = prep.binned;
  o["bins"] = std::move(bins);
  o["title"] = prep.spectrum.title;
  o["xanes"] = prep.name + ".nor";
  // A refused EXAFS part leaves explicit nulls for the spectrum and the parfile, with the reason
  // beside them, so both keys exist in either case. The key exafs_refused appears only on refusal,
  // and the .nor name is recorded either way.
  if (prep.exafs_refused) {
    o["spectrum"] = nullptr;
    o["parfile"] = nullptr;
    o["exafs_refused"] = *prep.exafs_refused;
  } else {
    o["spectrum"] = prep.spectrum.source;
    // The order is FNAME, X1, X2, XX1, XX2, FLAT, KPOWER, S; a reader of the array depends on the
    // position, as the values carry no names.
    o["parfile"] = Record::array({p.FNAME, record_number(p.X1), record_number(p.X2), record_number(p.XX1),
                                  record_number(p.XX2), record_number(p.FLAT), p.KPOWER, record_number(p.S)});
  }
  o["options"] = options_record(opt);
  o["warnings"] = prep.warnings;
  o["version"] = version();
  return o;
}

}  // namespace chiextract::beamline
