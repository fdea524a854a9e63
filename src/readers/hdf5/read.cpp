// The spectra of an HDF5 series read block by block, with one hyperslab
// per dataset and entry, and what the open series tells of itself.
#include <algorithm>
#include <cmath>

#include "readers/hdf5/series_state.hpp"
#include "readers/hdf5/stored_rows.hpp"
#include "readers/numbers.hpp"

namespace chiextract {

namespace {

using beamline::hdf5::Handle;
using beamline::shown;

// This is 67108864 bytes. It limits how many spectra one fetch() takes, but a single spectrum
// larger than this is still read.
constexpr std::size_t kBlockBytes = std::size_t{64} << 20;  // of the numbers of one read

}  // namespace

// The series owns its State, and moving hands it over. A moved-from series holds none, so the
// accessors below, which dereference it unchecked, must not be called on it.
Hdf5Series::Hdf5Series(std::unique_ptr<State> state) : state_(std::move(state)) {}
Hdf5Series::Hdf5Series(Hdf5Series&&) noexcept = default;
Hdf5Series& Hdf5Series::operator=(Hdf5Series&&) noexcept = default;
Hdf5Series::~Hdf5Series() = default;

// fetch() fills its columns in this order and decode() names and returns them in it, so both must
// take the list from here: mu's datasets first, then the reference's.
std::vector<std::string> read_paths_of(const Hdf5Series::Description& d) {
  std::vector<std::string> out = d.paths;
  out.insert(out.end(), d.reference.begin(), d.reference.end());
  return out;
}

std::size_t Hdf5Series::size() const { return state_->description.count; }
const std::filesystem::path& Hdf5Series::file() const { return state_->description.file; }
std::string Hdf5Series::sha256() const { return state_->description.sha256; }
std::string Hdf5Series::selection_json() const { return state_->description.selection_json; }
const Hdf5Series::Description& Hdf5Series::description() const { return state_->description; }

const std::vector<Hdf5EntryInfo>& Hdf5Series::entries() const {
  return state_->infos;
}

namespace {

// The entry (its index) and row of spectrum `index` of the selection.
std::pair<std::size_t, std::size_t> entry_and_row(const Hdf5Series::Description& d, std::size_t index) {
  // The step runs on across entries instead of starting anew in each. With two entries of 10
  // spectra, start 0 and step 4, index 3 is spectrum 12 of the file's selection of entries: entry
  // 1, row 2.
  const std::size_t at = d.start + index * d.step;
  // Finds the first entry that begins after the spectrum; the one before it holds it. Where an
  // empty entry shares its first with the next, this lands on the later one, which has the rows.
  // The index must be below the description's count, as nothing here checks it.
  const auto it = std::upper_bound(d.entries.begin(), d.entries.end(), at,
                                   [](std::size_t v, const Hdf5Series::Description::Entry& e) { return v < e.first; });
  const std::size_t e = static_cast<std::size_t>(it - d.entries.begin()) - 1;
  return {e, at - d.entries[e].first};
}

// Values `first`, `first + step`, ... (`count` of them) of a 1-D dataset,
// or its one value (a scalar or [1]) when `whole`.
bool read_values(hid_t set, bool whole, std::size_t first, std::size_t step, std::size_t count,
                 std::vector<double>& out) {
  const Handle space(H5Dget_space(set));
  if (!space) return false;
  out.assign(whole ? 1 : count, 0.0);
  if (whole) return H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) >= 0;
  // The file side picks every step-th value, while the memory side is a plain run of count values,
  // so out has no gaps.
  const hsize_t start[1] = {first}, stride[1] = {step}, n[1] = {count}, block[1] = {1};
  if (H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, stride, n, block) < 0) return false;
  const hsize_t mem_dims[1] = {count};
  const Handle mem(H5Screate_simple(1, mem_dims, nullptr));
  return mem && H5Dread(set, H5T_NATIVE_DOUBLE, mem.get(), space.get(), H5P_DEFAULT, out.data()) >= 0;
}

// Rows `first`, `first + step`, ... (`rows` of them) of a dataset of
// `points` per row (rank 2), or the whole of a 1-D one, as doubles.
bool read_rows(hid_t set, bool stacked, std::size_t first, std::size_t step, std::size_t rows, std::size_t points,
               std::vector<double>& out) {
  const Handle space(H5Dget_space(set));
  if (!space) return false;
  out.assign((stacked ? rows : 1) * points, 0.0);
  // H5S_ALL reads the dataset's full extent, so points must be its whole length for out to be
  // large enough.
  if (!stacked) return H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) >= 0;
  // Each picked row is one block of points values, and the stride applies to rows only. With first
  // 2, step 3 and 4 rows, rows 2, 5, 8 and 11 are read and land one after another in out.
  const hsize_t start[2] = {first, 0}, stride[2] = {step, 1}, count[2] = {rows, 1}, block[2] = {1, points};
  if (H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, stride, count, block) < 0) return false;
  const hsize_t mem_dims[2] = {rows, points};
  const Handle mem(H5Screate_simple(2, mem_dims, nullptr));
  return mem && H5Dread(set, H5T_NATIVE_DOUBLE, mem.get(), space.get(), H5P_DEFAULT, out.data()) >= 0;
}

// The first value that is not finite, as a problem naming it.
std::optional<std::string> not_finite(std::span<const double> values, const std::string& at,
                                      const std::string& path) {
  // Stops at the first bad value, so one message names one point even when many are bad.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!std::isfinite(values[i]))
      return at + shown(path) + " holds " + (std::isnan(values[i]) ? "NaN" : "an infinite value") +
             " at point " + std::to_string(i) + " (counted from 0); this spectrum is refused";
  return std::nullopt;
}

}  // namespace

// The row is the one in the entry's dataset, with start and step already applied, not a position
// within the selection.
std::pair<std::string, std::size_t> Hdf5Series::locate(std::size_t index) const {
  const auto [e, row] = entry_and_row(state_->description, index);
  return {state_->description.entries[e].name, row};
}

// What one entry gives to a fetch, held until decode(). Energy and columns may still be in their
// stored form, whereas times are already doubles. The row is that of the first spectrum; those
// after it lie the description's step apart.
struct Hdf5Fetched::Rows {
  std::size_t entry = 0, row = 0, rows = 0;  // of the description's entries
  beamline::hdf5::StoredRows energy;
  std::vector<beamline::hdf5::StoredRows> columns;  // of read_paths_of()
  std::vector<double> times;
};

namespace {

// Dataset `path` of entry `index`, opened on first use and kept; null when
// libhdf5 cannot open it.
const Hdf5Series::State::OpenSet* open_set(Hdf5Series::State& state, std::size_t index, const std::string& path) {
  // The entry is part of the key because the same relative path names a different dataset in each
  // entry. fetch() is const, yet it adds to this map through state_, so calls on one series share
  // changing state.
  const auto key = std::make_pair(index, path);
  if (const auto it = state.sets.find(key); it != state.sets.end()) return &it->second;
  const Hdf5Series::Description::Entry& e = state.description.entries[index];
  // Needed only to resolve the path: an HDF5 dataset stays open after the group it was reached
  // through is closed.
  const Handle entry(H5Gopen2(state.file.get(), e.name.c_str(), H5P_DEFAULT));
  if (!entry) return nullptr;
  Hdf5Series::State::OpenSet opened{beamline::hdf5::open_object(entry.get(), path), std::nullopt};
  // A failure is not kept in the map, so the next fetch() tries to open the dataset again.
  if (!opened.set) return nullptr;
  opened.stored = beamline::hdf5::stored_shape(opened.set.get(), e.points);
  return &state.sets.emplace(key, std::move(opened)).first->second;
}

// Rows of a dataset (see read_rows()), those of a stack fetched as stored
// when it is stored so.
bool fetch_column(const Hdf5Series::State::OpenSet& set, bool stacked, std::size_t first, std::size_t step,
                  std::size_t rows, std::size_t points, beamline::hdf5::StoredRows& out) {
  // Only consecutive rows of a stack can be taken as stored. When the step is larger, the layout
  // does not allow it or the attempt fails, libhdf5 reads them as doubles below.
  if (stacked && step == 1 && set.stored &&
      beamline::hdf5::fetch_stored(set.set.get(), *set.stored, first, rows, points, out))
    return true;
  out.first = first;
  out.rows = stacked ? rows : 1;
  out.points = points;
  return read_rows(set.set.get(), stacked, first, step, rows, points, out.values);
}

// The refusal of a dataset libhdf5 cannot read or whose chunks do not decode.
Refusal unreadable(const std::string& file, const std::string& entry, const std::string& path) {
  return Refusal(beamline::hdf5::where(file, entry, path) +
                 "libhdf5 cannot read the data (a damaged file, or a compression filter it lacks)");
}

}  // namespace

// fetch() does the reading from the open file; decode() works from the fetched parts and the
// description alone, without the file handle or the kept datasets.
Hdf5Block Hdf5Series::read(std::size_t first, std::size_t count) const { return decode(fetch(first, count)); }

Hdf5Fetched Hdf5Series::fetch(std::size_t first, std::size_t count) const {
  const Description& d = state_->description;
  const std::string f = d.file.string();
  Hdf5Fetched fetched;
  fetched.first = first;
  // A start past the end gives an empty result, not an error. It also keeps the subtraction below
  // from wrapping round.
  if (first >= d.count) return fetched;
  count = std::min(count, d.count - first);
  const std::vector<std::string> read_paths = read_paths_of(d);
  std::size_t index = first;
  while (index < first + count) {
    const auto [entry_index, row] = entry_and_row(d, index);
    const Description::Entry& e = d.entries[entry_index];
    // The spectra of this entry in the rest of the block, within the bytes of a read.
    const std::size_t in_entry = (e.spectra - 1 - row) / d.step + 1;
    // The added one stands for the energy, counted for each spectrum even where a 1-D energy is
    // shared by all rows.
    const std::size_t per_spectrum = e.points * (read_paths.size() + 1) * sizeof(double);
    // The inner maximum avoids a division by zero for an entry without points, the outer one lets
    // at least one spectrum through. With 1000 points and 3 paths a spectrum takes 32000 bytes, so
    // room is 2097.
    const std::size_t room = std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(1, per_spectrum));
    // Room is worked out anew from each entry's points and compared with all spectra fetched so
    // far. A full block ends early, so a caller may get fewer than asked and has to go on from
    // first plus the fetched count.
    if (fetched.count > 0 && fetched.count >= room) break;
    // With room 2097 and 2000 spectra fetched from earlier entries, 97 are left. The inner minimum
    // keeps that difference at 1 or more.
    const std::size_t rows = std::min({in_entry, first + count - index, room - std::min(room - 1, fetched.count)});
    auto part = std::make_shared<Hdf5Fetched::Rows>();
    part->entry = entry_index;
    part->row = row;
    part->rows = rows;
    const std::size_t at_entry = entry_index, from = row;  // a lambda names no structured binding
    const auto column = [&](const std::string& path, bool stacked, beamline::hdf5::StoredRows& out) {
      const State::OpenSet* set = open_set(*state_, at_entry, path);
      if (!set || !fetch_column(*set, stacked, from, d.step, rows, e.points, out)) throw unreadable(f, e.name, path);
    };
    // The energy has its own stacked flag: a 1-D energy may serve a whole stack of spectra.
    column(d.energy_path, e.energy_stacked, part->energy);
    part->columns.resize(read_paths.size());
    for (std::size_t c = 0; c < read_paths.size(); ++c) column(read_paths[c], e.stacked, part->columns[c]);
    if (!d.time_path.empty()) {
      const State::OpenSet* set = open_set(*state_, entry_index, d.time_path);
      if (!set || !read_values(set->set.get(), !e.stacked, row, d.step, rows, part->times))
        throw unreadable(f, e.name, d.time_path);
    }
    fetched.parts.push_back(std::move(part));
    fetched.count += rows;
    // Once the entry's rows are used up, the next index falls into a later entry, which starts the
    // next part.
    index += rows;
  }
  return fetched;
}

Hdf5Block Hdf5Series::decode(const Hdf5Fetched& fetched) const {
  const Description& d = state_->description;
  const std::string f = d.file.string();
  const std::vector<std::string> read_paths = read_paths_of(d);
  Hdf5Block block;
  block.first = fetched.first;
  std::size_t index = fetched.first;
  for (const std::shared_ptr<const Hdf5Fetched::Rows>& part : fetched.parts) {
    const Description::Entry& e = d.entries[part->entry];
    std::vector<double> energy;
    // Data that does not decode ends the whole block with a refusal, unlike a NaN, which marks
    // only its own spectrum.
    if (!beamline::hdf5::decode_rows(part->energy, energy)) throw unreadable(f, e.name, d.energy_path);
    std::vector<std::vector<double>> columns(read_paths.size());
    for (std::size_t c = 0; c < read_paths.size(); ++c)
      if (!beamline::hdf5::decode_rows(part->columns[c], columns[c])) throw unreadable(f, e.name, read_paths[c]);
    const std::vector<double>& times = part->times;
    const std::size_t row = part->row;
    for (std::size_t r = 0; r < part->rows; ++r) {
      Hdf5Spectrum s;
      s.index = index + r;
      s.entry = e.name;
      s.row = row + r * d.step;
      // Decoded rows lie end to end, so row r of a stack starts at r times points: with 500
      // points, row 2 covers values 1000 to 1499. A 1-D dataset gives the same values for each r.
      const auto span_of = [&](const std::vector<double>& v, bool stacked) {
        return std::span<const double>(v).subspan(stacked ? r * e.points : 0, e.points);
      };
      const auto en = span_of(energy, e.energy_stacked);
      s.energy.assign(en.begin(), en.end());
      const std::string at = "Error: file " + f + ", entry '" + shown(e.name) + "', spectrum " +
                             std::to_string(s.index) + " (row " + std::to_string(s.row) + "): ";
      // The energy is checked first, then the columns in reading order, and the first problem
      // found is kept. The spectrum still goes into the block with all its values, so whoever uses
      // it must look at problem.
      s.problem = not_finite(s.energy, at, d.energy_path);
      for (std::size_t c = 0; c < read_paths.size(); ++c) {
        const auto col = span_of(columns[c], e.stacked);
        s.columns.emplace_back(col.begin(), col.end());
        if (!s.problem) s.problem = not_finite(s.columns.back(), at, read_paths[c]);
      }
      // Without a time dataset the spectrum's time is left unset. An entry that is not stacked has
      // one spectrum and one time.
      if (!times.empty()) s.time = times[e.stacked ? r : 0];
      block.spectra.push_back(std::move(s));
    }
    // Indices continue over the parts in the order fetch() appended them, so that order must be
    // kept.
    index += part->rows;
  }
  return block;
}

}  // namespace chiextract
