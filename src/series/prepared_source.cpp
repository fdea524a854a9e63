/*
 * Holds what sources of raw spectra have in common: one settled setup and one variant, applied to
 * each row. A derived source gives row_of() the means to prepare and name a spectrum, and gets
 * back either a reduced row or a refused one.
 */
#include "series/prepared_source.hpp"

#include <optional>

namespace chiextract::batch {

PreparedSource::PreparedSource(SeriesSetup setup, chiextract::Variant variant)
    : setup_(std::move(setup)), variant_(variant) {}

// run_results() hashes this text into the run that its parts belong to, so a changed setup or
// variant keeps old parts from being taken up.
std::string PreparedSource::identity() const {
  return std::string(results::variant_word(variant_)) + "\n" + setup_identity(setup_) + "\n" + inputs_identity();
}

results::SeriesHeader PreparedSource::shared_header() const {
  results::SeriesHeader h;
  h.version = std::string(chiextract::version());
  h.parfile = chiextract::parfile_text(setup_.parameters);
  h.variant = results::variant_word(variant_);
  h.xanes_energy = setup_.grid.energy;
  h.xanes_grid = setup_.grid.how;
  return h;
}

results::SpectrumResult PreparedSource::row_of(std::size_t row, const std::function<chiextract::Prepared()>& prepare,
                                               const std::function<std::string()>& name) const {
  // A copy, since FNAME differs by row while threads share the setup; it stands outside the try
  // because the refused row needs it too.
  chiextract::Parameters par = setup_.parameters;
  try {
    std::optional<chiextract::Prepared> fresh;
    if (row != setup_.first || !setup_.settled) fresh = prepare();
    const chiextract::Prepared& p = fresh ? *fresh : *setup_.settled;
    if (p.exafs_refused) throw chiextract::Refusal(*p.exafs_refused);
    par.FNAME = p.parameters.FNAME;
    // The row's message says what the preparation warned of, then the run.
    chiextract::Reduction reduced = chiextract::reduce(par, p.spectrum, variant_);
    // Must come before result_of(), which builds the row's message from these warnings.
    reduced.warnings.insert(reduced.warnings.begin(), p.warnings.begin(), p.warnings.end());
    results::SpectrumResult r = result_of(p.name, std::move(reduced));
    r.prep = p.provenance;
    r.e0 = static_cast<float>(p.e0);
    r.edge_step = static_cast<float>(p.edge_step);
    add_calibration_and_xanes(p, setup_.grid, r);
    return r;
  } catch (const chiextract::Refusal& e) {
    // Only a Refusal becomes a row; any other exception leaves the method.
    return refused_result(name(), e, par);
  }
}

}  // namespace chiextract::batch
