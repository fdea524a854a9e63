#include "hdf5/heaps.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "hdf5/handles.hpp"

namespace chiextract::h5 {

namespace {

constexpr std::size_t kScanChunk = 1 << 20;     // bytes searched for collections at a time
constexpr std::size_t kCollectionHeader = 16;   // "GCOL", version, 3 reserved, the size (8 bytes)
constexpr std::size_t kObjectHeader = 16;       // index, references, reserved, the size (8 bytes)
constexpr std::uint64_t kMaxCollection = std::uint64_t{1} << 32;  // beyond any collection libhdf5 writes

std::uint64_t little_endian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// How a walk of a collection's objects as libhdf5 1.10 decodes them ends.
enum class Walk {
  refused,  // libhdf5 refuses the collection (its header, its size), with an error
  stuck,    // the walk would not advance (a free-space object of size 0) or would leave memory
  whole,
};

// The objects of the collection at `offset` given to `visit(index, length)`
// in the file's order, as libhdf5 1.10 walks them.
template <class Visit>
Walk walk_collection(void* source, ReadAt read, std::uint64_t offset, std::uint64_t file_size, Visit visit) {
  unsigned char header[kCollectionHeader];
  if (read(source, offset, header, sizeof header) != sizeof header || header[4] != 1) return Walk::refused;
  const std::uint64_t size = little_endian(header + 8, 8);
  if (size < kCollectionHeader || size > kMaxCollection || size > file_size - offset) return Walk::refused;
  std::uint64_t p = kCollectionHeader;
  while (p < size) {
    if (p + kObjectHeader > size) break;  // the rest is free space
    unsigned char object[kObjectHeader];
    if (read(source, offset + p, object, sizeof object) != sizeof object) return Walk::refused;
    const std::uint64_t index = little_endian(object, 2);
    const std::uint64_t length = little_endian(object + 8, 8);
    if (index == 0 && length == 0) return Walk::stuck;  // the walk stays where it is
    if (length > kMaxCollection) return Walk::stuck;      // it would leave memory
    visit(index, length);
    // From the object's start: a header and the data padded to 8 bytes;
    // the free space (index 0) counts its own header in its length.
    p += index > 0 ? kObjectHeader + ((length + 7) & ~std::uint64_t{7}) : length;
  }
  return Walk::whole;
}

// The collection at `offset` as libhdf5 1.10 walks it: false where the walk
// would not advance or would wrap around.
bool sound_collection(void* source, ReadAt read, std::uint64_t offset, std::uint64_t file_size) {
  return walk_collection(source, read, offset, file_size, [](std::uint64_t, std::uint64_t) {}) != Walk::stuck;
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

}  // namespace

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

std::string damaged_heap(const std::string& path) {
  return "Error: file " + path + ": a damaged HDF5 file (a global heap holds an object of no length, "
         "which libhdf5 cannot read)";
}

namespace {

constexpr std::size_t kReferenceBytes = 16;  // a string's length (4 bytes), its collection (8), its object (4)
constexpr std::uint64_t kMaxObjectIndex = 0xFFFF;  // a collection's objects are numbered in 2 bytes
constexpr unsigned char kCollectionSignature[] = {'G', 'C', 'O', 'L'};

// The file of `set` as a source of bytes: the image in memory of a file
// opened from one (the core driver), else the file at its path.
struct FileBytes {
  std::vector<unsigned char> image;
  std::span<const unsigned char> image_span;
  std::ifstream file;
  std::uint64_t size = 0;
  void* source = nullptr;
  ReadAt read = nullptr;
};

bool open_bytes(hid_t file, FileBytes& out) {
  const Handle fapl(H5Fget_access_plist(file));
  if (fapl && H5Pget_driver(fapl.get()) == H5FD_CORE) {
    const ssize_t n = H5Fget_file_image(file, nullptr, 0);
    if (n <= 0) return false;
    out.image.resize(static_cast<std::size_t>(n));
    if (H5Fget_file_image(file, out.image.data(), out.image.size()) != n) return false;
    out.image_span = out.image;
    out.size = out.image.size();
    out.source = &out.image_span;
    out.read = read_span;
    return true;
  }
  const std::string path = name_of_file(file);
  if (path.empty()) return false;
  std::error_code ec;
  out.size = std::filesystem::file_size(path, ec);
  out.file.open(path, std::ios::binary);
  if (ec || !out.file) return false;
  out.source = &out.file;
  out.read = read_file;
  return true;
}

// Whether one string's reference names nothing, or an object of
// `length` bytes that the collection at `collection` holds.
bool sound_reference(const FileBytes& bytes, std::uint64_t collection, std::uint64_t index, std::uint64_t length) {
  unsigned char signature[sizeof kCollectionSignature];
  if (bytes.read(bytes.source, collection, signature, sizeof signature) != sizeof signature ||
      std::memcmp(signature, kCollectionSignature, sizeof signature) != 0)
    return false;
  if (index == 0 || index > kMaxObjectIndex) return false;
  bool held = false;
  const Walk walk = walk_collection(bytes.source, bytes.read, collection, bytes.size,
                                    [&](std::uint64_t i, std::uint64_t n) { held = held || (i == index && n == length); });
  return walk == Walk::whole && held;
}

}  // namespace

StringReferences string_references(hid_t set, std::size_t count) {
  const Handle file(H5Iget_file_id(set));
  const Handle fcpl(file ? H5Fget_create_plist(file.get()) : H5I_INVALID_HID);
  std::size_t address_bytes = 0, length_bytes = 0;
  hsize_t userblock = 0;
  if (!fcpl || H5Pget_sizes(fcpl.get(), &address_bytes, &length_bytes) < 0 ||
      H5Pget_userblock(fcpl.get(), &userblock) < 0 || address_bytes != 8 || length_bytes != 8)
    return StringReferences::unknown;
  const haddr_t at = H5Dget_offset(set);
  FileBytes bytes;
  if (at == HADDR_UNDEF || !open_bytes(file.get(), bytes)) return StringReferences::unknown;
  if (count > bytes.size / kReferenceBytes) return StringReferences::damaged;
  std::vector<unsigned char> raw(count * kReferenceBytes);
  if (bytes.read(bytes.source, at, raw.data(), raw.size()) != raw.size()) return StringReferences::damaged;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* r = raw.data() + i * kReferenceBytes;
    const std::uint64_t collection = little_endian(r + 4, 8);
    if (collection == 0) continue;  // no string stored: libhdf5 reads none
    if (userblock > bytes.size || collection > bytes.size - userblock ||
        !sound_reference(bytes, userblock + collection, little_endian(r + 12, 4), little_endian(r, 4)))
      return StringReferences::damaged;
  }
  return StringReferences::sound;
}

std::string damaged_reference(const std::string& path, const std::string& object) {
  return "Error: file " + path + ": the file is damaged: the text " + object +
         " refers to an object its global heap does not hold, which libhdf5 cannot read";
}

}  // namespace chiextract::h5
