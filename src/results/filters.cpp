/*
 * Turns rows of numbers or texts into the stored bytes of a chunk and back. On the way out, values
 * are first padded to a whole chunk, then numbers are shuffled and deflated while texts are only
 * deflated. On the way back, the caller must supply the raw size, and data that does not inflate
 * to exactly that size is reported by an empty optional or false, not by an exception. The
 * functions share no state, so calls may run in parallel.
 */
#include "results/filters.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "results/results_error.hpp"

namespace chiextract::results {

namespace {

// memcpy is used because `out` is a plain byte position with no promise of alignment for T.
template <class T>
void fill_with(unsigned char* out, std::size_t count, T value) {
  for (std::size_t i = 0; i < count; ++i) std::memcpy(out + i * sizeof value, &value, sizeof value);
}

}  // namespace

std::vector<unsigned char> padded_chunk(Type type, const void* data, std::size_t rows,
                                        std::size_t chunk_rows, std::size_t cols) {
  // `rows` must not exceed `chunk_rows`, or the unsigned difference below wraps round.
  const std::size_t element = type_size(type);
  std::vector<unsigned char> raw(chunk_rows * cols * element, 0);
  // gather's numeric_chunk passes a null pointer with 0 rows to get a chunk of pure fill, and
  // memcpy must not be given null even for no bytes.
  if (rows * cols > 0) std::memcpy(raw.data(), data, rows * cols * element);
  unsigned char* pad = raw.data() + rows * cols * element;
  // For 3 rows of 2 floats in a chunk of 5 rows, data fills 24 of 40 bytes and 4 NaNs follow.
  // Integer types keep the zeros set above.
  const std::size_t padded = (chunk_rows - rows) * cols;
  if (type == Type::f32) fill_with(pad, padded, std::numeric_limits<float>::quiet_NaN());
  if (type == Type::f64) fill_with(pad, padded, std::numeric_limits<double>::quiet_NaN());
  return raw;
}

std::vector<unsigned char> padded_texts(std::span<const std::string> texts, std::size_t length,
                                        std::size_t chunk_rows) {
  std::vector<unsigned char> raw(chunk_rows * length, 0);
  // There may be at most `chunk_rows` texts. One of exactly `length` bytes fills its slot and has
  // no NUL after it.
  for (std::size_t i = 0; i < texts.size(); ++i) std::memcpy(raw.data() + i * length, texts[i].data(), texts[i].size());
  return raw;
}

std::vector<std::string> texts_of(std::span<const unsigned char> chunk, std::size_t length, std::size_t rows) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < rows; ++i) {
    const char* row = reinterpret_cast<const char*>(chunk.data() + i * length);
    // Only the NULs at the end are cut: "ab" in a slot of 5 gives n = 2, a NUL inside a text
    // stays, and a slot of NULs gives an empty text.
    std::size_t n = length;
    while (n > 0 && row[n - 1] == '\0') --n;
    out.emplace_back(row, n);
  }
  return out;
}

std::vector<unsigned char> deflate_bytes(std::span<const unsigned char> raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  // Compressed into room that is not cleared first, then copied at its own
  // length: the bound for a chunk of padded texts is a megabyte, whose
  // clearing cost a sixth of the compression.
  const auto room = std::make_unique_for_overwrite<unsigned char[]>(size);
  // `size` goes in as the room available and comes out as the length used.
  if (compress2(room.get(), &size, raw.data(), static_cast<uLong>(raw.size()), kDeflateLevel) != Z_OK)
    throw ResultsError("Error compressing a chunk of " + std::to_string(raw.size()) + " bytes");
  return std::vector<unsigned char>(room.get(), room.get() + size);
}

std::optional<std::vector<unsigned char>> inflate_bytes(std::span<const unsigned char> stored,
                                                        std::size_t raw_size) {
  std::vector<unsigned char> out(raw_size);
  uLongf size = static_cast<uLongf>(raw_size);
  uLong consumed = static_cast<uLong>(stored.size());
  // zlib wants a buffer even for nothing.
  unsigned char none = 0;
  // Z_OK alone is not enough: a stream that inflates to fewer bytes shows in `size`, and bytes
  // left after its end show in `consumed`.
  if (uncompress2(raw_size > 0 ? out.data() : &none, &size, stored.data(), &consumed) != Z_OK ||
      size != raw_size || consumed != stored.size())
    return std::nullopt;
  return out;
}

bool inflates_to(std::span<const unsigned char> stored, std::size_t raw_size) {
  // zlib counts its input in a uInt, so a longer span would be cut short by the cast below.
  if (stored.size() > std::numeric_limits<uInt>::max()) return false;
  constexpr std::size_t kPiece = 1 << 16;
  std::array<unsigned char, kPiece> piece;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<unsigned char*>(stored.data());
  z.avail_in = static_cast<uInt>(stored.size());
  std::size_t out = 0;
  // The loop goes on at out == raw_size because the end of the stream may not have been seen yet.
  // Once past raw_size it stops, so an oversized stream costs at most one piece more.
  int status = Z_OK;
  // A fresh piece each turn: Z_BUF_ERROR then means the input ended early.
  while (status == Z_OK && out <= raw_size) {
    z.next_out = piece.data();
    z.avail_out = kPiece;
    status = inflate(&z, Z_NO_FLUSH);
    out += kPiece - z.avail_out;
  }
  const bool whole = status == Z_STREAM_END && z.avail_in == 0 && out == raw_size;
  inflateEnd(&z);
  return whole;
}

std::vector<unsigned char> shuffle_deflate(std::span<const unsigned char> raw, std::size_t element) {
  // `element` must not be 0. With 2 elements of 4 bytes, n = 2 and byte 1 of element 0 moves from
  // index 1 to 1 * 2 + 0 = 2.
  const std::size_t n = raw.size() / element;
  std::vector<unsigned char> shuffled(raw.size());
  for (std::size_t b = 0; b < element; ++b)
    for (std::size_t i = 0; i < n; ++i) shuffled[b * n + i] = raw[i * element + b];
  // The shuffle filter leaves a tail shorter than one element where it is.
  std::copy(raw.begin() + static_cast<std::ptrdiff_t>(n * element), raw.end(),
            shuffled.begin() + static_cast<std::ptrdiff_t>(n * element));
  return deflate_bytes(shuffled);
}

std::optional<std::vector<unsigned char>> inflate_unshuffle(std::span<const unsigned char> stored,
                                                            std::size_t element, std::size_t raw_size) {
  const auto shuffled = inflate_bytes(stored, raw_size);
  if (!shuffled) return std::nullopt;
  const std::size_t n = raw_size / element;
  std::vector<unsigned char> raw(raw_size);
  // The same index pair as in shuffle_deflate with the sides swapped, so the two must change
  // together.
  for (std::size_t b = 0; b < element; ++b)
    for (std::size_t i = 0; i < n; ++i) raw[i * element + b] = (*shuffled)[b * n + i];
  std::copy(shuffled->begin() + static_cast<std::ptrdiff_t>(n * element), shuffled->end(),
            raw.begin() + static_cast<std::ptrdiff_t>(n * element));
  return raw;
}

}  // namespace chiextract::results
