/*
 * Separates the keywords of an HDF5 series from prep's others, and prepares one spectrum of such a
 * series. hdf5_options changes the caller's dict, so it has to run before prep_options sees the
 * keywords: that function raises TypeError on these names and takes no e0='first'. What it
 * collects then goes to prep_hdf5, which opens the selection, checks the index and reads one
 * spectrum at a time.
 */
#include "prep_hdf5.hpp"

#include <string>

#include "keywords.hpp"
#include "readers/numbers.hpp"
#include "text.hpp"

namespace chiextract::python {

bool hdf5_path(const std::vector<std::filesystem::path>& files) {
  return files.size() == 1 && chiextract::hdf5_input(files.front());
}

Hdf5Prep hdf5_options(py::dict& kw) {
  Hdf5Prep h;
  // None counts as not given here and in the blocks below, so it leaves `any` unset.
  if (kw.contains("entry") && !kw["entry"].is_none()) {
    const py::object v = kw["entry"];
    if (py::isinstance<py::str>(v)) {
      const std::string names = bytes_of(v, "entry");
      const std::vector<std::string_view> each = chiextract::beamline::split_on(names, ',');
      h.selection.entries.assign(each.begin(), each.end());
    } else {
      for (const py::handle e : py::iter(v)) h.selection.entries.push_back(bytes_of(e, "entry"));
    }
    h.any = true;
  }
  if (kw.contains("spectra") && !kw["spectra"].is_none()) {
    h.selection.spectra = bytes_of(kw["spectra"], "spectra");
    h.spectra_given = h.any = true;
  }
  if (kw.contains("threads") && !kw["threads"].is_none()) {
    const long long n = setting<long long>(kw["threads"], "threads");
    if (n < 0) throw py::value_error("threads must be 0 (every core) or more");
    h.threads = static_cast<unsigned>(n);
    h.any = true;
  }
  if (kw.contains("spectrum") && !kw["spectrum"].is_none()) {
    const long long n = setting<long long>(kw["spectrum"], "spectrum");
    if (n < 0) throw py::value_error("prep: spectrum counts from 0");
    h.spectrum = static_cast<std::size_t>(n);
    h.spectrum_given = h.any = true;
  }
  // Only the text 'first' is taken out; a number or 'find' stays in the dict for prep_options.
  if (kw.contains("e0") && py::isinstance<py::str>(kw["e0"]) && kw["e0"].cast<std::string>() == "first") {
    h.e0_first = h.any = true;
    PyDict_DelItemString(kw.ptr(), "e0");
  }
  for (const char* key : {"entry", "spectra", "spectrum", "threads"})
    if (kw.contains(key)) PyDict_DelItemString(kw.ptr(), key);
  return h;
}

chiextract::Prepared prep_hdf5(const std::filesystem::path& file, chiextract::PrepOptions options,
                               const Hdf5Prep& h) {
  const std::string f = file.string();
  const chiextract::Hdf5Series series = chiextract::Hdf5Series::open(file, options, h.selection);
  if (!h.spectrum_given && series.size() > 1)
    throw Refusal("Error: file " + f + ": the selection holds " + std::to_string(series.size()) +
                  " spectra: give spectrum=N (from 0) to prepare one, or spectra='A:B' for all of them as a stack");
  // An empty selection ends here as well: spectrum 0 is not below a size of 0, so no read is
  // tried.
  if (h.spectrum >= series.size())
    throw Refusal("Error: file " + f + ": spectrum " + std::to_string(h.spectrum) + " is beyond the selection's " +
                  std::to_string(series.size()) + " spectra (counted from 0)");
  // The E0 found for the selection's first spectrum is fixed in this call's own copy of the
  // options. Spectrum 0 skips the extra pass, since that would only prepare it twice.
  if (h.e0_first && h.spectrum > 0)
    options.e0 = chiextract::prepare_hdf5(series, series.read(0, 1).spectra.at(0), options).e0;
  return chiextract::prepare_hdf5(series, series.read(h.spectrum, 1).spectra.at(0), options);
}

}  // namespace chiextract::python
