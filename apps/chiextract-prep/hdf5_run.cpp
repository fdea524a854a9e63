/*
 * Lists an HDF5 file, or prepares one spectrum of the selection and writes it. The selection is
 * completed from the request before the series is opened with it, and the spectrum number is
 * checked against the size of the opened series. The first spectrum settles the options and
 * calibration, which are then applied to the spectrum asked for, so a later spectrum depends on
 * spectrum 0 as well.
 */
#include "hdf5_run.hpp"

#include <iostream>

#include "readers/numbers.hpp"
#include "written.hpp"

namespace chiextract::prep_app {

int run_hdf5(const std::filesystem::path& file, chiextract::PrepOptions opt, Hdf5Request request) {
  const std::string f = file.string();
  if (request.list) {
    const chiextract::Hdf5Listing listing = chiextract::list_hdf5(file);
    std::cout << (request.json ? chiextract::hdf5_listing_json(listing) : chiextract::hdf5_listing_text(listing));
    return 0;
  }
  if (request.series_options)
    throw chiextract::Refusal("Error: file " + f + ": --merge, --scan, --align, --shift, --deglitch, "
                              "--drop-outliers and --remove are for scans of text files, not an HDF5 series");
  // Both fields must be set before Hdf5Series::open, which receives the selection.
  request.selection.reference = request.ref;
  if (request.entries) {
    const std::vector<std::string_view> names = chiextract::beamline::split_on(*request.entries, ',');
    request.selection.entries.assign(names.begin(), names.end());
  }
  const chiextract::Hdf5Series h5 = chiextract::Hdf5Series::open(file, opt, request.selection);
  const std::size_t spectrum = request.spectrum.value_or(0);
  if (!request.spectrum && h5.size() > 1)
    throw chiextract::Refusal("Error: file " + f + ": the selection holds " + std::to_string(h5.size()) +
                              " spectra: give --spectrum N (from 0) to prepare one, or run the series "
                              "with chiextract-batch");
  // Numbers run from 0, so with 3 spectra --spectrum 3 is refused and 2 is the last. An empty
  // selection is refused here too, as 0 >= 0, before anything is read from it.
  if (spectrum >= h5.size())
    throw chiextract::Refusal("Error: file " + f + ": --spectrum " + std::to_string(spectrum) +
                              " is beyond the selection's " + std::to_string(h5.size()) +
                              " spectra (counted from 0)");
  // The series' E0 and calibration are settled on its first spectrum, as a
  // batch of the whole series settles them.
  const chiextract::Hdf5Spectrum first = h5.read(0, 1).spectra.at(0);
  // The callback lets settle_series prepare spectrum 0 with options and a calibration of its
  // choosing. It holds h5 and first by reference.
  const chiextract::SeriesPrep how = chiextract::settle_series(
      opt, request.ref, request.ref_e0, request.e0, "spectrum 0",
      [&](const chiextract::PrepOptions& o, const chiextract::RefCalibration* c) {
        return chiextract::prepare_hdf5(h5, first, o, c);
      });
  // Uses the settled options, not `opt`, and passes a null pointer when no calibration was
  // settled. Spectrum 0 is reused instead of being read again.
  const chiextract::Prepared p =
      chiextract::prepare_hdf5(h5, spectrum == 0 ? first : h5.read(spectrum, 1).spectra.at(0), how.options,
                               how.calibration ? &*how.calibration : nullptr);
  report(p, chiextract::write_prepared(p, opt.dir, opt.force));
  std::cout.flush();
  for (const std::string& line : p.warnings) std::cerr << line << '\n';
  return 0;
}

}  // namespace chiextract::prep_app
