// An HDF5 series opened: the selection resolved in every entry it names
// (datasets found, their types, ranks and lengths checked); read.cpp reads
// its spectra.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "hdf5/probe.hpp"
#include "readers/energy_units.hpp"
#include "readers/hdf5/series_state.hpp"
#include "readers/numbers.hpp"
#include "io/sha256.hpp"

namespace chiextract {

namespace beamline::hdf5 {

namespace {

constexpr std::size_t kMaxPointsPerSpectrum = std::size_t{1} << 22;  // beyond any scan's points
constexpr std::size_t kHeldShown = 40;   // datasets named in a refusal of a missing path


std::string shape_text(const std::vector<std::size_t>& shape) {
  std::string s = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
  return s + "]";
}

// The numeric datasets below `group` (hard and soft links only, at most
// kHeldShown + 1), "path [shape]" each, for a refusal naming what an entry holds.
void held_datasets(hid_t group, const std::string& prefix, int depth, std::vector<std::string>& out) {
  if (depth > 8) return;
  for (const std::string& name : link_names(group)) {
    if (out.size() > kHeldShown) return;
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    const Handle o = open_object(group, name);
    if (!o) continue;
    if (H5Iget_type(o.get()) == H5I_GROUP) {
      held_datasets(o.get(), path, depth + 1, out);
    } else if (H5Iget_type(o.get()) == H5I_DATASET) {
      const Handle space(H5Dget_space(o.get()));
      const Handle type(H5Dget_type(o.get()));
      const int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
      if (rank < 0 || rank > 8 || !type || numeric_type_name(type.get()).empty()) continue;
      hsize_t dims[8] = {};
      H5Sget_simple_extent_dims(space.get(), dims, nullptr);
      std::vector<std::size_t> shape(dims, dims + rank);
      out.push_back(path + " " + shape_text(shape));
    }
  }
}

std::string held_text(hid_t entry) {
  std::vector<std::string> held;
  held_datasets(entry, "", 0, held);
  if (held.empty()) return "it holds no dataset";
  std::string s = "it holds ";
  for (std::size_t i = 0; i < held.size() && i < kHeldShown; ++i) s += (i ? ", " : "") + held[i];
  if (held.size() > kHeldShown) s += ", ...";
  return s;
}

// The datasets below `group` whose name is one of `names` (without regard
// to case), as paths relative to the entry.
void find_named(hid_t group, const std::string& prefix, int depth, const std::vector<std::string>& names,
                std::vector<std::string>& out) {
  if (depth > 8 || out.size() > kHeldShown) return;
  for (const std::string& name : link_names(group)) {
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    const Handle o = open_object(group, name);
    if (!o) continue;
    if (H5Iget_type(o.get()) == H5I_GROUP) {
      find_named(o.get(), path, depth + 1, names, out);
    } else if (H5Iget_type(o.get()) == H5I_DATASET &&
               std::find(names.begin(), names.end(), lower(name)) != names.end()) {
      out.push_back(path);
    }
  }
}

// A dataset of the selection, checked: numeric, rank 1 or 2, not empty.
struct Dataset {
  std::string path;
  std::vector<std::size_t> shape;
  std::string units;
};

// `no_rows`: a dataset of no rows yet is taken (a file being written).
Dataset check_dataset(hid_t entry, const std::string& file, const std::string& entry_name,
                      const std::string& path, const char* option, bool no_rows = false) {
  const std::string at = where(file, entry_name, path);
  const Handle o = open_object(entry, path);
  if (!o) throw Refusal(at + "no such dataset (" + option + "); " + held_text(entry));
  if (H5Iget_type(o.get()) != H5I_DATASET)
    throw Refusal(at + "a group, not a dataset (" + option + "); " + held_text(entry));
  const Handle type(H5Dget_type(o.get()));
  if (!type) throw Refusal(at + "libhdf5 cannot read the dataset's type (a damaged file)");
  const H5T_class_t cls = H5Tget_class(type.get());
  if (cls != H5T_INTEGER && cls != H5T_FLOAT)
    throw Refusal(at + (cls == H5T_STRING ? std::string("holds strings") : std::string("holds values that are not numbers")) +
                  ", where " + option + " needs numbers (integers or floating point)");
  if (!standard_number_type(type.get()))
    throw Refusal(at + "its numbers are of a type this reader does not take (" +
                  (H5Tget_size(type.get()) <= 8 ? numeric_type_name(type.get())
                                                : std::to_string(H5Tget_size(type.get())) + " bytes each") +
                  "); give float32, float64 or integers of 8 to 64 bits");
  const Handle space(H5Dget_space(o.get()));
  const int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
  if (rank < 0) throw Refusal(at + "libhdf5 cannot read the dataset's shape (a damaged file)");
  Dataset d{path, {}, string_attribute(o.get(), "units")};
  if (rank > 2 || rank == 0) {
    std::vector<std::size_t> shape;
    if (rank > 0) {
      std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
      H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
      shape.assign(dims.begin(), dims.end());
    }
    throw Refusal(at + "the dataset has rank " + std::to_string(rank) + " " + shape_text(shape) +
                  ": a spectrum is 1-D [points], a stack 2-D [spectra, points]");
  }
  hsize_t dims[2] = {};
  H5Sget_simple_extent_dims(space.get(), dims, nullptr);
  d.shape.assign(dims, dims + rank);
  for (std::size_t i = 0; i < d.shape.size(); ++i)
    if (d.shape[i] == 0 && !(no_rows && i == 0))
      throw Refusal(at + "the dataset is empty " + shape_text(d.shape));
  if (d.shape.back() > kMaxPointsPerSpectrum)
    throw Refusal(at + "spectra of " + std::to_string(d.shape.back()) + " points are beyond the " +
                  std::to_string(kMaxPointsPerSpectrum) + " this reader takes");
  return d;
}

// A number of --spectra: digits only, or empty.
std::optional<std::size_t> slice_number(std::string_view s, bool& ok) {
  if (s.empty()) return std::nullopt;
  std::size_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9' || v > (std::size_t{1} << 40)) {
      ok = false;
      return std::nullopt;
    }
    v = v * 10 + static_cast<std::size_t>(c - '0');
  }
  return v;
}

// --spectra A:B[:STEP] over `total` spectra: start, step, count.
void pick_spectra(const std::string& picks, std::size_t total, const std::string& file,
                  Hdf5Series::Description& d, bool growing) {
  d.start = 0;
  d.step = 1;
  d.count = total;
  if (picks.empty()) return;
  std::vector<std::string_view> parts;
  std::string_view rest(picks);
  for (;;) {
    const std::size_t colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  bool ok = parts.size() >= 2 && parts.size() <= 3;
  const auto a = ok ? slice_number(parts[0], ok) : std::nullopt;
  const auto b = ok ? slice_number(parts[1], ok) : std::nullopt;
  const std::size_t step = (ok && parts.size() == 3 ? slice_number(parts[2], ok) : std::nullopt).value_or(1);
  if (!ok || step == 0)
    throw Refusal("Error: file " + file + ": --spectra " + shown(picks) +
                  ": give A:B or A:B:STEP, spectra counted from 0, B excluded, STEP above 0 (e.g. 0:100, 100:, ::10)");
  d.start = std::min(a.value_or(0), total);
  const std::size_t end = std::min(b.value_or(total), total);
  d.step = step;
  d.count = end > d.start ? (end - d.start + d.step - 1) / d.step : 0;
  if (d.count == 0 && !growing)
    throw Refusal("Error: file " + file + ": --spectra " + shown(picks) + " picks none of its " +
                  std::to_string(total) + " spectra (counted from 0)");
}

}  // namespace

std::string where(const std::string& file, const std::string& entry, const std::string& path) {
  std::string w = "Error: file " + file;
  if (!entry.empty()) w += ", entry '" + shown(entry) + "'";
  if (!path.empty()) w += ", path '" + shown(path) + "'";
  return w + ": ";
}

bool natural_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = a[i] >= '0' && a[i] <= '9', db = b[j] >= '0' && b[j] <= '9';
    if (da && db) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && a[ie] >= '0' && a[ie] <= '9') ++ie;
      while (je < b.size() && b[je] >= '0' && b[je] <= '9') ++je;
      std::string_view na(a.data() + i, ie - i), nb(b.data() + j, je - j);
      while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

std::vector<std::string> top_groups(hid_t root) {
  std::vector<std::string> groups;
  for (const std::string& n : link_names(root))
    if (object_kind(root, n) == ObjectKind::group) groups.push_back(n);
  std::stable_sort(groups.begin(), groups.end(), natural_less);
  return groups;
}

Hdf5Series open_series(Handle file, const std::filesystem::path& name, const PrepOptions& options,
                       const Hdf5Selection& selection, std::string sha256, std::uintmax_t bytes,
                       const std::optional<Growth>& growth) {
  const std::string f = name.string();
  const bool growing = growth.has_value();
  auto state = std::make_unique<Hdf5Series::State>();
  Hdf5Series::Description& d = state->description;
  d.file = name;
  d.sha256 = std::move(sha256);
  d.bytes = bytes;
  d.time_path = selection.time;

  // The entries.
  const Handle root(H5Gopen2(file.get(), "/", H5P_DEFAULT));
  if (!root) throw Refusal("Error: file " + f + ": libhdf5 cannot read its root group (a damaged file)");
  const std::vector<std::string> groups = top_groups(root.get());
  std::string group_list;
  for (const std::string& g : groups) group_list += (group_list.empty() ? "'" : ", '") + shown(g) + "'";
  if (groups.empty()) throw Refusal("Error: file " + f + ": it holds no group (no entry, no scan)");
  std::vector<std::string> names;
  const bool all = selection.entries.size() == 1 && selection.entries.front() == "all";
  if (selection.entries.empty()) {
    if (groups.size() > 1)
      throw Refusal("Error: file " + f + ": it holds " + std::to_string(groups.size()) + " entries (" +
                    group_list + "): give --entry NAME[,NAME...] or --entry all");
    names = groups;
  } else if (all) {
    names = groups;
  } else {
    for (const std::string& n : selection.entries) {
      if (std::find(groups.begin(), groups.end(), n) == groups.end())
        throw Refusal("Error: file " + f + ": no entry '" + shown(n) + "'; it holds " + group_list);
      names.push_back(n);
    }
  }

  // The datasets, named relative to each entry.
  std::vector<std::string> paths;
  const char* recipe_option = "--mu";
  if (options.mu) {
    d.kind = MuKind::column;
    paths = {*options.mu};
  } else if (options.trans) {
    d.kind = MuKind::transmission;
    recipe_option = "--trans";
    paths = {(*options.trans)[0], (*options.trans)[1]};
  } else if (options.fluo) {
    d.kind = MuKind::fluorescence;
    recipe_option = "--fluo";
    const std::string& parts = (*options.fluo)[0];
    std::size_t start = 0;
    for (;;) {
      const std::size_t plus = parts.find('+', start);
      paths.push_back(parts.substr(start, plus == std::string::npos ? plus : plus - start));
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    paths.push_back((*options.fluo)[1]);
  }
  // Every dataset read beside the energy, and the option that names it.
  std::vector<std::string> read_paths = paths;
  std::vector<const char*> read_options(paths.size(), recipe_option);
  if (selection.reference) {
    d.reference.assign(selection.reference->begin(), selection.reference->end());
    read_paths.insert(read_paths.end(), d.reference.begin(), d.reference.end());
    read_options.resize(read_paths.size(), "--ref");
  }
  for (const std::string& n : names) {
    const Handle entry(H5Gopen2(root.get(), n.c_str(), H5P_DEFAULT));
    if (!entry) throw Refusal(where(f, n, "") + "libhdf5 cannot open the entry (a damaged file)");
    if (paths.empty())
      throw Refusal(where(f, n, "") + "say how mu is formed: --mu PATH, --trans I0 I1 or --fluo IF I0 "
                    "(paths relative to the entry); " + held_text(entry.get()));
    std::string energy_path = options.energy;
    if (all && !energy_path.empty() && object_kind(entry.get(), energy_path) == ObjectKind::missing)
      continue;
    // While the file is written, an entry whose datasets are not all there
    // yet ends the entries taken (those after it wait for it).
    if (growing && !energy_path.empty() && object_kind(entry.get(), energy_path) == ObjectKind::missing)
      break;
    if (growing && std::any_of(read_paths.begin(), read_paths.end(), [&](const std::string& p) {
          return object_kind(entry.get(), p) == ObjectKind::missing;
        }))
      break;  // a group of another kind (instrument, sample) beside the scans
    if (energy_path.empty()) {
      std::vector<std::string> found;
      find_named(entry.get(), "", 0, {"energy", "energy_enc"}, found);
      if (all && found.empty()) continue;
      if (found.size() != 1)
        throw Refusal(where(f, n, "") + (found.empty() ? "no dataset named energy or energy_enc"
                                                       : "several datasets named energy") +
                      ": give --energy PATH; " + held_text(entry.get()));
      energy_path = found.front();
    }
    if (d.energy_path.empty()) d.energy_path = energy_path;
    if (energy_path != d.energy_path)
      throw Refusal(where(f, n, "") + "its energy is " + shown(energy_path) + ", the first entry's " +
                    shown(d.energy_path) + ": give --energy PATH");
    Hdf5Series::Description::Entry e;
    e.name = n;
    e.nx_class = string_attribute(entry.get(), "NX_class");
    e.title = string_dataset(entry.get(), "title");
    if (e.title.empty()) e.title = string_attribute(entry.get(), "title");
    const Dataset energy = check_dataset(entry.get(), f, n, energy_path, "--energy", growing);
    e.energy_units = energy.units;
    // The dataset's own units hold over a --units that says otherwise: the
    // energies would all be read wrong and every spectrum refused.
    const auto given_unit = parse_energy_unit(options.units);
    const auto own_unit = parse_energy_unit(energy.units);
    if (given_unit && own_unit && *given_unit != *own_unit)
      throw Refusal(where(f, n, energy_path) + "--units " + shown(options.units) + " says the energies are in " +
                    unit_name(*given_unit) + ", but the dataset's units attribute says '" + shown(energy.units) +
                    "' (" + unit_name(*own_unit) + "): leave out --units, and its own units are taken");
    std::vector<std::size_t> shape;
    bool incomplete = false;
    for (std::size_t k = 0; k < read_paths.size(); ++k) {
      const std::string& p = read_paths[k];
      const Dataset c = check_dataset(entry.get(), f, n, p, read_options[k], growing);
      if (growing && !shape.empty() && c.shape.size() == 2 && shape.size() == 2 && c.shape[1] == shape[1]) {
        // Rows are complete once every dataset holds them.
        shape[0] = std::min(shape[0], c.shape[0]);
      } else if (growing && !shape.empty() && c.shape.size() == 1 && c.shape != shape) {
        incomplete = true;  // a scan still being written point by point
      } else if (!shape.empty() && c.shape != shape) {
        throw Refusal(where(f, n, p) + "its shape " + shape_text(c.shape) + " differs from " +
                      shown(paths.front()) + "'s " + shape_text(shape));
      } else {
        shape = c.shape;
      }
      e.units.push_back(c.units);
    }
    if (growing && energy.shape.size() == 2 && shape.size() == 2 && energy.shape[1] == shape[1])
      shape[0] = std::min(shape[0], energy.shape[0]);
    if (growing && shape.size() == 1 && (shape[0] == 0 || energy.shape != shape)) incomplete = true;
    if (incomplete) break;
    e.stacked = shape.size() == 2;
    e.spectra = e.stacked ? shape[0] : 1;
    e.points = shape.back();
    e.energy_stacked = energy.shape.size() == 2;
    const bool fits = e.energy_stacked ? (energy.shape == shape || (growing && energy.shape[1] == shape[1]))
                                       : energy.shape.back() == e.points;
    if (!fits)
      throw Refusal(where(f, n, energy_path) + "the energy's shape " + shape_text(energy.shape) +
                    " does not fit " + shown(paths.front()) + "'s " + shape_text(shape) +
                    ": give it [points] or [spectra, points]");
    if (!d.time_path.empty()) {
      const Handle t = open_object(entry.get(), d.time_path);
      if (!t || H5Iget_type(t.get()) != H5I_DATASET)
        throw Refusal(where(f, n, d.time_path) + "no such dataset (--time); " + held_text(entry.get()));
      const Handle space(H5Dget_space(t.get()));
      const Handle type(H5Dget_type(t.get()));
      if (!type || !standard_number_type(type.get()))
        throw Refusal(where(f, n, d.time_path) + "--time needs numbers, one per spectrum");
      const hssize_t values = space ? H5Sget_simple_extent_npoints(space.get()) : -1;
      const int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
      if (growing && rank == 1 && values >= 0 && values < static_cast<hssize_t>(e.spectra))
        e.spectra = static_cast<std::size_t>(values);  // the time of the last rows not written yet
      if (rank > 1 || (values != static_cast<hssize_t>(e.spectra) && !(growing && rank == 1)))
        throw Refusal(where(f, n, d.time_path) + "--time holds " + std::to_string(values) +
                      " values in rank " + std::to_string(rank) + ", not one per spectrum (" +
                      std::to_string(e.spectra) + ")");
    }
    d.entries.push_back(std::move(e));
  }
  // A scan of 1-D datasets may still grow while its writer has the file
  // open: the last one is taken once another follows it or the file is closed.
  if (growing && growth->writer_open && !d.entries.empty() && !d.entries.back().stacked) d.entries.pop_back();
  if (d.entries.empty() && !growing)
    throw Refusal("Error: file " + f + ": no entry holds " +
                  (options.energy.empty() ? std::string("a dataset named energy or energy_enc")
                                          : "the energy " + shown(options.energy)) +
                  "; it holds " + group_list);
  std::size_t total = 0;
  for (auto& e : d.entries) {
    e.first = total;
    total += e.spectra;
  }
  d.paths = paths;
  pick_spectra(selection.spectra, total, f, d, growing);
  for (const auto& e : d.entries) state->infos.push_back({e.name, e.nx_class, e.title, e.spectra, e.points});

  nlohmann::ordered_json s;
  std::vector<std::string> used;
  for (const auto& e : d.entries) used.push_back(e.name);
  s["entries"] = used;
  s["energy"] = d.energy_path;
  if (options.mu) s["mu"] = *options.mu;
  if (options.trans) s["trans"] = *options.trans;
  if (options.fluo) s["fluo"] = *options.fluo;
  if (selection.reference) s["ref"] = *selection.reference;
  s["spectra"] = selection.spectra;
  s["time"] = selection.time;
  s["selected"] = d.count;
  d.selection_json = s.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

  state->file = std::move(file);
  return Hdf5Series(std::move(state));
}

}  // namespace beamline::hdf5

using beamline::hdf5::Handle;
using beamline::shown;

Hdf5Series Hdf5Series::open(const std::filesystem::path& file, const PrepOptions& options,
                            const Hdf5Selection& selection) {
  const std::string f = file.string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    throw Refusal("Error: file " + f + ": no such file");
  if (!is_hdf5_file(file)) throw Refusal("Error: file " + f + ": not an HDF5 file (no HDF5 signature)");
  if (!beamline::hdf5::sound_heaps_of_file(f)) throw Refusal(beamline::hdf5::damaged_heap(f));
  if (beamline::hdf5::walking_in_child())
    beamline::hdf5::walk_in_child(f, [&] {
      Handle h = beamline::hdf5::open_path(f);
      if (h) beamline::hdf5::open_series(std::move(h), file, options, selection, {}, 0);
    }, beamline::hdf5::child_walk_bound());
  Handle h = beamline::hdf5::open_path(f);
  if (!h) throw Refusal("Error: file " + f + ": libhdf5 cannot open it (a truncated or damaged HDF5 file)");
  auto sha = beamline::sha256_file_hex(file);
  if (!sha) throw Refusal("Error reading file " + f);
  const std::uintmax_t bytes = std::filesystem::file_size(file, ec);
  return beamline::hdf5::open_series(std::move(h), file, options, selection, std::move(*sha), bytes);
}

Hdf5Series Hdf5Series::open_growing(const std::filesystem::path& file, const PrepOptions& options,
                                    const Hdf5Selection& selection) {
  const std::string f = file.string();
  if (!is_hdf5_file(file)) throw Refusal("Error: file " + f + ": not an HDF5 file (no HDF5 signature)");
  beamline::hdf5::Growth growth;
  growth.writer_open = hdf5_writer_open(file);
  if (beamline::hdf5::walking_in_child())
    beamline::hdf5::walk_in_child(f, [&] {
      Handle h = beamline::hdf5::open_path_swmr(f);
      if (h) beamline::hdf5::open_series(std::move(h), file, options, selection, "", 0, growth);
    }, beamline::hdf5::child_walk_bound());
  Handle h = beamline::hdf5::open_path_swmr(f);
  if (!h)
    throw Refusal("Error: file " + f + ": libhdf5 cannot open it for reading while it is written "
                  "(is its writer in SWMR mode?)");
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(file, ec);
  return beamline::hdf5::open_series(std::move(h), file, options, selection, "", bytes, growth);
}

bool hdf5_writer_open(const std::filesystem::path& file) {
  // The superblock (versions 2 and 3) keeps its consistency flags in byte
  // 11: bit 0 while a writer has the file open, bit 2 in SWMR mode. Older
  // superblocks keep none, and say closed.
  constexpr std::size_t kFlagsAt = 11;
  constexpr unsigned char kWriteAccess = 0x01;
  constexpr std::string_view kSignature("\x89HDF\r\n\x1a\n", 8);
  std::ifstream in(file, std::ios::binary);
  for (std::uint64_t at = 0; in; at = at == 0 ? 512 : at * 2) {
    char head[kFlagsAt + 1] = {};
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(head, sizeof head)) return false;
    if (std::string_view(head, kSignature.size()) != kSignature) continue;
    const auto version = static_cast<unsigned char>(head[8]);
    return version >= 2 && (static_cast<unsigned char>(head[kFlagsAt]) & kWriteAccess) != 0;
  }
  return false;
}

bool is_hdf5_file(const std::filesystem::path& file) {
  beamline::hdf5::silence_errors();
  return H5Fis_hdf5(file.string().c_str()) > 0;
}

bool hdf5_input(const std::filesystem::path& file) {
  static constexpr std::string_view kNames[] = {".h5", ".hdf5", ".hdf", ".nxs", ".nx5"};
  const std::string ext = file.extension().string();
  for (const std::string_view n : kNames)
    if (ext == n) return true;
  return is_hdf5_file(file);
}

}  // namespace chiextract
