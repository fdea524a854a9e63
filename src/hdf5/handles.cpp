#include "hdf5/handles.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "chiextract/chiextract.hpp"
#include "io/fields.hpp"

namespace chiextract::h5 {

using detail::without_trailing_blanks;

namespace {

constexpr std::size_t kMaxStrings = 1024;           // of one attribute: axes, a title
constexpr std::size_t kMaxStringBytes = 1 << 20;    // read of one string attribute or dataset
constexpr std::size_t kCoreIncrement = 1 << 16;     // the in-memory file's growth step
constexpr std::size_t kMetadataCacheBytes = std::size_t{2} << 20;  // of a file read

// The parts of a path between its slashes, empty parts left out.
std::vector<std::string> parts_of(const std::string& path) {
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
    Handle mem(H5Tcopy(H5T_C_S1));
    if (!mem || H5Tset_size(mem.get(), H5T_VARIABLE) < 0 || H5Tset_cset(mem.get(), H5Tget_cset(type)) < 0)
      return out;
    std::vector<char*> ptrs(n, nullptr);
    if (read(mem.get(), ptrs.data()) < 0) return out;
    for (char* p : ptrs) {
      out.emplace_back(p != nullptr ? std::string(p, strnlen(p, kMaxStringBytes)) : std::string());
      H5free_memory(p);
    }
    return out;
  }
  const std::size_t size = H5Tget_size(type);
  if (size == 0 || size > kMaxStringBytes / n) return out;
  Handle mem(H5Tcopy(H5T_C_S1));
  if (!mem || H5Tset_size(mem.get(), size) < 0 || H5Tset_strpad(mem.get(), H5T_STR_NULLPAD) < 0 ||
      H5Tset_cset(mem.get(), H5Tget_cset(type)) < 0)
    return out;
  std::vector<char> buffer(size * n, '\0');
  if (read(mem.get(), buffer.data()) < 0) return out;
  for (std::size_t i = 0; i < n; ++i) {
    const char* p = buffer.data() + i * size;
    // Fortran writes its strings padded with blanks.
    out.emplace_back(without_trailing_blanks(std::string_view(p, strnlen(p, size))));
  }
  return out;
}

// The access properties of a file read: a metadata cache that stays at
// kMetadataCacheBytes (libhdf5's grows to 32 MB with the chunk index of a
// long series read through, which a series read in order does not need).
Handle read_access() {
  Handle fapl(H5Pcreate(H5P_FILE_ACCESS));
  H5AC_cache_config_t cache;
  cache.version = H5AC__CURR_CACHE_CONFIG_VERSION;
  if (!fapl || H5Pget_mdc_config(fapl.get(), &cache) < 0) return {};
  cache.set_initial_size = true;
  cache.initial_size = kMetadataCacheBytes;
  cache.max_size = kMetadataCacheBytes;
  cache.min_size = std::min(cache.min_size, kMetadataCacheBytes);
  if (H5Pset_mdc_config(fapl.get(), &cache) < 0) return {};
  return fapl;
}

// A name libhdf5 gives by `get(id, buffer, size)`, asked its length first.
template <class Get>
std::string name_by(Get get, hid_t id) {
  const ssize_t n = get(id, nullptr, 0);
  if (n <= 0) return {};
  std::string name(static_cast<std::size_t>(n), '\0');
  return get(id, name.data(), name.size() + 1) == n ? name : std::string();
}
herr_t collect_name(hid_t, const char* name, const H5L_info_t*, void* data) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(name);
  return 0;
}

}  // namespace

std::string name_of(hid_t object) { return name_by(H5Iget_name, object); }
std::string name_of_file(hid_t object) { return name_by(H5Fget_name, object); }

void silence_errors() {
  thread_local bool silenced = false;
  if (!silenced) H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  silenced = true;
}

Handle open_path(const std::string& path) {
  silence_errors();
  const Handle fapl = read_access();
  if (!fapl) return {};
  return Handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, fapl.get()));
}

Handle open_path_swmr(const std::string& path) {
  silence_errors();
  // A lock would make the writer's next open wait; SWMR readers need none.
  Handle fapl = read_access();
  if (!fapl || H5Pset_file_locking(fapl.get(), false, true) < 0) return {};
  return Handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, fapl.get()));
}

Handle open_image(std::span<const unsigned char> bytes) {
  silence_errors();
  if (!sound_heaps(bytes)) return {};
  Handle fapl(H5Pcreate(H5P_FILE_ACCESS));
  if (!fapl || H5Pset_fapl_core(fapl.get(), kCoreIncrement, 0) < 0 ||
      H5Pset_file_image(fapl.get(), const_cast<unsigned char*>(bytes.data()), bytes.size()) < 0)
    return {};
  return Handle(H5Fopen("image.h5", H5F_ACC_RDONLY, fapl.get()));
}

Handle open_object(hid_t parent, const std::string& path) {
  const std::vector<std::string> parts = parts_of(path);
  if (parts.empty()) return {};
  std::string prefix;
  for (const std::string& part : parts) {
    if (part == "." || part == "..") return {};
    prefix += (prefix.empty() ? "" : "/") + part;
    if (H5Lexists(parent, prefix.c_str(), H5P_DEFAULT) <= 0) return {};
  }
  return Handle(H5Oopen(parent, prefix.c_str(), H5P_DEFAULT));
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

namespace {

// The strings attribute `name` of `object` holds, as it holds them; none
// when it is not there or cannot be read.
std::vector<std::string> attribute_strings(hid_t object, const char* name) {
  if (H5Aexists(object, name) <= 0) return {};
  const Handle attr(H5Aopen(object, name, H5P_DEFAULT));
  if (!attr) return {};
  const Handle type(H5Aget_type(attr.get()));
  const Handle space(H5Aget_space(attr.get()));
  if (!type || !space) return {};
  return read_strings(type.get(), H5Sget_simple_extent_npoints(space.get()),
                      [&](hid_t mem, void* buffer) { return H5Aread(attr.get(), mem, buffer); });
}

}  // namespace

std::vector<std::string> strings_attribute(hid_t object, const char* name) {
  std::vector<std::string> values = attribute_strings(object, name);
  // One string may list several names, as some writers give NXdata's axes.
  if (values.size() == 1) {
    std::vector<std::string> split;
    std::string current;
    for (const char c : values.front()) {
      if (c == ':' || c == ' ' || c == ',') {
        if (!current.empty()) split.push_back(std::move(current));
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

std::string string_attribute(hid_t object, const char* name) {
  const std::vector<std::string> values = attribute_strings(object, name);
  return values.size() == 1 ? values.front() : std::string();
}

std::string string_dataset(hid_t parent, const char* name, const std::string& file) {
  if (object_kind(parent, name) != ObjectKind::dataset) return {};
  const Handle set(H5Dopen2(parent, name, H5P_DEFAULT));
  if (!set) return {};
  const Handle type(H5Dget_type(set.get()));
  const Handle space(H5Dget_space(set.get()));
  if (!type || !space) return {};
  const hssize_t points = H5Sget_simple_extent_npoints(space.get());
  if (H5Tis_variable_str(type.get()) > 0 && points > 0 && static_cast<std::size_t>(points) <= kMaxStrings) {
    // Checked before libhdf5 follows them; a text whose references cannot
    // be reached is not read.
    const StringReferences refs = string_references(set.get(), static_cast<std::size_t>(points));
    if (refs == StringReferences::damaged) throw Refusal(damaged_reference(file, name_of(set.get())));
    if (refs == StringReferences::unknown) return {};
  }
  const std::vector<std::string> values = read_strings(
      type.get(), points,
      [&](hid_t mem, void* buffer) { return H5Dread(set.get(), mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer); });
  return values.size() == 1 ? values.front() : std::string();
}

std::vector<std::string> link_names(hid_t group) {
  std::vector<std::string> names;
  hsize_t at = 0;
  if (H5Literate(group, H5_INDEX_CRT_ORDER, H5_ITER_INC, &at, collect_name, &names) >= 0) return names;
  names.clear();
  at = 0;
  if (H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &at, collect_name, &names) < 0) names.clear();
  return names;
}

bool standard_number_type(hid_t type) {
  static const hid_t kStandard[] = {H5T_IEEE_F32LE, H5T_IEEE_F32BE, H5T_IEEE_F64LE, H5T_IEEE_F64BE,
                                    H5T_STD_I8LE,   H5T_STD_I8BE,   H5T_STD_U8LE,   H5T_STD_U8BE,
                                    H5T_STD_I16LE,  H5T_STD_I16BE,  H5T_STD_U16LE,  H5T_STD_U16BE,
                                    H5T_STD_I32LE,  H5T_STD_I32BE,  H5T_STD_U32LE,  H5T_STD_U32BE,
                                    H5T_STD_I64LE,  H5T_STD_I64BE,  H5T_STD_U64LE,  H5T_STD_U64BE};
  for (const hid_t t : kStandard)
    if (H5Tequal(type, t) > 0) return true;
  return false;
}

std::string numeric_type_name(hid_t type) {
  const std::size_t bits = H5Tget_size(type) * 8;
  switch (H5Tget_class(type)) {
    case H5T_INTEGER:
      return std::string(H5Tget_sign(type) == H5T_SGN_NONE ? "uint" : "int") + std::to_string(bits);
    case H5T_FLOAT: return "float" + std::to_string(bits);
    default: return {};
  }
}

}  // namespace chiextract::h5
