#pragma once
// The bytes of compressed chunks as HDF5's filters store them, made and
// undone with zlib alone: shuffle (bytes regrouped by their place in the
// element) then deflate for numbers, deflate alone for texts. No state and
// no libhdf5 call, so that any thread may filter while another writes.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "results/element_type.hpp"

namespace chiextract::results {

// The deflate level of every chunk: the fastest, which has most of the
// gain of deflate on shuffled floats.
inline constexpr int kDeflateLevel = 1;

// `rows` x `cols` elements of `type` from `data`, then the dataset's fill
// (NaN for floats, 0 otherwise) up to `chunk_rows` rows: a whole chunk.
std::vector<unsigned char> padded_chunk(Type type, const void* data, std::size_t rows,
                                        std::size_t chunk_rows, std::size_t cols);

// `texts` as strings of `length` bytes each, NUL after each text's own
// bytes, then NUL up to `chunk_rows` strings: a whole chunk of a text
// dataset. Each text must fit `length`.
std::vector<unsigned char> padded_texts(std::span<const std::string> texts, std::size_t length,
                                        std::size_t chunk_rows);
// The texts of such a chunk of `rows` strings, each without the NUL that
// pads it (a text's own trailing NUL with them).
std::vector<std::string> texts_of(std::span<const unsigned char> chunk, std::size_t length, std::size_t rows);

// What the shuffle and deflate filters store for `raw`, elements of
// `element` bytes, and the raw bytes again from what they stored, when
// these inflate to exactly `raw_size` bytes (none otherwise: damaged).
std::vector<unsigned char> shuffle_deflate(std::span<const unsigned char> raw, std::size_t element);
std::optional<std::vector<unsigned char>> inflate_unshuffle(std::span<const unsigned char> stored,
                                                            std::size_t element, std::size_t raw_size);

// The deflate filter alone, and its inverse as above.
std::vector<unsigned char> deflate_bytes(std::span<const unsigned char> raw);
// Whether `stored` is one zlib stream that inflates to exactly raw_size
// bytes (inflated a piece at a time, nothing kept): a chunk copied as a
// part holds it is checked so, since libhdf5 trusts a chunk's size.
bool inflates_to(std::span<const unsigned char> stored, std::size_t raw_size);
std::optional<std::vector<unsigned char>> inflate_bytes(std::span<const unsigned char> stored,
                                                        std::size_t raw_size);

}  // namespace chiextract::results
