/*
 * Turns the spectra of an HDF5 series into result rows. settle_hdf5() first finds the one setup on
 * a spectrum that prepares; an Hdf5Source then applies it to every row through
 * PreparedSource::row_of(). run_block() may be called from several threads at once, which share
 * the open series and take turns to fetch from it.
 */
#include "series/hdf5_source.hpp"

#include <nlohmann/json.hpp>

namespace chiextract::batch {

namespace {

// A spectrum that cannot be prepared: its entry and row name it.
std::string spectrum_name(const chiextract::Hdf5Series& series, std::size_t index) {
  const auto [entry, row] = series.locate(index);
  return entry + ":" + std::to_string(row);
}

}  // namespace

Hdf5Source::Hdf5Source(chiextract::Hdf5Series series, SeriesSetup setup, chiextract::Variant variant)
    : PreparedSource(std::move(setup), variant), series_(std::move(series)) {}

std::optional<SeriesSetup> settle_hdf5(const chiextract::Hdf5Series& series, const SeriesAsk& ask,
                                       std::string& first_refusal) {
  const auto prepare = [&](std::size_t row, const chiextract::PrepOptions& o, const chiextract::RefCalibration* c) {
    const chiextract::Hdf5Block block = series.read(row, 1);
    const chiextract::Hdf5Spectrum& s = block.spectra.at(0);
    // A problem noted while decoding is thrown as a refusal, the same way prepare_hdf5() reports
    // its own, so that settling can pass on to the next spectrum.
    if (s.problem) throw chiextract::Refusal(*s.problem);
    return chiextract::prepare_hdf5(series, s, o, c);
  };
  return settle_on_first(ask, series.size(), prepare, [](std::size_t row) { return "spectrum " + std::to_string(row); },
                         first_refusal);
}

results::SeriesHeader Hdf5Source::header() const {
  results::SeriesHeader h = shared_header();
  h.source = series_.file().filename().string();
  h.source_sha256 = series_.sha256();
  h.selection = series_.selection_json();
  // The time is looked up in the selection's own JSON; a missing or empty "time" means that the
  // series has none.
  h.has_time = nlohmann::json::parse(h.selection, nullptr, false).value("time", "") != "";
  return h;
}

std::size_t Hdf5Source::run_block(std::size_t first, std::span<results::SpectrumResult> out,
                                  const std::atomic<bool>& stop) const {
  // libhdf5 only hands over the block's bytes; they are decoded unlocked.
  std::vector<chiextract::Hdf5Fetched> fetched;
  {
    const std::lock_guard lock(reading_);
    // One fetch may bring fewer rows than asked: for 64 rows from row 128, a fetch of 40 is
    // followed by one for 24 from row 168. A count of 0 ends the loop, and the block comes out
    // short.
    for (std::size_t got = 0; got < out.size();) {
      chiextract::Hdf5Fetched f = series_.fetch(first + got, out.size() - got);
      if (f.count == 0) break;
      got += f.count;
      fetched.push_back(std::move(f));
    }
  }
  std::vector<chiextract::Hdf5Spectrum> spectra;
  for (const chiextract::Hdf5Fetched& f : fetched)
    for (chiextract::Hdf5Spectrum& s : series_.decode(f).spectra) spectra.push_back(std::move(s));
  std::size_t done = 0;
  // The stop is looked at between spectra, so the rows done are an unbroken start of `out`, which
  // run_blocks() keeps as a shorter part.
  for (; done < spectra.size() && done < out.size() && !stop.load(); ++done) {
    const chiextract::Hdf5Spectrum& s = spectra[done];
    const std::size_t row = first + done;
    results::SpectrumResult& r = out[done];
    r = row_of(
        row,
        [&] {
          if (s.problem) throw chiextract::Refusal(*s.problem);
          const SeriesSetup& how = setup();
          return chiextract::prepare_hdf5(series_, s, how.options, how.calibration ? &*how.calibration : nullptr);
        },
        [&] { return spectrum_name(series_, row); });
    // Set after row_of(), so that a refused row has its time as well.
    if (s.time) r.time = *s.time;
  }
  return done;
}

}  // namespace chiextract::batch
