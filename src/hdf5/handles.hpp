#pragma once
// libhdf5's C API behind small owners, for every room that reads or writes
// HDF5 files: a handle released once, a file opened from a path or from
// bytes in memory (the fuzz harness's file image), the check of a file's
// heaps before libhdf5 reads it, and the links, attributes and texts the
// readers ask for. libhdf5's own error printing is turned off: its callers
// make one message of every failure.
#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hdf5/heaps.hpp"

namespace chiextract::h5 {

// An HDF5 identifier of any kind (file, group, dataset, type, space,
// attribute, property list), released by H5Idec_ref when the handle goes:
// the closing call of every kind.
class Handle {
 public:
  Handle() = default;
  explicit Handle(hid_t id) : id_(id) {}
  Handle(Handle&& o) noexcept : id_(o.id_) { o.id_ = H5I_INVALID_HID; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      id_ = o.id_;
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
    if (id_ >= 0) H5Idec_ref(id_);
    id_ = H5I_INVALID_HID;
  }
  hid_t id_ = H5I_INVALID_HID;
};

// libhdf5 prints nothing of its errors in this thread from now on (it
// prints its error stack on standard error by default, for each thread on
// its own; our messages say what failed instead).
void silence_errors();

// The file opened read-only; an invalid handle when libhdf5 cannot open it.
Handle open_path(const std::string& path);
// The same in SWMR read mode, taking no file lock (a lock would make the
// writer's next open wait).
Handle open_path_swmr(const std::string& path);
// The same from the bytes of a whole file, copied in memory; an invalid
// handle too when sound_heaps() finds them damaged.
Handle open_image(std::span<const unsigned char> bytes);

// The name of an object in its file ("/entry/title"), and the path of its
// file as it was opened; "" when libhdf5 gives none.
std::string name_of(hid_t object);
std::string name_of_file(hid_t object);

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
// A variable-length one is read when string_references() finds its
// reference sound; damaged, it is refused naming `file`.
std::string string_dataset(hid_t parent, const char* name, const std::string& file);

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

}  // namespace chiextract::h5
