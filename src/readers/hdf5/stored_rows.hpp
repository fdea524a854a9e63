#pragma once
// Rows of a stack fetched as the file stores them and decoded apart, so
// that libhdf5 (one call at a time in the whole process) only hands over
// bytes: a chunked dataset of float or double values whose chunks hold
// whole rows and whose filters are shuffle and deflate only is read chunk
// by chunk with H5Dread_chunk, and the filters are undone and the values
// widened to double here, on the caller's thread, giving exactly the values
// libhdf5's own read gives (the widening is exact). Any other dataset is
// read by libhdf5 as doubles, as before (into `values`, by the caller).
#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace chiextract::beamline::hdf5 {

// How a dataset's chunks are stored, when its rows can be fetched so.
struct StoredShape {
  std::size_t chunk_rows = 0, chunk_width = 0, value_size = 0;
  std::vector<H5Z_filter_t> filters;  // in the order they were applied
};

struct StoredRows {
  struct Chunk {
    std::size_t first_row = 0;        // of the dataset, the chunk's first
    std::uint32_t filter_mask = 0;    // bit i set: filter i was not applied
    std::vector<unsigned char> bytes; // as stored
  };
  std::size_t first = 0, rows = 0, points = 0;  // the rows wanted
  // Read by libhdf5 (`chunks` empty): the rows' values.
  std::vector<double> values;
  // Fetched as stored: the chunks holding the rows, and how they are stored.
  std::vector<Chunk> chunks;
  StoredShape shape;
};

// How the rank-2 dataset `set` of `points` per row is stored, when its rows
// can be fetched as stored: float or double values, chunks of whole rows
// (of at most 256 MB), shuffle and deflate only.
std::optional<StoredShape> stored_shape(hid_t set, std::size_t points);

// Rows [first, first + rows) of `set`, stored as `shape` says, fetched as
// stored (libhdf5 calls only); false, `out` holding no chunk, when a chunk
// is not stored (its fill values are libhdf5's) or cannot be handed over.
bool fetch_stored(hid_t set, const StoredShape& shape, std::size_t first, std::size_t rows, std::size_t points,
                  StoredRows& out);

// Their values, rows x points (no libhdf5); false when a chunk does not
// decode (a damaged file).
bool decode_rows(const StoredRows& in, std::vector<double>& out);

}  // namespace chiextract::beamline::hdf5
