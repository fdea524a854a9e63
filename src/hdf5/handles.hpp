#pragma once
// libhdf5's C API behind small owners: a handle closed once, by the closing
// call of its kind, and a file opened from a path or from bytes in memory
// (the fuzz harness's file image). libhdf5's own error printing is turned
// off: every failure becomes one Refusal with our message.
#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace chiextract::beamline::hdf5 {

class Handle {
 public:
  using Close = herr_t (*)(hid_t);
  Handle() = default;
  Handle(hid_t id, Close close) : id_(id), close_(close) {}
  Handle(Handle&& o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = H5I_INVALID_HID; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      id_ = o.id_;
      close_ = o.close_;
      o.id_ = H5I_INVALID_HID;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  hid_t get() const { return id_; }
  explicit operator bool() const { return id_ >= 0; }

 private:
  void reset() {
    if (id_ >= 0 && close_ != nullptr) close_(id_);
    id_ = H5I_INVALID_HID;
  }
  hid_t id_ = H5I_INVALID_HID;
  Close close_ = nullptr;
};

// libhdf5 prints nothing of its errors in this thread from now on.
void silence_errors();

// The file opened read-only; an invalid handle when libhdf5 cannot open it.
Handle open_path(const std::string& path);
// The same from the bytes of a whole file, copied in memory; an invalid
// handle too when sound_heaps() finds them damaged.
Handle open_image(std::span<const unsigned char> bytes);

// False when a global heap collection of the file (where variable-length
// strings live) holds a free-space object of size 0 or one whose length
// runs past the end of memory: libhdf5 1.10 loops forever decoding such a
// collection, so the file is refused before libhdf5 reads it. `read`
// fills its buffer from an offset and returns the bytes it read (fewer at
// the end of the file); `size` is the file's.
using ReadAt = std::size_t (*)(void* source, std::uint64_t offset, unsigned char* buffer, std::size_t count);
bool sound_heaps(void* source, ReadAt read, std::uint64_t size);
bool sound_heaps(std::span<const unsigned char> bytes);
bool sound_heaps_of_file(const std::string& path);
// The refusal of a file whose heaps are not sound.
std::string damaged_heap(const std::string& path);

// The object at `path` below `parent`, when every link on the way exists
// (H5Oopen refuses a missing link; this asks first, without an error).
Handle open_object(hid_t parent, const std::string& path);

enum class ObjectKind { missing, group, dataset, other };
ObjectKind object_kind(hid_t parent, const std::string& path);

// A string attribute of an object (fixed or variable length; "" when it has
// none or it is not text), and a list of strings (the `axes` of NXdata,
// one string, a string array, or names separated by ':' or blanks).
std::string string_attribute(hid_t object, const char* name);
std::vector<std::string> strings_attribute(hid_t object, const char* name);

// The text of a scalar string dataset (an entry's `title`), "" otherwise.
std::string string_dataset(hid_t parent, const char* name);

// The names of the links of a group, in the file's creation order when it
// keeps one, else by name.
std::vector<std::string> link_names(hid_t group);

// "float64", "int32", "uint8", ...; "" for a type that is not a number.
std::string numeric_type_name(hid_t type);

// True for the standard number types, read through libhdf5's hardware
// conversions: IEEE float32 and float64, integers of 8 to 64 bits, signed
// or not, either byte order. A float of another precision or layout (a
// damaged type among them) is converted in software, which on a damaged
// file allocates gigabytes.
bool standard_number_type(hid_t type);

}  // namespace chiextract::beamline::hdf5
