#include "results/h5.hpp"

#include "beamline/formats/hdf5/handles.hpp"

#include <zlib.h>

#include <cstring>
#include <limits>

namespace chiextract::results {

namespace {

constexpr unsigned kDeflateLevel = 1;  // the fastest: most of the gain of deflate on shuffled floats

// libhdf5 prints its error stack on standard error by default, for each
// thread on its own; our messages say what failed instead.
void silence_library() {
  thread_local bool silenced = false;
  if (!silenced) H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  silenced = true;
}

std::string joined(std::string_view path, std::string_view name) {
  if (name.empty()) return std::string(path);
  if (path.empty() || path == "/") return "/" + std::string(name);
  return std::string(path) + "/" + std::string(name);
}

hid_t memory_type(Type t) {
  switch (t) {
    case Type::f32: return H5T_NATIVE_FLOAT;
    case Type::f64: return H5T_NATIVE_DOUBLE;
    case Type::i32: return H5T_NATIVE_INT32;
    case Type::u32: return H5T_NATIVE_UINT32;
    case Type::u8: return H5T_NATIVE_UINT8;
    case Type::i64: return H5T_NATIVE_INT64;
    case Type::text: break;
  }
  return H5I_INVALID_HID;
}

// Variable-length UTF-8 strings.
Handle text_type() {
  Handle t(H5Tcopy(H5T_C_S1));
  H5Tset_size(t.get(), H5T_VARIABLE);
  H5Tset_cset(t.get(), H5T_CSET_UTF8);
  return t;
}

Handle scalar_space() { return Handle(H5Screate(H5S_SCALAR)); }

Handle open_dataset(const Node& parent, std::string_view name) {
  Handle d(H5Dopen2(parent.id(), std::string(name).c_str(), H5P_DEFAULT));
  if (d.get() < 0) parent.fail("cannot open", name);
  return d;
}

// The file's dataspace of `dataset` with rows [first, first + rows) and
// columns [0, cols) selected, and the matching memory dataspace.
std::pair<Handle, Handle> row_spaces(const Node& parent, std::string_view name, hid_t dataset,
                                     hsize_t first, hsize_t rows, hsize_t cols) {
  Handle file_space(H5Dget_space(dataset));
  const int rank = H5Sget_simple_extent_ndims(file_space.get());
  if (rank < 1 || rank > 2) parent.fail("is not of rank 1 or 2:", name);
  hsize_t dims[2] = {0, 0};
  H5Sget_simple_extent_dims(file_space.get(), dims, nullptr);
  if (first + rows > dims[0] || (rank == 2 && cols > dims[1]) || (rank == 1 && cols != 1))
    parent.fail("has not the rows asked for:", name);
  const hsize_t start[2] = {first, 0};
  const hsize_t count[2] = {rows, cols};
  if (H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0)
    parent.fail("cannot select rows of", name);
  Handle mem_space(H5Screate_simple(rank, count, nullptr));
  return {std::move(file_space), std::move(mem_space)};
}

}  // namespace

Handle& Handle::operator=(Handle&& o) noexcept {
  if (this != &o) {
    if (id_ >= 0) H5Idec_ref(id_);
    id_ = o.id_;
    o.id_ = H5I_INVALID_HID;
  }
  return *this;
}

Handle::~Handle() {
  if (id_ >= 0) H5Idec_ref(id_);
}

void Node::fail(std::string_view what, std::string_view name) const {
  throw ResultsError(std::string(writing_ ? "Error writing file " : "Error reading file ") + file_ +
                     ": " + std::string(what) + " " + joined(path_, name));
}

Node create_file(const std::filesystem::path& path) {
  silence_library();
  Handle fcpl(H5Pcreate(H5P_FILE_CREATE));
  // Links in creation order, so that h5py and silx list them as written.
  H5Pset_link_creation_order(fcpl.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
  Handle f(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, fcpl.get(), H5P_DEFAULT));
  if (f.get() < 0) throw ResultsError("Error writing file " + path.string() + ": it cannot be created");
  return Node(std::move(f), path.string(), "/", true);
}

Node open_file(const std::filesystem::path& path, bool own_part) {
  silence_library();
  if (H5Fis_hdf5(path.c_str()) <= 0)
    throw ResultsError("Error reading file " + path.string() + ": it is not an HDF5 file");
  // libhdf5 would loop forever on some damaged heaps of strings: the HDF5
  // reader's check refuses them first.
  if (!own_part && !chiextract::beamline::hdf5::sound_heaps_of_file(path.string()))
    throw ResultsError(chiextract::beamline::hdf5::damaged_heap(path.string()));
  Handle f(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
  if (f.get() < 0) throw ResultsError("Error reading file " + path.string() + ": it cannot be opened");
  return Node(std::move(f), path.string(), "/", false);
}

Node create_group(const Node& parent, std::string_view name, std::string_view nx_class) {
  Handle gcpl(H5Pcreate(H5P_GROUP_CREATE));
  H5Pset_obj_track_times(gcpl.get(), 0);
  H5Pset_link_creation_order(gcpl.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
  Handle g(H5Gcreate2(parent.id(), std::string(name).c_str(), H5P_DEFAULT, gcpl.get(), H5P_DEFAULT));
  if (g.get() < 0) parent.fail("cannot create the group", name);
  Node node(std::move(g), parent.file(), joined(parent.path(), name), parent.writing());
  if (!nx_class.empty()) set_attribute(node, "NX_class", nx_class);
  return node;
}

Node open_group(const Node& parent, std::string_view name) {
  Handle g(H5Gopen2(parent.id(), std::string(name).c_str(), H5P_DEFAULT));
  if (g.get() < 0) parent.fail("it holds no group", name);
  return Node(std::move(g), parent.file(), joined(parent.path(), name), parent.writing());
}

bool has_child(const Node& parent, std::string_view name) {
  return H5Lexists(parent.id(), std::string(name).c_str(), H5P_DEFAULT) > 0;
}

void set_attribute(const Node& node, std::string_view name, std::string_view value) {
  const Handle type = text_type();
  const Handle space = scalar_space();
  Handle a(H5Acreate2(node.id(), std::string(name).c_str(), type.get(), space.get(), H5P_DEFAULT,
                      H5P_DEFAULT));
  const std::string text(value);
  const char* p = text.c_str();
  if (a.get() < 0 || H5Awrite(a.get(), type.get(), &p) < 0) node.fail("cannot write the attribute " + std::string(name) + " of", "");
}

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
  Handle a(H5Acreate2(node.id(), std::string(name).c_str(), H5T_STD_U64LE, space.get(),
                      H5P_DEFAULT, H5P_DEFAULT));
  if (a.get() < 0 || H5Awrite(a.get(), H5T_NATIVE_UINT64, &value) < 0)
    node.fail("cannot write the attribute " + std::string(name) + " of", "");
}

std::uint64_t integer_attribute(const Node& node, std::string_view name) {
  Handle a(H5Aopen(node.id(), std::string(name).c_str(), H5P_DEFAULT));
  std::uint64_t value = 0;
  if (a.get() < 0 || H5Aread(a.get(), H5T_NATIVE_UINT64, &value) < 0)
    node.fail("has no attribute " + std::string(name) + " on", "");
  return value;
}

std::string string_attribute(const Node& node, std::string_view name) {
  Handle a(H5Aopen(node.id(), std::string(name).c_str(), H5P_DEFAULT));
  if (a.get() < 0) node.fail("has no attribute " + std::string(name) + " on", "");
  const Handle type = text_type();
  char* p = nullptr;
  if (H5Aread(a.get(), type.get(), &p) < 0 || p == nullptr)
    node.fail("has no text attribute " + std::string(name) + " on", "");
  std::string value(p);
  H5free_memory(p);
  return value;
}

void set_dataset_attribute(const Node& parent, std::string_view dataset, std::string_view name,
                           std::span<const std::string> values) {
  Node d(open_dataset(parent, dataset), parent.file(), joined(parent.path(), dataset), true);
  set_attribute(d, name, values);
}

void set_dataset_attribute(const Node& parent, std::string_view dataset, std::string_view name,
                           std::string_view value) {
  Node d(open_dataset(parent, dataset), parent.file(), joined(parent.path(), dataset), true);
  set_attribute(d, name, value);
}

void create_dataset(const Node& parent, std::string_view name, Type type, const Shape& shape) {
  Handle dcpl(H5Pcreate(H5P_DATASET_CREATE));
  H5Pset_obj_track_times(dcpl.get(), 0);
  const int rank = static_cast<int>(shape.dims.size());
  // A chunk may not be empty even where the dataset is.
  if (shape.chunk_rows > 0 && shape.dims[0] > 0 && (rank == 1 || shape.dims[1] > 0)) {
    hsize_t chunk[2] = {std::min(shape.chunk_rows, shape.dims[0]), rank == 2 ? shape.dims[1] : 1};
    H5Pset_chunk(dcpl.get(), rank, chunk);
    H5Pset_shuffle(dcpl.get());
    H5Pset_deflate(dcpl.get(), kDeflateLevel);
  }
  // Nothing is stored for chunks never written; their values read as the fill.
  H5Pset_fill_time(dcpl.get(), H5D_FILL_TIME_IFSET);
  if (type == Type::f32) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    H5Pset_fill_value(dcpl.get(), H5T_NATIVE_FLOAT, &nan);
  } else if (type == Type::f64) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    H5Pset_fill_value(dcpl.get(), H5T_NATIVE_DOUBLE, &nan);
  }
  Handle space(H5Screate_simple(rank, shape.dims.data(), nullptr));
  Handle text;
  hid_t file_type = H5I_INVALID_HID;
  switch (type) {
    case Type::f32: file_type = H5T_IEEE_F32LE; break;
    case Type::f64: file_type = H5T_IEEE_F64LE; break;
    case Type::i32: file_type = H5T_STD_I32LE; break;
    case Type::u32: file_type = H5T_STD_U32LE; break;
    case Type::u8: file_type = H5T_STD_U8LE; break;
    case Type::i64: file_type = H5T_STD_I64LE; break;
    case Type::text:
      text = text_type();
      file_type = text.get();
      break;
  }
  Handle d(H5Dcreate2(parent.id(), std::string(name).c_str(), file_type, space.get(), H5P_DEFAULT,
                      dcpl.get(), H5P_DEFAULT));
  if (d.get() < 0) parent.fail("cannot create the dataset", name);
}

void link(const Node& parent, std::string_view name, std::string_view target) {
  if (H5Lcreate_hard(parent.id(), std::string(target).c_str(), parent.id(),
                     std::string(name).c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0)
    parent.fail("cannot link " + std::string(target) + " as", name);
}

void write_rows(const Node& parent, std::string_view name, Type type, hsize_t first,
                hsize_t rows, hsize_t cols, const void* data) {
  if (rows == 0 || cols == 0) return;
  const Handle d = open_dataset(parent, name);
  auto [file_space, mem_space] = row_spaces(parent, name, d.get(), first, rows, cols);
  if (H5Dwrite(d.get(), memory_type(type), mem_space.get(), file_space.get(), H5P_DEFAULT, data) < 0)
    parent.fail("cannot write rows of", name);
}

void read_rows(const Node& parent, std::string_view name, Type type, hsize_t first,
               hsize_t rows, hsize_t cols, void* data) {
  if (rows == 0 || cols == 0) return;
  const Handle d = open_dataset(parent, name);
  auto [file_space, mem_space] = row_spaces(parent, name, d.get(), first, rows, cols);
  if (H5Dread(d.get(), memory_type(type), mem_space.get(), file_space.get(), H5P_DEFAULT, data) < 0)
    parent.fail("cannot read rows of", name);
}

std::size_t type_size(Type type) {
  switch (type) {
    case Type::f32: case Type::i32: case Type::u32: return 4;
    case Type::f64: case Type::i64: return 8;
    case Type::u8: return 1;
    case Type::text: break;
  }
  return 0;
}

std::vector<unsigned char> shuffle_deflate(std::span<const unsigned char> raw, std::size_t element) {
  const std::size_t n = raw.size() / element;
  std::vector<unsigned char> shuffled(raw.size());
  for (std::size_t b = 0; b < element; ++b)
    for (std::size_t i = 0; i < n; ++i) shuffled[b * n + i] = raw[i * element + b];
  // The shuffle filter leaves a tail shorter than one element where it is.
  std::copy(raw.begin() + static_cast<std::ptrdiff_t>(n * element), raw.end(),
            shuffled.begin() + static_cast<std::ptrdiff_t>(n * element));
  uLongf size = compressBound(static_cast<uLong>(shuffled.size()));
  std::vector<unsigned char> out(size);
  if (compress2(out.data(), &size, shuffled.data(), static_cast<uLong>(shuffled.size()),
                static_cast<int>(kDeflateLevel)) != Z_OK)
    throw ResultsError("Error compressing a chunk of " + std::to_string(raw.size()) + " bytes");
  out.resize(size);
  return out;
}

std::vector<unsigned char> filtered_chunk(Type type, const void* data, hsize_t rows, hsize_t chunk_rows,
                                          hsize_t cols) {
  const std::size_t element = type_size(type);
  std::vector<unsigned char> raw(chunk_rows * cols * element, 0);
  std::memcpy(raw.data(), data, rows * cols * element);
  if (type == Type::f32) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t i = rows * cols; i < chunk_rows * cols; ++i) std::memcpy(&raw[i * 4], &nan, 4);
  } else if (type == Type::f64) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = rows * cols; i < chunk_rows * cols; ++i) std::memcpy(&raw[i * 8], &nan, 8);
  }
  return shuffle_deflate(raw, element);
}

void write_filtered_chunk(const Node& parent, std::string_view name, hsize_t first,
                          std::span<const unsigned char> bytes) {
  const Handle d = open_dataset(parent, name);
  const hsize_t offset[2] = {first, 0};
  if (H5Dwrite_chunk(d.get(), H5P_DEFAULT, 0, offset, bytes.size(), bytes.data()) < 0)
    parent.fail("cannot write a chunk of", name);
}

void write_text_rows(const Node& parent, std::string_view name, hsize_t first,
                     std::span<const std::string> rows) {
  if (rows.empty()) return;
  const Handle d = open_dataset(parent, name);
  auto [file_space, mem_space] = row_spaces(parent, name, d.get(), first, rows.size(), 1);
  std::vector<const char*> p;
  for (const std::string& r : rows) p.push_back(r.c_str());
  const Handle type = text_type();
  if (H5Dwrite(d.get(), type.get(), mem_space.get(), file_space.get(), H5P_DEFAULT, p.data()) < 0)
    parent.fail("cannot write rows of", name);
}

std::vector<std::string> read_text_rows(const Node& parent, std::string_view name,
                                        hsize_t first, hsize_t rows) {
  std::vector<std::string> out;
  if (rows == 0) return out;
  const Handle d = open_dataset(parent, name);
  auto [file_space, mem_space] = row_spaces(parent, name, d.get(), first, rows, 1);
  std::vector<char*> p(rows, nullptr);
  const Handle type = text_type();
  if (H5Dread(d.get(), type.get(), mem_space.get(), file_space.get(), H5P_DEFAULT, p.data()) < 0)
    parent.fail("cannot read rows of", name);
  for (char* s : p) {
    out.emplace_back(s ? s : "");
    H5free_memory(s);
  }
  return out;
}

std::vector<hsize_t> dims_of(const Node& parent, std::string_view name) {
  const Handle d = open_dataset(parent, name);
  const Handle space(H5Dget_space(d.get()));
  const int rank = H5Sget_simple_extent_ndims(space.get());
  if (rank < 0 || rank > 2) parent.fail("is not of rank 0, 1 or 2:", name);
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
  return dims;
}

void write_text(const Node& parent, std::string_view name, std::string_view value) {
  Handle dcpl(H5Pcreate(H5P_DATASET_CREATE));
  H5Pset_obj_track_times(dcpl.get(), 0);
  const Handle type = text_type();
  const Handle space = scalar_space();
  Handle d(H5Dcreate2(parent.id(), std::string(name).c_str(), type.get(), space.get(), H5P_DEFAULT,
                      dcpl.get(), H5P_DEFAULT));
  const std::string text(value);
  const char* p = text.c_str();
  if (d.get() < 0 || H5Dwrite(d.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, &p) < 0)
    parent.fail("cannot write", name);
}

std::string read_text(const Node& parent, std::string_view name) {
  const Handle d = open_dataset(parent, name);
  const Handle type = text_type();
  char* p = nullptr;
  if (H5Dread(d.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, &p) < 0 || p == nullptr)
    parent.fail("cannot read", name);
  std::string value(p);
  H5free_memory(p);
  return value;
}

}  // namespace chiextract::results
