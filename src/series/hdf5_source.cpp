#include "series/hdf5_source.hpp"

#include <nlohmann/json.hpp>

namespace chiextract::batch {

using results::variant_word;

namespace {

// A spectrum that cannot be prepared: its entry and row name it.
std::string spectrum_name(const chiextract::Hdf5Series& series, std::size_t index) {
  const auto [entry, row] = series.locate(index);
  return entry + ":" + std::to_string(row);
}

}  // namespace

Hdf5Source::Hdf5Source(chiextract::Hdf5Series series, SeriesSetup setup, chiextract::Variant variant)
    : series_(std::move(series)), setup_(std::move(setup)), variant_(variant) {}

std::optional<SeriesSetup> settle_hdf5(const chiextract::Hdf5Series& series, const SeriesAsk& ask,
                                       std::string& first_refusal) {
  const auto prepare = [&](std::size_t row, const chiextract::PrepOptions& o, const chiextract::RefCalibration* c) {
    const chiextract::Hdf5Block block = series.read(row, 1);
    const chiextract::Hdf5Spectrum& s = block.spectra.at(0);
    if (s.problem) throw chiextract::Refusal(*s.problem);
    return chiextract::prepare_hdf5(series, s, o, c);
  };
  return settle_on_first(ask, series.size(), prepare, [](std::size_t row) { return "spectrum " + std::to_string(row); },
                         first_refusal);
}

results::SeriesHeader Hdf5Source::header() const {
  results::SeriesHeader h;
  h.version = std::string(chiextract::version());
  h.parfile = chiextract::parfile_text(setup_.parameters);
  h.variant = variant_word(variant_);
  h.source = series_.file().filename().string();
  h.source_sha256 = series_.sha256();
  h.selection = series_.selection_json();
  h.has_time = nlohmann::json::parse(h.selection, nullptr, false).value("time", "") != "";
  h.xanes_energy = setup_.grid.energy;
  h.xanes_grid = setup_.grid.how;
  return h;
}

std::string Hdf5Source::identity() const {
  // What the preparation is told besides the selection.
  return std::string(variant_word(variant_)) + "\n" + setup_identity(setup_);
}

std::size_t Hdf5Source::run_block(std::size_t first, std::span<results::SpectrumResult> out,
                                  const std::atomic<bool>& stop) const {
  std::vector<chiextract::Hdf5Spectrum> spectra;
  {
    const std::lock_guard lock(reading_);
    while (spectra.size() < out.size()) {
      chiextract::Hdf5Block block = series_.read(first + spectra.size(), out.size() - spectra.size());
      if (block.spectra.empty()) break;
      for (chiextract::Hdf5Spectrum& s : block.spectra) spectra.push_back(std::move(s));
    }
  }
  std::size_t done = 0;
  for (; done < spectra.size() && done < out.size() && !stop.load(); ++done) {
    const chiextract::Hdf5Spectrum& s = spectra[done];
    results::SpectrumResult& r = out[done];
    chiextract::Parameters par = setup_.parameters;
    try {
      if (s.problem) throw chiextract::Refusal(*s.problem);
      const chiextract::Prepared p = chiextract::prepare_hdf5(series_, s, setup_.options,
                                                              setup_.calibration ? &*setup_.calibration : nullptr);
      par.FNAME = p.parameters.FNAME;
      r = result_of(p.name, chiextract::reduce(par, p.spectrum, variant_));
      r.prep = p.provenance;
      r.e0 = static_cast<float>(p.e0);
      r.edge_step = static_cast<float>(p.edge_step);
      add_calibration_and_xanes(p, setup_.grid, r);
    } catch (const chiextract::Refusal& e) {
      r = refused_result(spectrum_name(series_, first + done), e, par);
    }
    if (s.time) r.time = *s.time;
  }
  return done;
}

}  // namespace chiextract::batch
