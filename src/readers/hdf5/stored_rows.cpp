#include "readers/hdf5/stored_rows.hpp"

#include <zlib.h>

#include <cstring>
#include <optional>

#include "hdf5/handles.hpp"

namespace chiextract::beamline::hdf5 {

namespace {

using h5::Handle;

constexpr int kRank = 2;
constexpr std::size_t kMostChunkBytes = std::size_t{256} << 20;  // larger chunks are left to libhdf5
constexpr std::size_t kStoredSlack = 4096;  // a deflated chunk may outgrow its values by a little

// The size of the dataset's values when they are floats or doubles as this
// machine holds them, else 0.
std::size_t native_value_size(hid_t set) {
  const Handle type(H5Dget_type(set));
  if (!type) return 0;
  if (H5Tequal(type.get(), H5T_NATIVE_FLOAT) > 0) return sizeof(float);
  if (H5Tequal(type.get(), H5T_NATIVE_DOUBLE) > 0) return sizeof(double);
  return 0;
}

// The filters of the pipeline when each is deflate, or shuffle of values of
// `value_size` bytes.
std::optional<std::vector<H5Z_filter_t>> plain_filters(hid_t plist, std::size_t value_size) {
  const int n = H5Pget_nfilters(plist);
  if (n < 0) return std::nullopt;
  std::vector<H5Z_filter_t> out;
  for (int i = 0; i < n; ++i) {
    unsigned flags = 0, values[1] = {0};
    std::size_t count = 1;
    const H5Z_filter_t f = H5Pget_filter2(plist, static_cast<unsigned>(i), &flags, &count, values, 0, nullptr, nullptr);
    if (f == H5Z_FILTER_SHUFFLE && count >= 1 && values[0] == value_size) out.push_back(f);
    else if (f == H5Z_FILTER_DEFLATE) out.push_back(f);
    else return std::nullopt;
  }
  return out;
}

// The chunks holding the rows, as stored; false when one is not stored
// (libhdf5 reads its fill values) or is larger than its values can be.
bool fetch_chunks(hid_t set, StoredRows& out) {
  const StoredShape& shape = out.shape;
  const std::size_t values_bytes = shape.chunk_rows * shape.chunk_width * shape.value_size;
  for (std::size_t c = out.first / shape.chunk_rows; c * shape.chunk_rows < out.first + out.rows; ++c) {
    const hsize_t offset[kRank] = {c * shape.chunk_rows, 0};
    hsize_t stored = 0;
    if (H5Dget_chunk_storage_size(set, offset, &stored) < 0 || stored == 0 || stored > values_bytes + kStoredSlack)
      return false;
    StoredRows::Chunk chunk;
    chunk.first_row = c * shape.chunk_rows;
    chunk.bytes.resize(stored);
    if (H5Dread_chunk(set, H5P_DEFAULT, offset, &chunk.filter_mask, chunk.bytes.data()) < 0) return false;
    out.chunks.push_back(std::move(chunk));
  }
  return true;
}

// Deflate undone: exactly `size` bytes, else none.
std::optional<std::vector<unsigned char>> inflated(const std::vector<unsigned char>& in, std::size_t size) {
  std::vector<unsigned char> out(size);
  uLongf made = size;
  uLong taken = in.size();
  if (uncompress2(out.data(), &made, in.data(), &taken) != Z_OK || made != size) return std::nullopt;
  return out;
}

// Shuffle undone: the k-th bytes of all the values, for each k in turn,
// put back value by value; bytes past the last whole value stay.
std::vector<unsigned char> unshuffled(const std::vector<unsigned char>& in, std::size_t value_size) {
  std::vector<unsigned char> out(in);
  const std::size_t values = in.size() / value_size;
  for (std::size_t k = 0; k < value_size; ++k)
    for (std::size_t i = 0; i < values; ++i) out[i * value_size + k] = in[k * values + i];
  return out;
}

// A chunk's values with its filters undone, last applied first; a shuffle
// applied first of all is left for value_at() to undo value by value, so
// that only the values read are put together (a block of a few rows reads
// a few of a chunk's).
struct ChunkValues {
  std::vector<unsigned char> bytes;
  bool shuffled = false;
};

std::optional<ChunkValues> chunk_values(const StoredShape& in, const StoredRows::Chunk& chunk) {
  const std::size_t size = in.chunk_rows * in.chunk_width * in.value_size;
  ChunkValues out{chunk.bytes, false};
  for (std::size_t i = in.filters.size(); i-- > 0;) {
    if (chunk.filter_mask & (1u << i)) continue;
    if (in.filters[i] == H5Z_FILTER_DEFLATE) {
      auto made = inflated(out.bytes, size);
      if (!made) return std::nullopt;
      out.bytes = std::move(*made);
    } else if (i == 0) {
      out.shuffled = true;
    } else {
      out.bytes = unshuffled(out.bytes, in.value_size);
    }
  }
  if (out.bytes.size() != size) return std::nullopt;
  return out;
}

// Value `at` of a chunk, widened to double.
double value_at(const ChunkValues& chunk, std::size_t at, std::size_t value_size) {
  unsigned char bytes[sizeof(double)];
  if (chunk.shuffled) {
    const std::size_t values = chunk.bytes.size() / value_size;
    for (std::size_t k = 0; k < value_size; ++k) bytes[k] = chunk.bytes[k * values + at];
  } else {
    std::memcpy(bytes, chunk.bytes.data() + at * value_size, value_size);
  }
  if (value_size == sizeof(float)) {
    float v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  double v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

}  // namespace

std::optional<StoredShape> stored_shape(hid_t set, std::size_t points) {
  StoredShape out;
  out.value_size = native_value_size(set);
  if (out.value_size == 0) return std::nullopt;
  const Handle plist(H5Dget_create_plist(set));
  if (!plist || H5Pget_layout(plist.get()) != H5D_CHUNKED) return std::nullopt;
  hsize_t chunk[kRank] = {0, 0};
  if (H5Pget_chunk(plist.get(), kRank, chunk) != kRank || chunk[0] == 0 || chunk[1] < points) return std::nullopt;
  if (chunk[0] > kMostChunkBytes / out.value_size / chunk[1]) return std::nullopt;
  out.chunk_rows = chunk[0];
  out.chunk_width = chunk[1];
  auto filters = plain_filters(plist.get(), out.value_size);
  if (!filters) return std::nullopt;
  out.filters = std::move(*filters);
  return out;
}

bool fetch_stored(hid_t set, const StoredShape& shape, std::size_t first, std::size_t rows, std::size_t points,
                  StoredRows& out) {
  out = StoredRows{};
  out.first = first;
  out.rows = rows;
  out.points = points;
  out.shape = shape;
  if (rows > 0 && fetch_chunks(set, out)) return true;
  out.chunks.clear();
  return false;
}

bool decode_rows(const StoredRows& in, std::vector<double>& out) {
  if (in.chunks.empty()) {
    out = in.values;
    return true;
  }
  out.assign(in.rows * in.points, 0.0);
  for (const StoredRows::Chunk& chunk : in.chunks) {
    const auto values = chunk_values(in.shape, chunk);
    if (!values) return false;
    const std::size_t from = std::max(in.first, chunk.first_row);
    const std::size_t to = std::min(in.first + in.rows, chunk.first_row + in.shape.chunk_rows);
    for (std::size_t row = from; row < to; ++row)
      for (std::size_t p = 0; p < in.points; ++p)
        out[(row - in.first) * in.points + p] =
            value_at(*values, (row - chunk.first_row) * in.shape.chunk_width + p, in.shape.value_size);
  }
  return true;
}

}  // namespace chiextract::beamline::hdf5
