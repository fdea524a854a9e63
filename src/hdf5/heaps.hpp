#pragma once
// The global heap collections of an HDF5 file, where its variable-length
// strings live, checked before libhdf5 1.10 reads them: it loops forever
// on some damaged collections, and follows a string's reference to an
// object a collection does not hold through a wild pointer.
#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace chiextract::h5 {

// False when a global heap collection of the file holds a free-space
// object of size 0 or one whose length runs past the end of memory:
// libhdf5 1.10 loops forever decoding such a collection, so the file is
// refused before libhdf5 reads it. `read` fills its buffer from an offset
// and returns the bytes it read (fewer at the end of the file); `size` is
// the file's.
using ReadAt = std::size_t (*)(void* source, std::uint64_t offset, unsigned char* buffer, std::size_t count);
bool sound_heaps(void* source, ReadAt read, std::uint64_t size);
bool sound_heaps(std::span<const unsigned char> bytes);
bool sound_heaps_of_file(const std::string& path);
// The refusal of a file whose heaps are not sound.
std::string damaged_heap(const std::string& path);

// Whether the `count` variable-length strings of dataset `set` can be read
// safely. Their references are read from the file's raw bytes: sound when
// each names no object, or an object of the string's own length that its
// collection holds; damaged when one names a collection, an object or a
// length that is not there (libhdf5 would read through a wild pointer, and
// crash or return what lies there); unknown when the raw bytes cannot be
// reached: a dataset stored compact or in chunks, or a file of addresses
// or lengths other than 8 bytes.
enum class StringReferences { sound, damaged, unknown };
StringReferences string_references(hid_t set, std::size_t count);
// The refusal of a file whose string `object` is damaged so.
std::string damaged_reference(const std::string& path, const std::string& object);

}  // namespace chiextract::h5
