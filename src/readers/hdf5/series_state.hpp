#pragma once
// What an open HDF5 series knows of its file: the selection resolved in
// every entry (shared by the reading and the preparation), and the file
// handle the reading uses.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hdf5/handles.hpp"
#include "hdf5/probe.hpp"
#include "readers/column_names.hpp"
#include "readers/hdf5/stored_rows.hpp"
#include "chiextract/hdf5.hpp"

namespace chiextract {

struct Hdf5Series::Description {
  std::filesystem::path file;  // as given, as messages name it
  std::string sha256;
  std::uintmax_t bytes = 0;
  std::string energy_path;               // relative to each entry
  std::vector<std::string> paths;        // of mu's datasets, in the recipe's order
  std::vector<std::string> reference;    // the reference foil's A and B (--ref), or none
  beamline::MuKind kind = beamline::MuKind::column;
  std::string time_path;                 // "" without --time
  std::string selection_json;

  struct Entry {
    std::string name, nx_class, title;
    std::size_t spectra = 0, points = 0;
    bool stacked = false;           // the datasets of mu are [spectra, points]
    bool energy_stacked = false;    // the energy is [spectra, points]
    std::string energy_units;       // the `units` attribute, "" when none
    std::vector<std::string> units; // of each of `paths`, then of `reference`
    std::size_t first = 0;          // its first spectrum among all the entries' spectra
  };
  std::vector<Entry> entries;
  // The spectra selected among all the entries' spectra: start + i * step.
  std::size_t start = 0, step = 1, count = 0;
};

// mu's datasets, then the reference foil's: the columns of each spectrum read.
std::vector<std::string> read_paths_of(const Hdf5Series::Description& d);

struct Hdf5Series::State {
  h5::Handle file;
  Description description;
  std::vector<Hdf5EntryInfo> infos;  // of description.entries
  // The datasets fetch() reads, each opened once with how its rows are
  // stored (none: libhdf5 reads them), by entry (its index) and path;
  // fetch() being one thread's at a time, so is this.
  struct OpenSet {
    h5::Handle set;
    std::optional<beamline::hdf5::StoredShape> stored;
  };
  std::map<std::pair<std::size_t, std::string>, OpenSet> sets;
};

namespace beamline::hdf5 {

// The HDF5 room's handles, probe and queries, as the reader uses them.
using h5::child_walk_bound;
using h5::damaged_heap;
using h5::Handle;
using h5::link_names;
using h5::numeric_type_name;
using h5::object_kind;
using h5::ObjectKind;
using h5::open_object;
using h5::open_path;
using h5::open_path_swmr;
using h5::silence_errors;
using h5::sound_heaps_of_file;
using h5::standard_number_type;
using h5::string_attribute;
using h5::string_dataset;
using h5::strings_attribute;
using h5::walk_in_child;
using h5::walking_in_child;

// Hdf5Series::open() on a file already opened (from a path or an image);
// `name` is how messages name it. `growth` set: the file is being written
// (see Hdf5Series::open_growing), and only the rows complete are counted.
struct Growth {
  bool writer_open = true;  // the writer has not closed the file yet
};
Hdf5Series open_series(Handle file, const std::filesystem::path& name, const PrepOptions& options,
                       const Hdf5Selection& selection, std::string sha256, std::uintmax_t bytes,
                       const std::optional<Growth>& growth = std::nullopt);

// Natural order of entry names: digits compared as numbers (2.1 before 10.1).
bool natural_less(const std::string& a, const std::string& b);
// The top-level groups of a file in that order: the order --entry all
// takes them in, and --list lists them in.
std::vector<std::string> top_groups(hid_t root);

// "Error: file F, entry 'E', path 'P': ", as the reader's refusals begin.
std::string where(const std::string& file, const std::string& entry, const std::string& path);

// list_hdf5() on a file already opened.
Hdf5Listing list_file(hid_t file, const std::string& name);

}  // namespace beamline::hdf5

}  // namespace chiextract
