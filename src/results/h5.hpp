#pragma once
// A thin layer over the HDF5 room for the results files: every call that
// fails turned into one ResultsError naming the file and the object.
// libhdf5's own printing of its error stack is switched off in each thread
// that opens or creates a file.
#include <hdf5.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hdf5/handles.hpp"
#include "results/element_type.hpp"
#include "results/results_error.hpp"

namespace chiextract::results {

// Handles are the HDF5 room's, released by H5Idec_ref.
using h5::Handle;

// An open file (or group within it), with the name its errors show.
class Node {
 public:
  Node(Handle handle, std::string file, std::string path, bool writing)
      : handle_(std::move(handle)), file_(std::move(file)), path_(std::move(path)), writing_(writing) {}
  hid_t id() const { return handle_.get(); }
  const std::string& file() const { return file_; }
  const std::string& path() const { return path_; }
  bool writing() const { return writing_; }
  // Throws ResultsError("Error writing file F: WHAT PATH/NAME"), or
  // "Error reading file ..." for a file opened to read.
  [[noreturn]] void fail(std::string_view what, std::string_view name) const;

 private:
  Handle handle_;
  std::string file_, path_;
  bool writing_ = false;
};

// A new file, truncating any of that name, and an existing one read only.
// Objects carry no times, so that the same contents give the same bytes.
Node create_file(const std::filesystem::path& path);
// `own_part`: a part file this program wrote, whose heaps need no check.
Node open_file(const std::filesystem::path& path, bool own_part = false);
// An existing file opened to add to it (a copy this program made).
Node open_file_for_update(const std::filesystem::path& path);

Node create_group(const Node& parent, std::string_view name, std::string_view nx_class);
Node open_group(const Node& parent, std::string_view name);
bool has_child(const Node& parent, std::string_view name);
// Removes the link `name` of `parent` (the group or dataset it names).
void remove_child(const Node& parent, std::string_view name);

// Attributes: a string, and an array of strings, and a 64-bit integer.
void set_attribute(const Node& node, std::string_view name, std::string_view value);
void set_attribute(const Node& node, std::string_view name, std::span<const std::string> values);
void set_attribute(const Node& node, std::string_view name, std::uint64_t value);
std::uint64_t integer_attribute(const Node& node, std::string_view name);
std::string string_attribute(const Node& node, std::string_view name);
void set_dataset_attribute(const Node& parent, std::string_view dataset, std::string_view name,
                           std::span<const std::string> values);
void set_dataset_attribute(const Node& parent, std::string_view dataset, std::string_view name,
                           std::string_view value);

// How a dataset is laid out: its dimensions (rank 1 or 2), and for a
// compressed one the rows per chunk (shuffle + deflate). Float datasets are
// filled with NaN where nothing is written.
struct Shape {
  std::vector<hsize_t> dims;
  hsize_t chunk_rows = 0;  // 0: contiguous, uncompressed
};

void create_dataset(const Node& parent, std::string_view name, Type type, const Shape& shape);
// A dataset of texts of `length` bytes each (UTF-8, padded with NUL), in
// chunks compressed with deflate alone when the shape has chunks.
void create_text_dataset(const Node& parent, std::string_view name, std::size_t length, const Shape& shape);
// A hard link at `parent`/name to the dataset `target` (a path from the file's root).
void link(const Node& parent, std::string_view name, std::string_view target);

// Writes or reads rows [first, first + rows) and columns [0, cols) of a
// dataset of rank 1 (cols 1) or 2; `data` holds rows x cols values.
void write_rows(const Node& parent, std::string_view name, Type type, hsize_t first,
                hsize_t rows, hsize_t cols, const void* data);
void read_rows(const Node& parent, std::string_view name, Type type, hsize_t first,
               hsize_t rows, hsize_t cols, void* data);
// An open dataset, for writing its chunks one after the other.
Node open_dataset(const Node& parent, std::string_view name);
// Writes `bytes`, as the dataset's filters store them, as its chunk whose
// first row is `first` (a multiple of its chunk's rows), past the filters.
void write_filtered_chunk(const Node& dataset, hsize_t first, std::span<const unsigned char> bytes);

// Rows of a text dataset, of fixed length (as written here) or of
// variable length (as in files written before).
std::vector<std::string> read_text_rows(const Node& parent, std::string_view name,
                                        hsize_t first, hsize_t rows);
// The dimensions of a dataset.
std::vector<hsize_t> dims_of(const Node& parent, std::string_view name);
// A scalar text dataset.
void write_text(const Node& parent, std::string_view name, std::string_view value);
// A 1-D dataset of texts (UTF-8, of variable length).
void write_texts(const Node& parent, std::string_view name, std::span<const std::string> values);
// A scalar 64-bit integer dataset.
void write_integer(const Node& parent, std::string_view name, std::int64_t value);
std::int64_t read_integer(const Node& parent, std::string_view name);
std::string read_text(const Node& parent, std::string_view name);

}  // namespace chiextract::results
