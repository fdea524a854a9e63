// The datasets of an HDF5 entry as the series reader finds and checks
// them, and what a refusal says of an entry that lacks one.
#include "readers/hdf5/datasets.hpp"

#include <algorithm>

#include "readers/numbers.hpp"

namespace chiextract::beamline::hdf5 {

namespace {

// 4194304 points.
constexpr std::size_t kMaxPointsPerSpectrum = std::size_t{1} << 22;  // beyond any scan's points
constexpr std::size_t kHeldShown = 40;   // datasets named in a refusal of a missing path

// The numeric datasets below `group` (hard and soft links only, at most
// kHeldShown + 1), "path [shape]" each, for a refusal naming what an entry holds.
void held_datasets(hid_t group, const std::string& prefix, int depth, std::vector<std::string>& out) {
  // Links may form a cycle, as when a group links to its own parent; the depth limit ends the
  // descent.
  if (depth > 8) return;
  for (const std::string& name : link_names(group)) {
    // Stops once one more than kHeldShown has been gathered, which is how held_text knows that
    // there are more to hint at.
    if (out.size() > kHeldShown) return;
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    const Handle o = open_object(group, name);
    // A link that cannot be opened is passed over, so that one broken link does not hide the other
    // datasets.
    if (!o) continue;
    if (H5Iget_type(o.get()) == H5I_GROUP) {
      held_datasets(o.get(), path, depth + 1, out);
    } else if (H5Iget_type(o.get()) == H5I_DATASET) {
      const Handle space(H5Dget_space(o.get()));
      const Handle type(H5Dget_type(o.get()));
      const int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
      // The rank must be checked before the extents are read, as dims has room for 8. A scalar, of
      // rank 0, is listed with the shape [].
      if (rank < 0 || rank > 8 || !type || numeric_type_name(type.get()).empty()) continue;
      hsize_t dims[8] = {};
      H5Sget_simple_extent_dims(space.get(), dims, nullptr);
      std::vector<std::size_t> shape(dims, dims + rank);
      out.push_back(path + " " + shape_text(shape));
    }
  }
}

}  // namespace

// The opening of a refusal. An empty entry or path is left out, and the text ends in a colon and a
// blank so that the detail can follow directly.
std::string where(const std::string& file, const std::string& entry, const std::string& path) {
  std::string w = "Error: file " + file;
  if (!entry.empty()) w += ", entry '" + shown(entry) + "'";
  if (!path.empty()) w += ", path '" + shown(path) + "'";
  return w + ": ";
}

std::string shape_text(const std::vector<std::size_t>& shape) {
  std::string s = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
  return s + "]";
}

// With 41 datasets gathered, the first 40 are named and "..." stands for the rest.
std::string held_text(hid_t entry) {
  std::vector<std::string> held;
  held_datasets(entry, "", 0, held);
  if (held.empty()) return "it holds no dataset";
  std::string s = "it holds ";
  for (std::size_t i = 0; i < held.size() && i < kHeldShown; ++i) s += (i ? ", " : "") + held[i];
  if (held.size() > kHeldShown) s += ", ...";
  return s;
}

// Appends to `out` the path of each dataset found whose own name, not its path, is among `names`.
// Only the file's side is lowered, so `names` must be given in lower case. Numbers are not
// required here; check_dataset tests the type.
void find_named(hid_t group, const std::string& prefix, int depth, const std::vector<std::string>& names,
                std::vector<std::string>& out) {
  // The size is tested on entry to a group and not inside the loop, so `out` can grow past
  // kHeldShown within one group.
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

// Checks from the outside in: that the path exists, is a dataset, holds numbers of a type that can
// be read, and has a usable shape. Each step relies on the one before, and the first to fail gives
// the refusal. No values are read.
Dataset check_dataset(hid_t entry, const std::string& file, const std::string& entry_name,
                      const std::string& path, const char* option, bool no_rows) {
  const std::string at = where(file, entry_name, path);
  const Handle o = open_object(entry, path);
  if (!o) throw Refusal(at + "no such dataset (" + option + "); " + held_text(entry));
  if (H5Iget_type(o.get()) != H5I_DATASET)
    throw Refusal(at + "a group, not a dataset (" + option + "); " + held_text(entry));
  const Handle type(H5Dget_type(o.get()));
  if (!type) throw Refusal(at + "libhdf5 cannot read the dataset's type (a damaged file)");
  const H5T_class_t cls = H5Tget_class(type.get());
  // The class is tested before the exact type so that strings and other non-numbers get a message
  // of their own.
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
  // Other ranks must be refused before the extents are read below, where dims has room for two.
  // Here a vector sized by the rank takes them, and a scalar keeps an empty shape, shown as [].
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
  // With no_rows the first extent may be 0, so [0, 401] passes while [5, 0] is refused. In a 1-D
  // dataset the first extent is the points, so [0] passes then too.
  for (std::size_t i = 0; i < d.shape.size(); ++i)
    if (d.shape[i] == 0 && !(no_rows && i == 0))
      throw Refusal(at + "the dataset is empty " + shape_text(d.shape));
  // The last extent counts the points in both layouts, [points] and [spectra, points]; the number
  // of spectra is not limited here.
  if (d.shape.back() > kMaxPointsPerSpectrum)
    throw Refusal(at + "spectra of " + std::to_string(d.shape.back()) + " points are beyond the " +
                  std::to_string(kMaxPointsPerSpectrum) + " this reader takes");
  return d;
}


}  // namespace chiextract::beamline::hdf5
