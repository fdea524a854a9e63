/*
 * Fixes what a series shares before its rows are run, by trying rows in order until one prepares
 * under the settled options. That row supplies the parameters, unless a PARFILE was given, and the
 * XANES grid; its prepared data travel along in the setup. When the search finds no row,
 * setup_of_none() can stand in, with an empty grid. The two identity functions turn the settled
 * setup, or the bare request, into JSON text, so a field that changes rows but is left out of them
 * would go unnoticed on --resume.
 */
#include "series/setup.hpp"

#include "prep/prepare_scan.hpp"
#include "provenance/json.hpp"
#include "provenance/provenance.hpp"
#include "results/results_file.hpp"

namespace chiextract::batch {

namespace {

using beamline::Json;

template <class T>
Json or_null(const std::optional<T>& v) {
  // An unset value keeps its key as null, so it reads differently from a value of 0.
  return v ? Json(*v) : Json(nullptr);
}

// Every option that changes a row: as the preparation's record keeps
// them, and those it keeps nowhere.
void add_options(const chiextract::PrepOptions& o, Json& j) {
  j["options"] = beamline::options_record(beamline::provenance_options(o), false);
  j["e0_find"] = o.e0_find;
  j["force"] = o.force;
}

}  // namespace

std::optional<SeriesSetup> settle_on_first(const SeriesAsk& ask, std::size_t rows, const PrepareRow& prepare,
                                           const std::function<std::string(std::size_t)>& name_of,
                                           std::string& first_refusal) {
  // Thrown outside the loop's try, so it reaches the caller instead of being taken for a row that
  // does not prepare.
  if (ask.e0 == chiextract::SeriesE0::reference && !ask.ref)
    throw chiextract::Refusal("Error: --e0 ref holds E0 on the reference foil's edge: give the foil with --ref A B");
  for (std::size_t row = 0; row < rows; ++row) {
    try {
      const auto first = [&](const chiextract::PrepOptions& o, const chiextract::RefCalibration* c) {
        return prepare(row, o, c);
      };
      const std::string name = name_of(row);
      chiextract::SeriesPrep how = chiextract::settle_series(ask.options, ask.ref, ask.ref_e0, ask.e0, name, first);
      // Prepared with the settled options and calibration, which may differ from those tried
      // through `first`.
      chiextract::Prepared p = prepare(row, how.options, how.calibration ? &*how.calibration : nullptr);
      // A row whose EXAFS is refused cannot settle the series either: the throw lands in the catch
      // below and the next row is tried.
      if (p.exafs_refused) throw chiextract::Refusal(*p.exafs_refused);
      SeriesSetup s;
      s.options = std::move(how.options);
      s.calibration = std::move(how.calibration);
      s.parameters = ask.parfile ? *ask.parfile : p.parameters;
      s.grid = xanes_grid(p.xanes.energy, row, p.name);
      s.first = row;
      // Moved last, since the parameters and grid above are read from `p`.
      s.settled = std::make_shared<const chiextract::Prepared>(std::move(p));
      return s;
    } catch (const chiextract::Refusal& e) {
      // Later refusals are dropped. The text may be set even when a later row settles the series.
      if (row == 0) first_refusal = e.what();
    }
  }
  return std::nullopt;
}

std::optional<SeriesSetup> setup_of_none(const SeriesAsk& ask, std::size_t rows) {
  if (ask.ref) return std::nullopt;
  SeriesSetup s;
  s.options = ask.options;
  s.parameters = ask.parfile.value_or(chiextract::Parameters{});
  // One past the last row, so it matches no row of the series.
  s.first = rows;
  return s;
}

std::string chosen_parfile_note(const SeriesSetup& s) {
  const std::string text = chiextract::parfile_text(s.parameters);
  // Rows count from 0 here, and only the first line of the PARFILE text is quoted.
  return "every spectrum runs with the PARFILE chosen for " +
         (s.first == 0 ? std::string("the first") : "spectrum " + std::to_string(s.first) + ", the first that prepares") +
         ": " + text.substr(0, text.find('\n')) + " (give a PARFILE after the file to choose another)";
}

std::string setup_identity(const SeriesSetup& s) {
  Json j;
  j["parfile"] = chiextract::parfile_text(s.parameters);
  add_options(s.options, j);
  if (s.calibration) {
    const chiextract::RefCalibration& c = *s.calibration;
    j["ref"] = c.ref;
    j["edge_at"] = or_null(c.edge_at);
    j["e0_offset"] = or_null(c.e0_offset);
  }
  // The grid enters as its description, which names its row and any thinning, not as its energies.
  j["xanes_grid"] = s.grid.how;
  return j.dump();
}

std::string ask_identity(const SeriesAsk& ask) {
  Json j;
  j["parfile"] = ask.parfile ? chiextract::parfile_text(*ask.parfile) : "";
  add_options(ask.options, j);
  // Stored as the enumerator's number, so reordering SeriesE0 would change the identity of the
  // same request.
  j["e0_held"] = static_cast<int>(ask.e0);
  j["ref"] = or_null(ask.ref);
  j["ref_e0"] = or_null(ask.ref_e0);
  return j.dump();
}

void add_calibration_and_xanes(const chiextract::Prepared& p, const XanesGrid& grid, results::SpectrumResult& row) {
  row.energy_shift = p.calibrated ? static_cast<float>(p.calibrated->energy_shift) : 0.0f;
  xanes_on_grid(p.xanes, grid.energy, row.norm, row.flat);
}

}  // namespace chiextract::batch
