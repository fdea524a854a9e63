#include "hdf5/handles.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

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

constexpr std::size_t kScanChunk = 1 << 20;     // bytes searched for collections at a time
constexpr std::size_t kCollectionHeader = 16;   // "GCOL", version, 3 reserved, the size (8 bytes)
constexpr std::size_t kObjectHeader = 16;       // index, references, reserved, the size (8 bytes)
constexpr std::uint64_t kMaxCollection = std::uint64_t{1} << 32;  // beyond any collection libhdf5 writes

std::uint64_t little_endian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The collection at `offset` as libhdf5 1.10 walks it: false where the walk
// would not advance (a free-space object of size 0) or would wrap around.
bool sound_collection(void* source, ReadAt read, std::uint64_t offset, std::uint64_t file_size) {
  unsigned char header[kCollectionHeader];
  if (read(source, offset, header, sizeof header) != sizeof header || header[4] != 1) return true;
  const std::uint64_t size = little_endian(header + 8, 8);
  if (size < kCollectionHeader || size > kMaxCollection || size > file_size - offset) return true;  // libhdf5 refuses it
  std::uint64_t p = kCollectionHeader;
  while (p < size) {
    if (p + kObjectHeader > size) break;  // the rest is free space
    unsigned char object[kObjectHeader];
    if (read(source, offset + p, object, sizeof object) != sizeof object) return true;
    const std::uint64_t index = little_endian(object, 2);
    const std::uint64_t length = little_endian(object + 8, 8);
    if (index == 0 && length == 0) return false;  // the walk stays where it is
    if (length > kMaxCollection) return false;      // it would leave memory
    // From the object's start: a header and the data padded to 8 bytes;
    // the free space (index 0) counts its own header in its length.
    p += index > 0 ? kObjectHeader + ((length + 7) & ~std::uint64_t{7}) : length;
  }
  return true;
}

std::size_t read_span(void* source, std::uint64_t offset, unsigned char* buffer, std::size_t count) {
  const auto* bytes = static_cast<const std::span<const unsigned char>*>(source);
  if (offset >= bytes->size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(count, bytes->size() - offset);
  std::memcpy(buffer, bytes->data() + offset, n);
  return n;
}

std::size_t read_file(void* source, std::uint64_t offset, unsigned char* buffer, std::size_t count) {
  auto* in = static_cast<std::ifstream*>(source);
  in->clear();
  in->seekg(static_cast<std::streamoff>(offset));
  in->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(in->gcount());
}

// A source read through a window of bytes already read from it at `at`:
// what lies in the window is copied from there.
struct Window {
  void* source;
  ReadAt read;
  std::span<const unsigned char> bytes;
  std::uint64_t at;
};

std::size_t read_window(void* source, std::uint64_t offset, unsigned char* buffer, std::size_t count) {
  const auto* w = static_cast<const Window*>(source);
  if (offset >= w->at && offset - w->at <= w->bytes.size() && count <= w->bytes.size() - (offset - w->at)) {
    std::memcpy(buffer, w->bytes.data() + (offset - w->at), count);
    return count;
  }
  return w->read(w->source, offset, buffer, count);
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

herr_t collect_name(hid_t, const char* name, const H5L_info_t*, void* data) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(name);
  return 0;
}

}  // namespace

void silence_errors() {
  thread_local bool silenced = false;
  if (!silenced) H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  silenced = true;
}

bool sound_heaps(void* source, ReadAt read, std::uint64_t size) {
  static constexpr unsigned char kSignature[] = {'G', 'C', 'O', 'L'};
  std::vector<unsigned char> chunk(kScanChunk + sizeof kSignature);
  for (std::uint64_t at = 0; at < size; at += kScanChunk) {
    const std::size_t got = read(source, at, chunk.data(), chunk.size());
    // The collections starting in this chunk; their objects are read from
    // it where they lie in it, else from the source.
    Window window{source, read, std::span<const unsigned char>(chunk.data(), got), at};
    const std::size_t starts = std::min(got, kScanChunk + sizeof kSignature - 1);
    for (std::size_t i = 0; i + sizeof kSignature <= starts;) {
      const void* hit = memmem(chunk.data() + i, starts - i, kSignature, sizeof kSignature);
      if (hit == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - chunk.data());
      if (!sound_collection(&window, read_window, at + i, size)) return false;
      ++i;
    }
    if (got < chunk.size()) break;
  }
  return true;
}

bool sound_heaps(std::span<const unsigned char> bytes) {
  return sound_heaps(&bytes, read_span, bytes.size());
}

bool sound_heaps_of_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return !in || ec || sound_heaps(&in, read_file, size);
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

std::string damaged_heap(const std::string& path) {
  return "Error: file " + path + ": a damaged HDF5 file (a global heap holds an object of no length, "
         "which libhdf5 cannot read)";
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

std::string string_dataset(hid_t parent, const char* name) {
  if (object_kind(parent, name) != ObjectKind::dataset) return {};
  const Handle set(H5Dopen2(parent, name, H5P_DEFAULT));
  if (!set) return {};
  const Handle type(H5Dget_type(set.get()));
  const Handle space(H5Dget_space(set.get()));
  if (!type || !space) return {};
  const std::vector<std::string> values = read_strings(
      type.get(), H5Sget_simple_extent_npoints(space.get()),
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
