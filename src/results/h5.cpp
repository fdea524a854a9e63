/*
 * Wraps libhdf5 for reading and writing files of groups, datasets and attributes. create_file(),
 * open_file() or open_file_for_update() gives the root Node, and groups and datasets are then
 * reached by name from a parent Node. A Node carries its file's name, its path and whether the
 * file is being written, from which fail() builds the text of the ResultsError thrown. Tables are
 * made at their full shape first, then filled by write_rows() through libhdf5's conversion and
 * filters, or by write_filtered_chunk() with bytes already filtered. Single values and short lists
 * of texts are created and written in one call.
 */
#include "results/h5.hpp"

#include "hdf5/handles.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <limits>

#include "results/filters.hpp"

namespace chiextract::results {

namespace {

// 2^28 = 268435456 bytes; read_text_rows() refuses fixed-length texts beyond this before it
// allocates anything for them.
constexpr std::size_t kMostTextBytes = std::size_t{1} << 28;  // of fixed-length texts read at once
// libhdf5 converts types through a buffer of 1 MB by default, which it
// sets up on every call (over a millisecond for one string); a buffer
// fitting the elements moved is enough.
constexpr std::size_t kConversionBytesPerElement = 32;  // beyond any number's, a string handle's included
// Governs transfers of up to 128 numbers or string handles, as 128 * 32 = 4096.
constexpr std::size_t kLeastConversionBytes = 4096;
// The metadata cache of a file written: libhdf5's grows to 32 MB with the
// chunks' index by default; the latest format's index of a fixed-size
// dataset (a fixed array) needs little of it.
constexpr std::size_t kMetadataCacheBytes = std::size_t{2} << 20;

// The path of `name` under `path`, for messages and child Nodes. An empty name gives the path
// itself, and the root adds no second slash: "/" and "entry" give "/entry", "/entry" and "data"
// give "/entry/data".
std::string joined(std::string_view path, std::string_view name) {
  if (name.empty()) return std::string(path);
  if (path.empty() || path == "/") return "/" + std::string(name);
  return std::string(path) + "/" + std::string(name);
}

// The type of the caller's buffer, in the host's byte order; file_type_of() gives the type stored,
// and libhdf5 converts between the two. A new Type needs a case in both.
hid_t memory_type(Type t) {
  switch (t) {
    case Type::f32: return H5T_NATIVE_FLOAT;
    case Type::f64: return H5T_NATIVE_DOUBLE;
    case Type::i32: return H5T_NATIVE_INT32;
    case Type::u32: return H5T_NATIVE_UINT32;
    case Type::u8: return H5T_NATIVE_UINT8;
    case Type::i64: return H5T_NATIVE_INT64;
  }
  return H5I_INVALID_HID;
}

// Variable-length UTF-8 strings.
Handle text_type() {
  // The predefined H5T_C_S1 cannot be changed, so a copy is adjusted. An element of this type is a
  // char* in memory: writes pass the address of a pointer, and reads get strings that libhdf5
  // allocated and the reader must free with H5free_memory().
  Handle t(H5Tcopy(H5T_C_S1));
  H5Tset_size(t.get(), H5T_VARIABLE);
  H5Tset_cset(t.get(), H5T_CSET_UTF8);
  return t;
}

// Strings of `length` bytes, padded with NUL (a full one has none).
Handle fixed_text_type(std::size_t length) {
  // `length` counts bytes, not characters, and must be at least 1, as libhdf5 has no strings of
  // size 0.
  Handle t(H5Tcopy(H5T_C_S1));
  H5Tset_size(t.get(), length);
  H5Tset_strpad(t.get(), H5T_STR_NULLPAD);
  H5Tset_cset(t.get(), H5T_CSET_UTF8);
  return t;
}

Handle scalar_space() { return Handle(H5Screate(H5S_SCALAR)); }

// The transfer properties of a read or write of `elements` elements of
// up to `element_bytes` each in the file.
Handle transfer_of(std::size_t elements, std::size_t element_bytes = kConversionBytesPerElement) {
  // One string asks for 32 bytes and gets the least, 4096; 1000 numbers get 32000; 100 texts of
  // 200 bytes get 20000. The element size counts because libhdf5 refuses a conversion buffer that
  // cannot hold a single element.
  Handle dxpl(H5Pcreate(H5P_DATASET_XFER));
  const std::size_t bytes = elements * std::max(element_bytes, kConversionBytesPerElement);
  // The null pointers leave libhdf5 to allocate the conversion and background buffers itself.
  H5Pset_buffer(dxpl.get(), std::max(kLeastConversionBytes, bytes), nullptr, nullptr);
  return dxpl;
}

// Opens by name or throws with the parent's path, so callers need not check the handle. The name
// is copied because a string_view need not end in NUL, which the C call requires.
Handle dataset_handle(const Node& parent, std::string_view name) {
  Handle d(H5Dopen2(parent.id(), std::string(name).c_str(), H5P_DEFAULT));
  if (d.get() < 0) parent.fail("cannot open", name);
  return d;
}

// The file's dataspace of `dataset` with rows [first, first + rows) and
// columns [0, cols) selected, and the matching memory dataspace.
std::pair<Handle, Handle> row_spaces(const Node& parent, std::string_view name, hid_t dataset,
                                     hsize_t first, hsize_t rows, hsize_t cols) {
  // The rank is checked before the extent is read, since `dims` has room for two entries only.
  // Scalars are refused here; they are read by read_text() and read_integer().
  Handle file_space(H5Dget_space(dataset));
  const int rank = H5Sget_simple_extent_ndims(file_space.get());
  if (rank < 1 || rank > 2) parent.fail("is not of rank 1 or 2:", name);
  hsize_t dims[2] = {0, 0};
  H5Sget_simple_extent_dims(file_space.get(), dims, nullptr);
  // Of a 100 x 50 dataset, 10 rows from 90 pass and 11 do not. Fewer columns than stored are
  // allowed and select the leading ones; a dataset of rank 1 has to be asked for with cols 1.
  if (first + rows > dims[0] || (rank == 2 && cols > dims[1]) || (rank == 1 && cols != 1))
    parent.fail("has not the rows asked for:", name);
  const hsize_t start[2] = {first, 0};
  const hsize_t count[2] = {rows, cols};
  if (H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0)
    parent.fail("cannot select rows of", name);
  // The memory side is a packed block of rows x cols, so the caller's buffer has no gaps even when
  // only leading columns are selected. For rank 1 the second entry of `count` is ignored.
  Handle mem_space(H5Screate_simple(rank, count, nullptr));
  return {std::move(file_space), std::move(mem_space)};
}

}  // namespace

// Throws, so the code after a call to it can rely on the step having worked. An empty `name`
// blames the node itself, as attribute errors and open datasets do; otherwise the text ends in the
// child's path, such as "cannot open /entry/data".
void Node::fail(std::string_view what, std::string_view name) const {
  throw ResultsError(std::string(writing_ ? "Error writing file " : "Error reading file ") + file_ +
                     ": " + std::string(what) + " " + joined(path_, name));
}

// Makes the file anew: an existing file at `path` loses its contents (H5F_ACC_TRUNC). The creation
// and access properties have to be complete before H5Fcreate, which reads them once.
Node create_file(const std::filesystem::path& path) {
  h5::silence_errors();
  Handle fcpl(H5Pcreate(H5P_FILE_CREATE));
  // Links in creation order, so that h5py and silx list them as written.
  H5Pset_link_creation_order(fcpl.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
  H5Pset_obj_track_times(fcpl.get(), 0);  // the root group's too
  // The file format of HDF5 1.10 (read by h5py, silx and nexpy on 1.10 and
  // later): its chunk index keeps memory flat however long the series.
  Handle fapl(H5Pcreate(H5P_FILE_ACCESS));
  H5Pset_libver_bounds(fapl.get(), H5F_LIBVER_V110, H5F_LIBVER_V110);
  H5AC_cache_config_t cache;
  // libhdf5 reads the version from the struct to know its layout, so it has to be set before the
  // configuration is asked for.
  cache.version = H5AC__CURR_CACHE_CONFIG_VERSION;
  if (H5Pget_mdc_config(fapl.get(), &cache) >= 0) {
    cache.set_initial_size = true;
    cache.initial_size = kMetadataCacheBytes;
    cache.max_size = kMetadataCacheBytes;
    // libhdf5 rejects a configuration whose least size exceeds its initial or greatest size, so
    // the least is lowered along with them.
    cache.min_size = std::min(cache.min_size, kMetadataCacheBytes);
    H5Pset_mdc_config(fapl.get(), &cache);
  }
  Handle f(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, fcpl.get(), fapl.get()));
  if (f.get() < 0) throw ResultsError("Error writing file " + path.string() + ": it cannot be created");
  return Node(std::move(f), path.string(), "/", true);
}

// Opens read-only, checking from the cheapest cause to the dearest so that each gets its own
// message. `own_part` skips only the check of the string heaps; the other checks still apply.
Node open_file(const std::filesystem::path& path, bool own_part) {
  h5::silence_errors();
  std::error_code ec;
  // With `ec` given, a path that cannot be examined does not throw from the standard library but
  // counts as missing.
  if (!std::filesystem::exists(path, ec))
    throw ResultsError("Error reading file " + path.string() + ": no such file");
  // Zero means another format and a negative value a failed test; both are refused.
  if (H5Fis_hdf5(path.c_str()) <= 0)
    throw ResultsError("Error reading file " + path.string() + ": it is not an HDF5 file");
  // libhdf5 would loop forever on some damaged heaps of strings: the HDF5
  // reader's check refuses them first.
  if (!own_part && !chiextract::h5::sound_heaps_of_file(path.string()))
    throw ResultsError(chiextract::h5::damaged_heap(path.string()));
  Handle f(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
  if (f.get() < 0) throw ResultsError("Error reading file " + path.string() + ": it cannot be opened");
  return Node(std::move(f), path.string(), "/", false);
}

// Opens an existing file read-write and keeps its contents. Unlike open_file() it looks at neither
// existence nor string heaps first, so a missing file and a file of another format give the same
// message.
Node open_file_for_update(const std::filesystem::path& path) {
  h5::silence_errors();
  Handle f(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
  if (f.get() < 0) throw ResultsError("Error writing file " + path.string() + ": it cannot be opened to add to it");
  return Node(std::move(f), path.string(), "/", true);
}

// Makes one group and, unless `nx_class` is empty, its NX_class attribute. The name must be new in
// the parent, and the groups on the way to it must exist, as the default link properties create
// none.
Node create_group(const Node& parent, std::string_view name, std::string_view nx_class) {
  Handle gcpl(H5Pcreate(H5P_GROUP_CREATE));
  // The file's creation properties reach only the root group, so times and link order are set
  // again for each group made here.
  H5Pset_obj_track_times(gcpl.get(), 0);
  H5Pset_link_creation_order(gcpl.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
  Handle g(H5Gcreate2(parent.id(), std::string(name).c_str(), H5P_DEFAULT, gcpl.get(), H5P_DEFAULT));
  if (g.get() < 0) parent.fail("cannot create the group", name);
  Node node(std::move(g), parent.file(), joined(parent.path(), name), parent.writing());
  if (!nx_class.empty()) set_attribute(node, "NX_class", nx_class);
  return node;
}

// The Node inherits the parent's `writing`, so later errors below it still say whether the file
// was being read or written.
Node open_group(const Node& parent, std::string_view name) {
  Handle g(H5Gopen2(parent.id(), std::string(name).c_str(), H5P_DEFAULT));
  if (g.get() < 0) parent.fail("it holds no group", name);
  return Node(std::move(g), parent.file(), joined(parent.path(), name), parent.writing());
}

// Asks for the link only, without opening what it points to. A failed query, such as a path whose
// first group is missing, is negative and counts as no child.
bool has_child(const Node& parent, std::string_view name) {
  return H5Lexists(parent.id(), std::string(name).c_str(), H5P_DEFAULT) > 0;
}

// Removes the name, not necessarily the object: a dataset that link() also gave another name stays
// reachable by that one.
void remove_child(const Node& parent, std::string_view name) {
  if (H5Ldelete(parent.id(), std::string(name).c_str(), H5P_DEFAULT) < 0) parent.fail("cannot remove", name);
}

// Creates the attribute and never replaces one: a name already on the node makes the creation fail
// and throws.
void set_attribute(const Node& node, std::string_view name, std::string_view value) {
  const Handle type = text_type();
  const Handle space = scalar_space();
  Handle a(H5Acreate2(node.id(), std::string(name).c_str(), type.get(), space.get(), H5P_DEFAULT,
                      H5P_DEFAULT));
  // The copy ends in NUL as libhdf5 expects, and must live until the write, which follows the
  // pointer `p`. A text is stored up to its first NUL.
  const std::string text(value);
  const char* p = text.c_str();
  if (a.get() < 0 || H5Awrite(a.get(), type.get(), &p) < 0) node.fail("cannot write the attribute " + std::string(name) + " of", "");
}

// Stores the texts as a list of rank 1. The pointers gathered in `p` borrow from `values`, which
// must stay unchanged until the write is done.
void set_attribute(const Node& node, std::string_view name, std::span<const std::string> values) {
  const Handle type = text_type();
  const hsize_t n = values.size();
  Handle space(H5Screate_simple(1, &n, nullptr));
  Handle a(H5Acreate2(node.id(), std::string(name).c_str(), type.get(), space.get(), H5P_DEFAULT,
                      H5P_DEFAULT));
  std::vector<const char*> p;
  for (const std::string& v : values) p.push_back(v.c_str());
  if (a.get() < 0 || H5Awrite(a.get(), type.get(), p.data()) < 0)
    node.fail("cannot write the attribute " + std::string(name) + " of", "");
}

void set_attribute(const Node& node, std::string_view name, std::uint64_t value) {
  const Handle space = scalar_space();
  // Stored as little-endian whatever the host, and converted from the host's order by the write.
  Handle a(H5Acreate2(node.id(), std::string(name).c_str(), H5T_STD_U64LE, space.get(),
                      H5P_DEFAULT, H5P_DEFAULT));
  if (a.get() < 0 || H5Awrite(a.get(), H5T_NATIVE_UINT64, &value) < 0)
    node.fail("cannot write the attribute " + std::string(name) + " of", "");
}

// Throws both where the attribute is missing and where its value cannot be read as an integer, so
// a returned 0 is a stored 0.
std::uint64_t integer_attribute(const Node& node, std::string_view name) {
  Handle a(H5Aopen(node.id(), std::string(name).c_str(), H5P_DEFAULT));
  std::uint64_t value = 0;
  if (a.get() < 0 || H5Aread(a.get(), H5T_NATIVE_UINT64, &value) < 0)
    node.fail("has no attribute " + std::string(name) + " on", "");
  return value;
}

// Reads variable-length texts, as set_attribute() writes them. libhdf5 does not convert
// fixed-length strings to variable ones, so a fixed-length attribute throws.
std::string string_attribute(const Node& node, std::string_view name) {
  Handle a(H5Aopen(node.id(), std::string(name).c_str(), H5P_DEFAULT));
  if (a.get() < 0) node.fail("has no attribute " + std::string(name) + " on", "");
  const Handle type = text_type();
  char* p = nullptr;
  if (H5Aread(a.get(), type.get(), &p) < 0 || p == nullptr)
    node.fail("has no text attribute " + std::string(name) + " on", "");
  std::string value(p);
  // The string came from libhdf5's allocator, so it goes back through H5free_memory() and not
  // free(), once it has been copied.
  H5free_memory(p);
  return value;
}

// Attributes belong to an open object, so the dataset is opened as a short-lived Node. Its path
// includes the dataset's name, which an error then shows.
void set_dataset_attribute(const Node& parent, std::string_view dataset, std::string_view name,
                           std::span<const std::string> values) {
  Node d(dataset_handle(parent, dataset), parent.file(), joined(parent.path(), dataset), true);
  set_attribute(d, name, values);
}

void set_dataset_attribute(const Node& parent, std::string_view dataset, std::string_view name,
                           std::string_view value) {
  Node d(dataset_handle(parent, dataset), parent.file(), joined(parent.path(), dataset), true);
  set_attribute(d, name, value);
}

namespace {

// Fixed little-endian types, so that the stored bytes do not depend on the host. Chunks handed to
// write_filtered_chunk() must hold these types already.
hid_t file_type_of(Type type) {
  switch (type) {
    case Type::f32: return H5T_IEEE_F32LE;
    case Type::f64: return H5T_IEEE_F64LE;
    case Type::i32: return H5T_STD_I32LE;
    case Type::u32: return H5T_STD_U32LE;
    case Type::u8: return H5T_STD_U8LE;
    case Type::i64: return H5T_STD_I64LE;
  }
  return H5I_INVALID_HID;
}

// The creation properties of a dataset of `shape`: no times (so that the
// same contents give the same bytes), nothing stored for chunks never
// written (they read as the fill), and chunks compressed by the filters
// of filters.hpp (shuffle only for numbers).
Handle creation_properties(const Shape& shape, bool shuffle) {
  // Expects one or two dimensions. A `chunk_rows` of 0, or an empty dimension, leaves the dataset
  // contiguous and without filters.
  Handle dcpl(H5Pcreate(H5P_DATASET_CREATE));
  H5Pset_obj_track_times(dcpl.get(), 0);
  const int rank = static_cast<int>(shape.dims.size());
  // A chunk may not be empty even where the dataset is.
  if (shape.chunk_rows > 0 && shape.dims[0] > 0 && (rank == 1 || shape.dims[1] > 0)) {
    // libhdf5 refuses chunks larger than a dataset of fixed size: 1024 rows asked for on a 300 x
    // 50 dataset become a chunk of 300 x 50. A chunk always spans every column, so a row never
    // straddles two.
    hsize_t chunk[2] = {std::min(shape.chunk_rows, shape.dims[0]), rank == 2 ? shape.dims[1] : 1};
    H5Pset_chunk(dcpl.get(), rank, chunk);
    // Filters run in the order they are set: shuffling first groups the bytes of like weight,
    // which deflate then packs better. Ready-made chunks must be filtered in the same order.
    if (shuffle) H5Pset_shuffle(dcpl.get());
    H5Pset_deflate(dcpl.get(), kDeflateLevel);
  }
  H5Pset_fill_time(dcpl.get(), H5D_FILL_TIME_IFSET);
  return dcpl;
}

// Only creates the dataset; its handle is not passed on, so the writers open it again by name. A
// name already taken in the parent throws.
void create(const Node& parent, std::string_view name, hid_t file_type, const Shape& shape, hid_t dcpl) {
  Handle space(H5Screate_simple(static_cast<int>(shape.dims.size()), shape.dims.data(), nullptr));
  Handle d(H5Dcreate2(parent.id(), std::string(name).c_str(), file_type, space.get(), H5P_DEFAULT, dcpl,
                      H5P_DEFAULT));
  if (d.get() < 0) parent.fail("cannot create the dataset", name);
}

}  // namespace

// Rows never written read as NaN in the float types, so they cannot pass for a measured 0. The
// integer types keep libhdf5's default fill, 0.
void create_dataset(const Node& parent, std::string_view name, Type type, const Shape& shape) {
  const Handle dcpl = creation_properties(shape, true);
  if (type == Type::f32) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    H5Pset_fill_value(dcpl.get(), H5T_NATIVE_FLOAT, &nan);
  } else if (type == Type::f64) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    H5Pset_fill_value(dcpl.get(), H5T_NATIVE_DOUBLE, &nan);
  }
  create(parent, name, file_type_of(type), shape, dcpl.get());
}

// Fixed-length texts, with no shuffle. A length of 0, as when all texts are empty, becomes 1
// because libhdf5 has no strings of size 0.
void create_text_dataset(const Node& parent, std::string_view name, std::size_t length, const Shape& shape) {
  const Handle dcpl = creation_properties(shape, false);
  const Handle type = fixed_text_type(std::max<std::size_t>(1, length));
  create(parent, name, type.get(), shape, dcpl.get());
}

// Gives an existing object a second name by a hard link, so no data are copied and either name
// reaches the same object. Both names are taken relative to `parent`, and the existing one comes
// first in the libhdf5 call.
void link(const Node& parent, std::string_view name, std::string_view target) {
  if (H5Lcreate_hard(parent.id(), std::string(target).c_str(), parent.id(),
                     std::string(name).c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0)
    parent.fail("cannot link " + std::string(target) + " as", name);
}

// `data` holds rows * cols elements of `type`, row after row without gaps. The dataset must have
// been created with room for the rows, as it is not extended. With nothing to write it returns
// before opening, so the name is not checked then.
void write_rows(const Node& parent, std::string_view name, Type type, hsize_t first,
                hsize_t rows, hsize_t cols, const void* data) {
  if (rows == 0 || cols == 0) return;
  const Handle d = dataset_handle(parent, name);
  auto [file_space, mem_space] = row_spaces(parent, name, d.get(), first, rows, cols);
  if (H5Dwrite(d.get(), memory_type(type), mem_space.get(), file_space.get(), transfer_of(rows * cols).get(), data) < 0)
    parent.fail("cannot write rows of", name);
}

// The reverse of write_rows(), with the same layout of `data`. `type` is what the caller wants in
// memory; a different numeric type in the file is converted. Rows or columns beyond the dataset
// throw before the buffer is touched.
void read_rows(const Node& parent, std::string_view name, Type type, hsize_t first,
               hsize_t rows, hsize_t cols, void* data) {
  if (rows == 0 || cols == 0) return;
  const Handle d = dataset_handle(parent, name);
  auto [file_space, mem_space] = row_spaces(parent, name, d.get(), first, rows, cols);
  if (H5Dread(d.get(), memory_type(type), mem_space.get(), file_space.get(), transfer_of(rows * cols).get(), data) < 0)
    parent.fail("cannot read rows of", name);
}

// Keeps the dataset open as a Node, so that many chunks can be written without looking up the name
// each time.
Node open_dataset(const Node& parent, std::string_view name) {
  return Node(dataset_handle(parent, name), parent.file(), joined(parent.path(), name), parent.writing());
}

// Stores one chunk's bytes as they are, past type conversion and filters, so they must already be
// in the file's type and filtered as creation_properties() sets. `first` must start a chunk. With
// chunks of 100 rows on 250, those are 0, 100 and 200, and the last still holds 100 rows before
// filtering.
void write_filtered_chunk(const Node& dataset, hsize_t first, std::span<const unsigned char> bytes) {
  const hsize_t offset[2] = {first, 0};
  // The 0 is the filter mask: no filter was skipped, so readers undo them all.
  if (H5Dwrite_chunk(dataset.id(), H5P_DEFAULT, 0, offset, bytes.size(), bytes.data()) < 0)
    dataset.fail("cannot write a chunk of", "");
}

// Reads texts stored in either form. libhdf5 does not convert between variable and fixed-length
// strings, so the stored type decides the memory type and the way each row is taken out.
std::vector<std::string> read_text_rows(const Node& parent, std::string_view name,
                                        hsize_t first, hsize_t rows) {
  std::vector<std::string> out;
  if (rows == 0) return out;
  const Handle d = dataset_handle(parent, name);
  auto [file_space, mem_space] = row_spaces(parent, name, d.get(), first, rows, 1);
  const Handle stored(H5Dget_type(d.get()));
  if (H5Tget_class(stored.get()) != H5T_STRING) parent.fail("holds no text:", name);
  if (H5Tis_variable_str(stored.get()) > 0) {
    std::vector<char*> p(rows, nullptr);
    const Handle type = text_type();
    if (H5Dread(d.get(), type.get(), mem_space.get(), file_space.get(), transfer_of(rows).get(), p.data()) < 0)
      parent.fail("cannot read rows of", name);
    for (char* s : p) {
      // A row never written comes back as a null pointer and reads as an empty text.
      out.emplace_back(s ? s : "");
      H5free_memory(s);
    }
    return out;
  }
  const std::size_t length = H5Tget_size(stored.get());
  if (length == 0) parent.fail("holds no text:", name);
  // Dividing keeps the test free of overflow, and `rows` is not 0 here. For 1000 rows, texts of up
  // to 268435 bytes pass.
  if (length > kMostTextBytes / rows) parent.fail("holds texts too long to read:", name);
  const Handle type = fixed_text_type(length);
  std::string bytes(rows * length, '\0');
  if (H5Dread(d.get(), type.get(), mem_space.get(), file_space.get(), transfer_of(rows, length).get(), bytes.data()) < 0)
    parent.fail("cannot read rows of", name);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string_view row(bytes.data() + i * length, length);
    // A text that fills its length has no NUL, so find() gives npos and the least of the two is
    // the length. With length 4, "Fe" and two NULs gives 2 bytes, "FeCu" all 4.
    out.emplace_back(row.substr(0, std::min(length, row.find('\0'))));
  }
  return out;
}

// A scalar gives an empty vector. The rank is checked first because a failed query is negative and
// would become a huge size.
std::vector<hsize_t> dims_of(const Node& parent, std::string_view name) {
  const Handle d = dataset_handle(parent, name);
  const Handle space(H5Dget_space(d.get()));
  const int rank = H5Sget_simple_extent_ndims(space.get());
  if (rank < 0 || rank > 2) parent.fail("is not of rank 0, 1 or 2:", name);
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
  return dims;
}

// Creates a scalar of one variable-length text, in contrast to the fixed-length columns of
// create_text_dataset(). The name must be new in the parent; an existing text is not replaced.
void write_text(const Node& parent, std::string_view name, std::string_view value) {
  Handle dcpl(H5Pcreate(H5P_DATASET_CREATE));
  H5Pset_obj_track_times(dcpl.get(), 0);
  const Handle type = text_type();
  const Handle space = scalar_space();
  Handle d(H5Dcreate2(parent.id(), std::string(name).c_str(), type.get(), space.get(), H5P_DEFAULT,
                      dcpl.get(), H5P_DEFAULT));
  const std::string text(value);
  const char* p = text.c_str();
  if (d.get() < 0 || H5Dwrite(d.get(), type.get(), H5S_ALL, H5S_ALL, transfer_of(1).get(), &p) < 0)
    parent.fail("cannot write", name);
}

// Reads what write_text() wrote. A fixed-length text, or one never written (a null pointer),
// throws instead of giving an empty string.
std::string read_text(const Node& parent, std::string_view name) {
  const Handle d = dataset_handle(parent, name);
  const Handle type = text_type();
  char* p = nullptr;
  if (H5Dread(d.get(), type.get(), H5S_ALL, H5S_ALL, transfer_of(1).get(), &p) < 0 || p == nullptr)
    parent.fail("cannot read", name);
  std::string value(p);
  H5free_memory(p);
  return value;
}

void write_texts(const Node& parent, std::string_view name, std::span<const std::string> values) {
  Handle dcpl(H5Pcreate(H5P_DATASET_CREATE));
  H5Pset_obj_track_times(dcpl.get(), 0);
  const Handle type = text_type();
  const hsize_t n = values.size();
  Handle space(H5Screate_simple(1, &n, nullptr));
  Handle d(H5Dcreate2(parent.id(), std::string(name).c_str(), type.get(), space.get(), H5P_DEFAULT,
                      dcpl.get(), H5P_DEFAULT));
  std::vector<const char*> p;
  for (const std::string& v : values) p.push_back(v.c_str());
  // An empty list still leaves a dataset of length 0, so readers find the name; the write is
  // skipped, as there are no pointers to pass.
  if (d.get() < 0 || (n > 0 && H5Dwrite(d.get(), type.get(), H5S_ALL, H5S_ALL, transfer_of(n).get(), p.data()) < 0))
    parent.fail("cannot write", name);
}

void write_integer(const Node& parent, std::string_view name, std::int64_t value) {
  Handle dcpl(H5Pcreate(H5P_DATASET_CREATE));
  H5Pset_obj_track_times(dcpl.get(), 0);
  const Handle space = scalar_space();
  Handle d(H5Dcreate2(parent.id(), std::string(name).c_str(), H5T_STD_I64LE, space.get(), H5P_DEFAULT,
                      dcpl.get(), H5P_DEFAULT));
  // Where the host is little-endian the stored and memory types are the same and nothing is
  // converted, so the default transfer properties are enough.
  if (d.get() < 0 || H5Dwrite(d.get(), H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0)
    parent.fail("cannot write", name);
}

// Other integer types in the file are converted to 64 bits; a dataset that is missing or holds
// text throws.
std::int64_t read_integer(const Node& parent, std::string_view name) {
  const Handle d = dataset_handle(parent, name);
  std::int64_t value = 0;
  if (H5Dread(d.get(), H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0)
    parent.fail("cannot read", name);
  return value;
}

}  // namespace chiextract::results
