// One spectrum of an HDF5 series prepared from its arrays: the numbers put
// into the block of a column file (energy, then mu's datasets, labelled
// with their names and units) and run through the one preparation of
// column files, so that nothing of the numbers can differ from the same
// numbers given as text.
#include <algorithm>

#include "readers/hdf5/series_state.hpp"
#include "readers/numbers.hpp"
#include "prep/prepare_scan.hpp"
#include "prep/text.hpp"

namespace chiextract {

namespace {

using Description = Hdf5Series::Description;
using beamline::lower;
using beamline::shown;

// The last part of a dataset's path: "I0" of "data/I0".
std::string last_part(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The default NAME: the file's base name cut so that "_N" (the spectrum's
// index) follows it within 12 characters, never inside a UTF-8 character.
std::string default_name(const std::filesystem::path& file, std::size_t index) {
  const std::string suffix = "_" + std::to_string(index);
  std::string stem = file.stem().string();
  for (char& c : stem)
    if (c == '\'' || static_cast<unsigned char>(c) < 0x20) c = '_';
  const std::size_t keep = suffix.size() < static_cast<std::size_t>(beamline::kNameKept)
                               ? static_cast<std::size_t>(beamline::kNameKept) - suffix.size()
                               : 0;
  stem = beamline::utf8_prefix(stem, keep);
  if (stem.empty()) stem = "s";
  return (stem + suffix).substr(0, static_cast<std::size_t>(beamline::kNameKept));
}

}  // namespace

Prepared prepare_hdf5(const Hdf5Series& series, const Hdf5Spectrum& spectrum, const PrepOptions& options,
                      const RefCalibration* target) {
  if (spectrum.problem) throw Refusal(*spectrum.problem);
  const Description& d = series.description();
  const std::string f = d.file.string();
  const Description::Entry* entry = nullptr;
  for (const Description::Entry& e : d.entries)
    if (e.name == spectrum.entry) entry = &e;
  const std::vector<std::string> read = read_paths_of(d);
  if (entry == nullptr || spectrum.columns.size() != read.size())
    throw Refusal("Error: file " + f + ": spectrum " + std::to_string(spectrum.index) +
                  " was not read from this selection");

  // The scan a column file of these numbers gives: energy, then mu's
  // datasets, then those of the reference foil that are not mu's already
  // (its A is often the sample's I1).
  std::vector<std::string> paths = {d.energy_path};
  std::vector<std::size_t> taken;  // of `read`, in the block's order
  for (std::size_t c = 0; c < read.size(); ++c)
    if (c < d.paths.size() || std::find(paths.begin(), paths.end(), read[c]) == paths.end()) {
      paths.push_back(read[c]);
      taken.push_back(c);
    }
  beamline::Scan block;
  const std::size_t n = spectrum.energy.size();
  block.columns = static_cast<int>(paths.size());
  block.values.reserve(n * static_cast<std::size_t>(block.columns));
  block.lines.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    block.values.push_back(spectrum.energy[i]);
    for (const std::size_t c : taken) block.values.push_back(spectrum.columns[c].at(i));
    block.lines.push_back(static_cast<int>(i + 1));
  }
  for (const std::string& p : paths) block.labels.push_back(last_part(p));
  for (std::size_t i = 0; i < paths.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (lower(block.labels[i]) == lower(block.labels[j])) block.labels = paths;  // ambiguous: whole paths
  block.units.push_back(entry->energy_units);
  for (const std::size_t c : taken) block.units.push_back(entry->units[c]);
  block.title = (entry->title.empty() ? d.file.filename().string() : entry->title) + ", " + entry->name +
                " #" + std::to_string(spectrum.index);

  PrepOptions o = options;
  o.energy = "1";
  o.mu.reset();
  o.trans.reset();
  o.fluo.reset();
  switch (d.kind) {
    case beamline::MuKind::column: o.mu = "2"; break;
    case beamline::MuKind::transmission: o.trans = std::array<std::string, 2>{"2", "3"}; break;
    case beamline::MuKind::fluorescence: {
      std::string parts;
      for (std::size_t c = 0; c + 1 < d.paths.size(); ++c) parts += (c ? "+" : "") + std::to_string(c + 2);
      o.fluo = std::array<std::string, 2>{parts, std::to_string(d.paths.size() + 1)};
      break;
    }
  }
  if (o.name.empty()) o.name = default_name(d.file, spectrum.index);

  const std::string spectrum_words = "entry '" + shown(entry->name) + "', spectrum " +
                                     std::to_string(spectrum.index) + " (row " + std::to_string(spectrum.row) + ")";
  beamline::ScanOrigin origin;
  origin.path = d.file;
  origin.sha256 = d.sha256;
  origin.bytes = static_cast<std::size_t>(d.bytes);
  origin.format = "HDF5";
  origin.format_text = "HDF5, " + spectrum_words;

  // The reference foil: its two columns of the block, after mu's.
  std::optional<RefCalibration> calibration;
  if (!d.reference.empty()) {
    calibration = target != nullptr ? *target : RefCalibration{};
    const auto label_of = [&](const std::string& path) {
      return block.labels[static_cast<std::size_t>(std::find(paths.begin(), paths.end(), path) - paths.begin())];
    };
    calibration->ref = {label_of(d.reference[0]), label_of(d.reference[1])};
  }
  beamline::PreparedRecord r;
  try {
    r = beamline::prepare_scan_record(&block, origin, o, calibration ? &*calibration : nullptr);
  } catch (const Refusal& e) {
    // The preparation names the file; the spectrum is named after it.
    std::string m = e.what();
    const std::string named = "file " + f;
    if (const std::size_t at = m.find(named); at != std::string::npos)
      m.insert(at + named.size(), ", " + spectrum_words);
    else
      m += " (" + f + ", " + spectrum_words + ")";
    throw Refusal(m);
  }

  // The record names the datasets and the spectrum in place of columns and lines.
  beamline::Provenance& rec = r.record;
  rec.data_lines.reset();
  std::vector<beamline::ProvenanceDataset> datasets;
  for (const PrepColumn& column : r.prepared.columns) {
    const std::size_t c = static_cast<std::size_t>(column.number - 1);
    datasets.push_back({paths[c], column.role, block.units[c]});
  }
  rec.columns = std::move(datasets);
  rec.options = beamline::provenance_options(options);
  rec.options.energy = d.energy_path;
  if (calibration) {
    const std::array<std::string, 2> ref = {d.reference[0], d.reference[1]};
    rec.options.ref = ref;
    rec.calibration->ref = ref;
    r.prepared.calibrated->asked.ref = ref;
  }
  rec.entry = entry->name;
  rec.row = spectrum.row;
  rec.spectrum_index = spectrum.index;
  rec.time = spectrum.time;
  r.prepared.provenance = beamline::provenance_text(rec);
  return std::move(r.prepared);
}

}  // namespace chiextract
