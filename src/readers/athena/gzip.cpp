// Gzip through zlib's inflate and deflate (windowBits 16 + 15: the gzip
// wrapper with its CRC and length checked).
#include "readers/athena/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "readers/athena/value.hpp"

namespace chiextract::beamline::athena {

namespace {

constexpr int kGzipWindow = 16 + MAX_WBITS;
constexpr std::size_t kChunk = std::size_t{1} << 16;
// A longer input is handed to zlib in pieces of at most this size, so the casts to uInt cannot cut
// a length short.
constexpr uInt kMaxPiece = 1u << 30;  // zlib counts bytes in uInt

// Ends the zlib stream on every way out of gunzip, throws included. It acts only once ready is
// set, so a stream whose start failed is never ended.
struct Inflater {
  z_stream s{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&s);
  }
};

struct Deflater {
  z_stream s{};
  bool ready = false;
  ~Deflater() {
    if (ready) deflateEnd(&s);
  }
};

}  // namespace

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

std::string gunzip(std::string_view bytes) {
  Inflater z;
  if (inflateInit2(&z.s, kGzipWindow) != Z_OK) throw ProjectError("zlib cannot start inflating");
  z.ready = true;
  std::string out;
  std::size_t in = 0;
  // Here in counts the bytes handed to zlib, not those it has used. Those still waiting are in
  // avail_in.
  auto feed = [&] {
    const std::size_t piece = std::min<std::size_t>(bytes.size() - in, kMaxPiece);
    z.s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + in));
    z.s.avail_in = static_cast<uInt>(piece);
    in += piece;
  };
  feed();
  for (;;) {
    if (out.size() >= kMaxInflated)
      throw ProjectError("the gzip stream inflates past " + std::to_string(kMaxInflated >> 20) +
                         " MiB, more than any project holds; refused");
    const std::size_t before = out.size();
    // The last chunk shrinks to what is left under the limit, so out never grows past
    // kMaxInflated.
    const std::size_t room = std::min(kChunk, kMaxInflated - before);
    out.resize(before + room);
    z.s.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    z.s.avail_out = static_cast<uInt>(room);
    const int r = inflate(&z.s, Z_NO_FLUSH);
    out.resize(before + room - z.s.avail_out);
    // Refilled only when the piece is used up, since feed overwrites next_in and would drop unread
    // bytes.
    if (z.s.avail_in == 0 && in < bytes.size()) feed();
    if (r == Z_STREAM_END) {
      // Another member may follow; anything else after the stream is left.
      const std::size_t rest = z.s.avail_in + (bytes.size() - in);
      const std::size_t at = bytes.size() - rest;
      if (rest == 0 || !is_gzip(bytes.substr(at))) return out;
      if (inflateReset(&z.s) != Z_OK) throw ProjectError("zlib cannot restart inflating");
      continue;
    }
    // Z_BUF_ERROR alone means only that this call made no progress. It is an error here because no
    // input is left to give.
    if (r == Z_BUF_ERROR && z.s.avail_in == 0 && in >= bytes.size())
      throw ProjectError("the gzip stream ends early: the file is cut short");
    if (r != Z_OK && r != Z_BUF_ERROR)
      throw ProjectError(std::string("the gzip stream is damaged (") + (z.s.msg ? z.s.msg : "zlib error") + ")");
  }
}

std::string gzip(std::string_view bytes) {
  Deflater z;
  if (deflateInit2(&z.s, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindow, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw ProjectError("zlib cannot start deflating");
  z.ready = true;
  std::string out;
  std::size_t in = 0;
  for (;;) {
    const std::size_t piece = std::min<std::size_t>(bytes.size() - in, kMaxPiece);
    z.s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + in));
    z.s.avail_in = static_cast<uInt>(piece);
    in += piece;
    // Empty input gets Z_FINISH in the first round, and so still yields a complete gzip member.
    const int flush = in >= bytes.size() ? Z_FINISH : Z_NO_FLUSH;
    int r = Z_OK;
    // A full output chunk may mean zlib holds more, so it is called again before next_in moves to
    // another piece.
    do {
      const std::size_t before = out.size();
      out.resize(before + kChunk);
      z.s.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      z.s.avail_out = static_cast<uInt>(kChunk);
      r = deflate(&z.s, flush);
      out.resize(before + kChunk - z.s.avail_out);
    } while (z.s.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
    if (flush == Z_FINISH) return out;
  }
}

}  // namespace chiextract::beamline::athena
