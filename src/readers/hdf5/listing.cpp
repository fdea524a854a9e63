// chiextract-prep --list: the top-level groups of an HDF5 file, every
// numeric dataset below each (path, shape, type, units) and the NXdata
// groups' signal and axes.
#include "hdf5/probe.hpp"
#include "provenance/json.hpp"
#include "readers/hdf5/series_state.hpp"
#include "readers/numbers.hpp"

namespace chiextract {

namespace beamline::hdf5 {

namespace {

// The entry itself is depth 0, so datasets up to eight groups below it are listed. An NXdata group
// one level deeper is still recorded, but not entered.
constexpr int kMaxDepth = 8;                  // groups below an entry
constexpr std::size_t kMaxObjects = 100000;   // listed in one file: a bound on hostile link graphs

// Both members are references: the entry is filled in place, while the count is one that
// list_file() carries through all the entries, so the bound holds for the file and not for each
// entry.
struct Walk {
  Hdf5ListedEntry& entry;
  std::size_t& objects;
};

// Goes depth first and appends to the entry as it meets things. HDF5 links can form a cycle, so
// without the depth and object bounds a group linked below itself would be walked without end.
void walk(hid_t group, const std::string& prefix, int depth, Walk& w) {
  if (depth > kMaxDepth) return;
  for (const std::string& name : link_names(group)) {
    // Counted before the object is opened, so a link that leads nowhere uses up the bound too.
    // Past it, each call still running returns at its next name, and what was found so far stays
    // in the listing.
    if (++w.objects > kMaxObjects) return;
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    const Handle o = open_object(group, name);
    if (!o) continue;
    if (H5Iget_type(o.get()) == H5I_GROUP) {
      if (string_attribute(o.get(), "NX_class") == "NXdata")
        w.entry.nxdata.push_back({path, string_attribute(o.get(), "signal"), strings_attribute(o.get(), "axes")});
      walk(o.get(), path, depth + 1, w);
    } else if (H5Iget_type(o.get()) == H5I_DATASET) {
      const Handle type(H5Dget_type(o.get()));
      const Handle space(H5Dget_space(o.get()));
      if (!type || !space) continue;
      const std::string dtype = numeric_type_name(type.get());
      const int rank = H5Sget_simple_extent_ndims(space.get());
      // A negative rank is libhdf5's sign of failure and would become a huge size in the cast
      // below. Rank 0 passes: a scalar is listed with an empty shape.
      if (dtype.empty() || rank < 0 || rank > H5S_MAX_RANK) continue;
      std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
      H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
      w.entry.datasets.push_back({path, std::vector<std::size_t>(dims.begin(), dims.end()), dtype,
                                  string_attribute(o.get(), "units")});
    }
  }
}

}  // namespace

Hdf5Listing list_file(hid_t file, const std::string& name) {
  const Handle root(H5Gopen2(file, "/", H5P_DEFAULT));
  if (!root) throw Refusal("Error: file " + name + ": libhdf5 cannot read its root group (a damaged file)");
  Hdf5Listing listing;
  std::size_t objects = 0;
  for (const std::string& n : top_groups(root.get())) {
    const Handle g = open_object(root.get(), n);
    if (!g || H5Iget_type(g.get()) != H5I_GROUP) continue;
    Hdf5ListedEntry e;
    e.name = n;
    e.nx_class = string_attribute(g.get(), "NX_class");
    // A title dataset wins; the group's title attribute is asked only when that gives nothing.
    e.title = string_dataset(g.get(), "title", name);
    if (e.title.empty()) e.title = string_attribute(g.get(), "title");
    // The walk writes into e through this reference, so it has to be finished before e is moved
    // into the listing.
    Walk w{e, objects};
    walk(g.get(), "", 0, w);
    listing.entries.push_back(std::move(e));
  }
  return listing;
}

}  // namespace beamline::hdf5

Hdf5Listing list_hdf5(const std::filesystem::path& file) {
  const std::string f = file.string();
  std::error_code ec;
  // With the error code passed, a failing file system query gives false instead of an exception,
  // and ends in this same refusal.
  if (!std::filesystem::is_regular_file(file, ec)) throw Refusal("Error: file " + f + ": no such file");
  if (!is_hdf5_file(file)) throw Refusal("Error: file " + f + ": not an HDF5 file (no HDF5 signature)");
  if (!beamline::hdf5::sound_heaps_of_file(f)) throw Refusal(beamline::hdf5::damaged_heap(f));
  // The listing made in this callback is dropped; the same walk runs again below and that one is
  // returned. A file that does not open is passed over here because the refusal for it is thrown
  // below.
  if (beamline::hdf5::walking_in_child())
    beamline::hdf5::walk_in_child(f, [&] {
      const beamline::hdf5::Handle h = beamline::hdf5::open_path(f);
      if (h) beamline::hdf5::list_file(h.get(), f);
    }, beamline::hdf5::child_walk_bound());
  const beamline::hdf5::Handle h = beamline::hdf5::open_path(f);
  if (!h) throw Refusal("Error: file " + f + ": libhdf5 cannot open it (a truncated or damaged HDF5 file)");
  return beamline::hdf5::list_file(h.get(), f);
}

namespace {

constexpr std::size_t kShownListed = 256;  // characters of a name or path the listing shows

// Joins the extents with commas, so {2, 1000} gives "[2, 1000]" and a scalar's empty shape gives
// "[]".
std::string shape_words(const std::vector<std::size_t>& shape) {
  std::string s = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
  return s + "]";
}

}  // namespace

// One line per entry, then its NXdata groups, then its datasets, indented by two spaces. Text
// taken from the file passes through shown() with the length limit above; the JSON form keeps it
// whole.
std::string hdf5_listing_text(const Hdf5Listing& listing) {
  std::string out;
  for (const Hdf5ListedEntry& e : listing.entries) {
    out += beamline::shown(e.name, kShownListed);
    if (!e.nx_class.empty()) out += " (" + beamline::shown(e.nx_class, kShownListed) + ")";
    if (!e.title.empty()) out += ": " + beamline::shown(e.title, kShownListed);
    out += '\n';
    for (const Hdf5GroupInfo& g : e.nxdata) {
      out += "  " + beamline::shown(g.path, kShownListed) + "/  NXdata, signal " +
             (g.signal.empty() ? std::string("(none)") : beamline::shown(g.signal, kShownListed));
      if (!g.axes.empty()) {
        out += ", axes";
        for (const std::string& a : g.axes) out += " " + beamline::shown(a, kShownListed);
      }
      out += '\n';
    }
    for (const Hdf5DatasetInfo& d : e.datasets) {
      out += "  " + beamline::shown(d.path, kShownListed) + "  " + shape_words(d.shape) + "  " + d.dtype;
      if (!d.units.empty()) out += "  " + beamline::shown(d.units, kShownListed);
      out += '\n';
    }
    if (e.datasets.empty()) out += "  (no numeric dataset)\n";
  }
  if (listing.entries.empty()) out += "(no top-level group)\n";
  return out;
}

std::string hdf5_listing_json(const Hdf5Listing& listing) {
  using beamline::Json;
  // Made an array from the start, since a Json left unset would be written as null rather than []
  // for a file without groups.
  Json entries = Json::array();
  for (const Hdf5ListedEntry& e : listing.entries) {
    Json datasets = Json::array(), nxdata = Json::array();
    for (const Hdf5DatasetInfo& d : e.datasets)
      datasets.push_back({{"path", d.path}, {"shape", d.shape}, {"dtype", d.dtype}, {"units", d.units}});
    for (const Hdf5GroupInfo& g : e.nxdata)
      nxdata.push_back({{"path", g.path}, {"signal", g.signal}, {"axes", g.axes}});
    entries.push_back({{"name", e.name}, {"nx_class", e.nx_class}, {"title", e.title},
                       {"datasets", std::move(datasets)}, {"nxdata", std::move(nxdata)}});
  }
  Json out;
  out["entries"] = std::move(entries);
  // The replace handler matters: names and attributes may hold bytes that are not UTF-8, and
  // dump() would throw on them by default.
  return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace chiextract
