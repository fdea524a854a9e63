/*
 * Opens HDF5 files from a path or from bytes in memory and reads links, strings and type names
 * through the library's C interface. Opened ids are put into a Handle together with their close
 * function, so the early returns need no cleanup of their own. Failures come back as an empty or
 * missing result, not as an exception, and both ways of opening a file first turn off the
 * library's error printing. The attribute and dataset readers share read_strings, which applies
 * the limits on count and size.
 */
#include "beamline/formats/hdf5/handles.hpp"

#include <algorithm>
#include <cstring>

namespace chiextract::beamline::hdf5 {

namespace {

constexpr std::size_t kMaxStrings = 1024;           // of one attribute: axes, a title
constexpr std::size_t kMaxStringBytes = 1 << 20;    // read of one string attribute or dataset
constexpr std::size_t kCoreIncrement = 1 << 16;     // the in-memory file's growth step

// The parts of a path between its slashes, empty parts left out.
std::vector<std::string> parts_of(const std::string& path) {
  // "/entry//data/" gives entry and data. The leading slash is dropped too, so a path is taken
  // from the parent it is opened in.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The strings held by an attribute or a dataset of type `type` and
// `points` elements, read by `read` into a buffer of the memory type given.
template <class Read>
std::vector<std::string> read_strings(hid_t type, hssize_t points, Read read) {
  std::vector<std::string> out;
  if (H5Tget_class(type) != H5T_STRING || points <= 0) return out;
  const std::size_t n = static_cast<std::size_t>(points);
  if (n > kMaxStrings) return out;
  if (H5Tis_variable_str(type) > 0) {
    // The memory type takes over the stored character set, because HDF5 does not convert between
    // ASCII and UTF-8 strings.
    Handle mem(H5Tcopy(H5T_C_S1), H5Tclose);
    if (!mem || H5Tset_size(mem.get(), H5T_VARIABLE) < 0 || H5Tset_cset(mem.get(), H5Tget_cset(type)) < 0)
      return out;
    std::vector<char*> ptrs(n, nullptr);
    if (read(mem.get(), ptrs.data()) < 0) return out;
    for (char* p : ptrs) {
      // A null pointer becomes an empty string, so the positions of the others are kept.
      out.emplace_back(p != nullptr ? std::string(p, strnlen(p, kMaxStringBytes)) : std::string());
      // The library allocated each string during the read, so its own routine has to free it.
      H5free_memory(p);
    }
    return out;
  }
  const std::size_t size = H5Tget_size(type);
  // Dividing the limit avoids an overflow in size * n: four strings may have at most 262144 bytes
  // each.
  if (size == 0 || size > kMaxStringBytes / n) return out;
  Handle mem(H5Tcopy(H5T_C_S1), H5Tclose);
  // Null padding lets a string fill all of its bytes; a null-terminated type would give up the
  // last one to the terminator.
  if (!mem || H5Tset_size(mem.get(), size) < 0 || H5Tset_strpad(mem.get(), H5T_STR_NULLPAD) < 0 ||
      H5Tset_cset(mem.get(), H5Tget_cset(type)) < 0)
    return out;
  std::vector<char> buffer(size * n, '\0');
  if (read(mem.get(), buffer.data()) < 0) return out;
  for (std::size_t i = 0; i < n; ++i) {
    const char* p = buffer.data() + i * size;
    // A string of full length has no null of its own, so the scan must stop before the next
    // element.
    std::string s(p, strnlen(p, size));
    while (!s.empty() && s.back() == ' ') s.pop_back();  // space-padded Fortran strings
    out.push_back(std::move(s));
  }
  return out;
}

herr_t collect_name(hid_t, const char* name, const H5L_info_t*, void* data) {
  // The vector arrives as the untyped pointer given to H5Literate; returning 0 makes the iteration
  // go on.
  static_cast<std::vector<std::string>*>(data)->emplace_back(name);
  return 0;
}

}  // namespace

void silence_errors() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

Handle open_path(const std::string& path) {
  silence_errors();
  return Handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
}

Handle open_image(std::span<const unsigned char> bytes) {
  silence_errors();
  Handle fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  // The 0 turns off the backing store, so the file lives in memory alone. The library copies the
  // image it is given, which is what permits the const cast.
  if (!fapl || H5Pset_fapl_core(fapl.get(), kCoreIncrement, 0) < 0 ||
      H5Pset_file_image(fapl.get(), const_cast<unsigned char*>(bytes.data()), bytes.size()) < 0)
    return {};
  // The name is only a label, as the content comes from the image.
  return Handle(H5Fopen("image.h5", H5F_ACC_RDONLY, fapl.get()), H5Fclose);
}

Handle open_object(hid_t parent, const std::string& path) {
  const std::vector<std::string> parts = parts_of(path);
  if (parts.empty()) return {};
  std::string prefix;
  for (const std::string& part : parts) {
    if (part == "." || part == "..") return {};
    prefix += (prefix.empty() ? "" : "/") + part;
    // H5Lexists fails when an earlier link of the path is missing, so each prefix is tested in
    // turn: for entry/data first entry, then entry/data.
    if (H5Lexists(parent, prefix.c_str(), H5P_DEFAULT) <= 0) return {};
  }
  // A soft link can exist and point nowhere; the open then fails and the handle is empty.
  return Handle(H5Oopen(parent, prefix.c_str(), H5P_DEFAULT), H5Oclose);
}

ObjectKind object_kind(hid_t parent, const std::string& path) {
  const Handle o = open_object(parent, path);
  if (!o) return ObjectKind::missing;
  switch (H5Iget_type(o.get())) {
    case H5I_GROUP: return ObjectKind::group;
    case H5I_DATASET: return ObjectKind::dataset;
    default: return ObjectKind::other;
  }
}

std::vector<std::string> strings_attribute(hid_t object, const char* name) {
  if (H5Aexists(object, name) <= 0) return {};
  const Handle attr(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
  if (!attr) return {};
  const Handle type(H5Aget_type(attr.get()), H5Tclose);
  const Handle space(H5Aget_space(attr.get()), H5Sclose);
  if (!type || !space) return {};
  std::vector<std::string> values =
      read_strings(type.get(), H5Sget_simple_extent_npoints(space.get()),
                   [&](hid_t mem, void* buffer) { return H5Aread(attr.get(), mem, buffer); });
  // One string may list several names, as some writers give NXdata's axes.
  if (values.size() == 1) {
    // "x:y" gives x and y, and separators in a row give no empty names. An attribute stored as
    // several strings is returned without splitting.
    std::vector<std::string> split;
    std::string current;
    for (const char c : values.front()) {
      if (c == ':' || c == ' ' || c == ',') {
        if (!current.empty()) split.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is emptied before the next name.
        current.clear();
      } else {
        current.push_back(c);
      }
    }
    if (!current.empty()) split.push_back(std::move(current));
    return split;
  }
  return values;
}

// Keeps the text whole, unlike strings_attribute, so blanks and commas survive; an attribute of
// several strings gives an empty result.
std::string string_attribute(hid_t object, const char* name) {
  if (H5Aexists(object, name) <= 0) return {};
  const Handle attr(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
  if (!attr) return {};
  const Handle type(H5Aget_type(attr.get()), H5Tclose);
  const Handle space(H5Aget_space(attr.get()), H5Sclose);
  if (!type || !space) return {};
  const std::vector<std::string> values =
      read_strings(type.get(), H5Sget_simple_extent_npoints(space.get()),
                   [&](hid_t mem, void* buffer) { return H5Aread(attr.get(), mem, buffer); });
  return values.size() == 1 ? values.front() : std::string();
}

std::string string_dataset(hid_t parent, const char* name) {
  // A missing link or a group of this name ends here, before the dataset call.
  if (object_kind(parent, name) != ObjectKind::dataset) return {};
  const Handle set(H5Dopen2(parent, name, H5P_DEFAULT), H5Dclose);
  if (!set) return {};
  const Handle type(H5Dget_type(set.get()), H5Tclose);
  const Handle space(H5Dget_space(set.get()), H5Sclose);
  if (!type || !space) return {};
  const std::vector<std::string> values = read_strings(
      type.get(), H5Sget_simple_extent_npoints(space.get()),
      [&](hid_t mem, void* buffer) { return H5Dread(set.get(), mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer); });
  return values.size() == 1 ? values.front() : std::string();
}

std::vector<std::string> link_names(hid_t group) {
  std::vector<std::string> names;
  hsize_t at = 0;
  // A group can be walked in creation order only if it was made to track it. Otherwise the walk is
  // repeated by name, with the list and the position reset, since the first try may have changed
  // both.
  if (H5Literate(group, H5_INDEX_CRT_ORDER, H5_ITER_INC, &at, collect_name, &names) >= 0) return names;
  names.clear();
  at = 0;
  if (H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &at, collect_name, &names) < 0) names.clear();
  return names;
}

std::string numeric_type_name(hid_t type) {
  // The size is in bytes: a signed integer of 2 gives int16, a float of 4 gives float32. Other
  // classes give an empty name.
  const std::size_t bits = H5Tget_size(type) * 8;
  switch (H5Tget_class(type)) {
    case H5T_INTEGER:
      return std::string(H5Tget_sign(type) == H5T_SGN_NONE ? "uint" : "int") + std::to_string(bits);
    case H5T_FLOAT: return "float" + std::to_string(bits);
    default: return {};
  }
}

}  // namespace chiextract::beamline::hdf5
