#include "series/hdf5_source.hpp"

#include <nlohmann/json.hpp>

namespace chiextract::batch {

namespace {

const char* variant_word(chiextract::Variant v) {
  return v == chiextract::Variant::normalised ? "normalised" : "difference";
}

// A spectrum that cannot be prepared: its entry and row name it.
std::string spectrum_name(const chiextract::Hdf5Series& series, std::size_t index) {
  const auto [entry, row] = series.locate(index);
  return entry + ":" + std::to_string(row);
}

}  // namespace

Hdf5Source::Hdf5Source(chiextract::Hdf5Series series, chiextract::PrepOptions options,
                       std::optional<chiextract::Parameters> parfile, bool e0_first,
                       chiextract::Variant variant)
    : series_(std::move(series)), options_(std::move(options)), e0_first_(e0_first), variant_(variant) {
  if (!parfile || e0_first) {
    const chiextract::Hdf5Block block = series_.read(0, 1);
    const chiextract::Hdf5Spectrum& s = block.spectra.at(0);
    if (s.problem) throw chiextract::Refusal(*s.problem);
    const chiextract::Prepared first = chiextract::prepare_hdf5(series_, s, options_);
    if (e0_first) options_.e0 = first.e0;
    if (!parfile) parfile = first.parameters;
  }
  par_ = *parfile;
}

results::SeriesHeader Hdf5Source::header() const {
  results::SeriesHeader h;
  h.version = std::string(chiextract::version());
  h.parfile = chiextract::parfile_text(par_);
  h.variant = variant_word(variant_);
  h.source = series_.file().filename().string();
  h.source_sha256 = series_.sha256();
  h.selection = series_.selection_json();
  h.has_time = nlohmann::json::parse(h.selection, nullptr, false).value("time", "") != "";
  return h;
}

std::string Hdf5Source::identity() const {
  // What the preparation is told besides the selection.
  nlohmann::ordered_json o;
  o["variant"] = variant_word(variant_);
  o["parfile"] = chiextract::parfile_text(par_);
  o["e0"] = options_.e0 ? nlohmann::json(*options_.e0) : nlohmann::json(nullptr);
  o["e0_first"] = e0_first_;
  o["raw"] = options_.raw;
  o["units"] = options_.units;
  o["dspacing"] = options_.dspacing ? nlohmann::json(*options_.dspacing) : nlohmann::json(nullptr);
  return o.dump();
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
    chiextract::Parameters par = par_;
    try {
      if (s.problem) throw chiextract::Refusal(*s.problem);
      const chiextract::Prepared p = chiextract::prepare_hdf5(series_, s, options_);
      par.FNAME = p.parameters.FNAME;
      r = result_of(p.name, chiextract::reduce(par, p.spectrum, variant_));
      r.prep = p.provenance;
      r.e0 = static_cast<float>(p.e0);
      r.edge_step = static_cast<float>(p.edge_step);
    } catch (const chiextract::Refusal& e) {
      r = refused_result(spectrum_name(series_, first + done), e, par);
    }
    if (s.time) r.time = *s.time;
  }
  return done;
}

}  // namespace chiextract::batch
