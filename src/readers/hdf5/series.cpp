// An HDF5 series opened: the selection resolved in every entry it names
// (datasets found, their types, ranks and lengths checked: datasets.cpp);
// read.cpp reads its spectra.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "hdf5/probe.hpp"
#include "io/sha256.hpp"
#include "readers/energy_units.hpp"
#include "readers/hdf5/datasets.hpp"
#include "readers/hdf5/series_state.hpp"
#include "readers/numbers.hpp"

namespace chiextract {

namespace beamline::hdf5 {

namespace {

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

namespace {

// The entries the selection names of the file's `groups` (top_groups()),
// in the order named; `listed` names the groups for a refusal.
std::vector<std::string> chosen_entries(const std::vector<std::string>& groups, const Hdf5Selection& selection,
                                        bool all, const std::string& f, const std::string& listed) {
  if (selection.entries.empty()) {
    if (groups.size() > 1)
      throw Refusal("Error: file " + f + ": it holds " + std::to_string(groups.size()) + " entries (" + listed +
                    "): give --entry NAME[,NAME...] or --entry all");
    return groups;
  }
  if (all) return groups;
  std::vector<std::string> names;
  for (const std::string& n : selection.entries) {
    if (std::find(groups.begin(), groups.end(), n) == groups.end())
      throw Refusal("Error: file " + f + ": no entry '" + shown(n) + "'; it holds " + listed);
    names.push_back(n);
  }
  return names;
}

// The datasets each spectrum is read from besides the energy, relative to
// each entry: mu's in the recipe's order, then the reference foil's.
struct ReadPaths {
  std::vector<std::string> mu;       // mu's
  std::vector<std::string> read;     // mu's, then the foil's
  std::vector<const char*> options;  // the option that names each of `read`
};

// The datasets the options name; mu's kind and the foil's datasets into `d`.
ReadPaths read_paths(const PrepOptions& options, const Hdf5Selection& selection, Hdf5Series::Description& d) {
  ReadPaths r;
  const char* recipe_option = "--mu";
  if (options.mu) {
    d.kind = MuKind::column;
    r.mu = {*options.mu};
  } else if (options.trans) {
    d.kind = MuKind::transmission;
    recipe_option = "--trans";
    r.mu = {(*options.trans)[0], (*options.trans)[1]};
  } else if (options.fluo) {
    d.kind = MuKind::fluorescence;
    recipe_option = "--fluo";
    const std::vector<std::string_view> parts = split_on((*options.fluo)[0], '+');
    r.mu.assign(parts.begin(), parts.end());
    r.mu.push_back((*options.fluo)[1]);
  }
  r.read = r.mu;
  r.options.assign(r.mu.size(), recipe_option);
  if (selection.reference) {
    d.reference.assign(selection.reference->begin(), selection.reference->end());
    r.read.insert(r.read.end(), d.reference.begin(), d.reference.end());
    r.options.resize(r.read.size(), "--ref");
  }
  return r;
}

// What the entries are opened with.
struct Opening {
  const std::string& f;  // the file, as messages name it
  const PrepOptions& options;
  const ReadPaths& paths;
  bool all = false;      // --entry all: an entry without the energy is passed over
  bool growing = false;  // the file is being written
};

// What an entry is to the series.
enum class Look {
  taken,
  passed,  // --entry all, and it holds no energy
  end,     // its datasets are not all there yet: it and those after it wait
};

// The path of the energy in `entry`: as --energy names it, else its one
// dataset named energy or energy_enc.
Look find_energy(hid_t entry, const std::string& n, const Opening& o, std::string& energy_path) {
  energy_path = o.options.energy;
  const auto missing = [&](const std::string& p) { return object_kind(entry, p) == ObjectKind::missing; };
  if (o.all && !energy_path.empty() && missing(energy_path)) return Look::passed;
  // While the file is written, an entry whose datasets are not all there
  // yet ends the entries taken (those after it wait for it).
  if (o.growing && !energy_path.empty() && missing(energy_path)) return Look::end;
  if (o.growing && std::any_of(o.paths.read.begin(), o.paths.read.end(), missing))
    return Look::end;  // a group of another kind (instrument, sample) beside the scans
  if (!energy_path.empty()) return Look::taken;
  std::vector<std::string> found;
  find_named(entry, "", 0, {"energy", "energy_enc"}, found);
  if (o.all && found.empty()) return Look::passed;
  if (found.size() != 1)
    throw Refusal(where(o.f, n, "") +
                  (found.empty() ? "no dataset named energy or energy_enc" : "several datasets named energy") +
                  ": give --energy PATH; " + held_text(entry));
  energy_path = found.front();
  return Look::taken;
}

// The dataset's own units hold over a --units that says otherwise: the
// energies would all be read wrong and every spectrum refused.
void check_units(const Dataset& energy, const std::string& n, const Opening& o) {
  const auto given_unit = parse_energy_unit(o.options.units);
  const auto own_unit = parse_energy_unit(energy.units);
  if (given_unit && own_unit && *given_unit != *own_unit)
    throw Refusal(where(o.f, n, energy.path) + "--units " + shown(o.options.units) + " says the energies are in " +
                  unit_name(*given_unit) + ", but the dataset's units attribute says '" + shown(energy.units) +
                  "' (" + unit_name(*own_unit) + "): leave out --units, and its own units are taken");
}

// The shape every dataset read shares, [points] or [spectra, points], their
// units into `e`; none while a scan is still written point by point. In a
// file being written, a stack's rows are complete once every dataset holds
// them.
std::optional<std::vector<std::size_t>> shared_shape(hid_t entry, const std::string& n, const Dataset& energy,
                                                     const Opening& o, Hdf5Series::Description::Entry& e) {
  std::vector<std::size_t> shape;
  bool incomplete = false;
  for (std::size_t k = 0; k < o.paths.read.size(); ++k) {
    const std::string& p = o.paths.read[k];
    const Dataset c = check_dataset(entry, o.f, n, p, o.paths.options[k], o.growing);
    if (o.growing && !shape.empty() && c.shape.size() == 2 && shape.size() == 2 && c.shape[1] == shape[1]) {
      shape[0] = std::min(shape[0], c.shape[0]);
    } else if (o.growing && !shape.empty() && c.shape.size() == 1 && c.shape != shape) {
      incomplete = true;
    } else if (!shape.empty() && c.shape != shape) {
      throw Refusal(where(o.f, n, p) + "its shape " + shape_text(c.shape) + " differs from " +
                    shown(o.paths.mu.front()) + "'s " + shape_text(shape));
    } else {
      shape = c.shape;
    }
    e.units.push_back(c.units);
  }
  if (o.growing && energy.shape.size() == 2 && shape.size() == 2 && energy.shape[1] == shape[1])
    shape[0] = std::min(shape[0], energy.shape[0]);
  if (o.growing && shape.size() == 1 && (shape[0] == 0 || energy.shape != shape)) incomplete = true;
  if (incomplete) return std::nullopt;
  return shape;
}

// --time: one number per spectrum of the entry (in a file being written,
// the time of the last rows may not be there yet: they wait).
void check_time(hid_t entry, const std::string& n, const std::string& time_path, const Opening& o,
                Hdf5Series::Description::Entry& e) {
  const Handle t = open_object(entry, time_path);
  if (!t || H5Iget_type(t.get()) != H5I_DATASET)
    throw Refusal(where(o.f, n, time_path) + "no such dataset (--time); " + held_text(entry));
  const Handle space(H5Dget_space(t.get()));
  const Handle type(H5Dget_type(t.get()));
  if (!type || !standard_number_type(type.get()))
    throw Refusal(where(o.f, n, time_path) + "--time needs numbers, one per spectrum");
  const hssize_t values = space ? H5Sget_simple_extent_npoints(space.get()) : -1;
  const int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
  if (o.growing && rank == 1 && values >= 0 && values < static_cast<hssize_t>(e.spectra))
    e.spectra = static_cast<std::size_t>(values);
  if (rank > 1 || (values != static_cast<hssize_t>(e.spectra) && !(o.growing && rank == 1)))
    throw Refusal(where(o.f, n, time_path) + "--time holds " + std::to_string(values) + " values in rank " +
                  std::to_string(rank) + ", not one per spectrum (" + std::to_string(e.spectra) + ")");
}

// Entry `n` of the file checked against the selection, into `d.entries`
// when taken.
Look take_entry(hid_t root, const std::string& n, const Opening& o, Hdf5Series::Description& d) {
  const Handle entry(H5Gopen2(root, n.c_str(), H5P_DEFAULT));
  if (!entry) throw Refusal(where(o.f, n, "") + "libhdf5 cannot open the entry (a damaged file)");
  if (o.paths.mu.empty())
    throw Refusal(where(o.f, n, "") + "say how mu is formed: --mu PATH, --trans I0 I1 or --fluo IF I0 "
                  "(paths relative to the entry); " + held_text(entry.get()));
  std::string energy_path;
  if (const Look look = find_energy(entry.get(), n, o, energy_path); look != Look::taken) return look;
  if (d.energy_path.empty()) d.energy_path = energy_path;
  if (energy_path != d.energy_path)
    throw Refusal(where(o.f, n, "") + "its energy is " + shown(energy_path) + ", the first entry's " +
                  shown(d.energy_path) + ": give --energy PATH");
  Hdf5Series::Description::Entry e;
  e.name = n;
  e.nx_class = string_attribute(entry.get(), "NX_class");
  e.title = string_dataset(entry.get(), "title", o.f);
  if (e.title.empty()) e.title = string_attribute(entry.get(), "title");
  const Dataset energy = check_dataset(entry.get(), o.f, n, energy_path, "--energy", o.growing);
  e.energy_units = energy.units;
  check_units(energy, n, o);
  const std::optional<std::vector<std::size_t>> shape = shared_shape(entry.get(), n, energy, o, e);
  if (!shape) return Look::end;
  e.stacked = shape->size() == 2;
  e.spectra = e.stacked ? shape->front() : 1;
  e.points = shape->back();
  e.energy_stacked = energy.shape.size() == 2;
  const bool fits = e.energy_stacked ? (energy.shape == *shape || (o.growing && energy.shape[1] == (*shape)[1]))
                                     : energy.shape.back() == e.points;
  if (!fits)
    throw Refusal(where(o.f, n, energy_path) + "the energy's shape " + shape_text(energy.shape) + " does not fit " +
                  shown(o.paths.mu.front()) + "'s " + shape_text(*shape) + ": give it [points] or [spectra, points]");
  if (!d.time_path.empty()) check_time(entry.get(), n, d.time_path, o, e);
  d.entries.push_back(std::move(e));
  return Look::taken;
}

// The selection as the results file's header keeps it.
std::string selection_json(const Hdf5Series::Description& d, const PrepOptions& options,
                           const Hdf5Selection& selection) {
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
  return s.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

Hdf5Series open_series(Handle file, const std::filesystem::path& name, const PrepOptions& options,
                       const Hdf5Selection& selection, std::string sha256, std::uintmax_t bytes,
                       const std::optional<Growth>& growth) {
  const std::string f = name.string();
  auto state = std::make_unique<Hdf5Series::State>();
  Hdf5Series::Description& d = state->description;
  d.file = name;
  d.sha256 = std::move(sha256);
  d.bytes = bytes;
  d.time_path = selection.time;

  const Handle root(H5Gopen2(file.get(), "/", H5P_DEFAULT));
  if (!root) throw Refusal("Error: file " + f + ": libhdf5 cannot read its root group (a damaged file)");
  const std::vector<std::string> groups = top_groups(root.get());
  std::string listed;
  for (const std::string& g : groups) listed += (listed.empty() ? "'" : ", '") + shown(g) + "'";
  if (groups.empty()) throw Refusal("Error: file " + f + ": it holds no group (no entry, no scan)");
  const bool all = selection.entries.size() == 1 && selection.entries.front() == "all";
  const ReadPaths paths = read_paths(options, selection, d);
  const Opening o{f, options, paths, all, growth.has_value()};
  for (const std::string& n : chosen_entries(groups, selection, all, f, listed))
    if (take_entry(root.get(), n, o, d) == Look::end) break;
  // A scan of 1-D datasets may still grow while its writer has the file
  // open: the last one is taken once another follows it or the file is closed.
  if (o.growing && growth->writer_open && !d.entries.empty() && !d.entries.back().stacked) d.entries.pop_back();
  if (d.entries.empty() && !o.growing)
    throw Refusal("Error: file " + f + ": no entry holds " +
                  (options.energy.empty() ? std::string("a dataset named energy or energy_enc")
                                          : "the energy " + shown(options.energy)) +
                  "; it holds " + listed);
  std::size_t total = 0;
  for (auto& e : d.entries) {
    e.first = total;
    total += e.spectra;
  }
  d.paths = paths.mu;
  pick_spectra(selection.spectra, total, f, d, o.growing);
  for (const auto& e : d.entries) state->infos.push_back({e.name, e.nx_class, e.title, e.spectra, e.points});
  d.selection_json = selection_json(d, options, selection);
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
