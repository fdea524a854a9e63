/*
 * Turns a part into one byte string of head, summary and body, and reads it back with checks at
 * each stage. Writing encodes the summary and the body in memory first, because the head in front
 * of them holds their sizes and checksums. Reading goes through open_part(), which settles the
 * head and then the summary, before sound_body() reads the body and body_of() decodes it. The body
 * can't be decoded without its summary, whose chunk_rows tells which of two layouts it has.
 * Nothing in the file names its fields, so each encoding function and its decoding twin must keep
 * the same order.
 */
#include "results/part_file.hpp"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <span>
#include <string_view>
#include <utility>

#include "results/filters.hpp"

namespace chiextract::results {

namespace {

namespace fs = std::filesystem;

// The head: the signature, the format's version, the sizes of the summary
// and the body, and their CRC-32s.
constexpr std::string_view kSignature("chiextract part\n", 16);
// head_of() refuses any other number. A change to the fields or their order needs a new one, as
// the checksums of an older file would still match and its bytes be read into the wrong fields.
constexpr std::uint64_t kFormat = 4;
// 16 bytes of signature and four 64-bit numbers, 48 in all: the format, the two sizes, and both
// CRCs packed in one number.
constexpr std::size_t kHeadBytes = kSignature.size() + 4 * 8;
// deflate's largest ratio of raw bytes to compressed ones (a run of one
// byte: 258 bytes a match of about two bits), a bound with some room.
constexpr std::uint64_t kDeflateMostRatio = 1032;

std::uint32_t crc_of(std::span<const unsigned char> bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// Little-endian numbers, texts and arrays, appended.
class Encoder {
 public:
  void u64(std::uint64_t v) {
    // The lowest byte goes first whatever the machine's order: 0x0102 is stored as 02 01 and six
    // zeros.
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  void raw(std::span<const unsigned char> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void text(std::string_view t) {
    u64(t.size());
    raw({reinterpret_cast<const unsigned char*>(t.data()), t.size()});
  }
  // The number in front counts elements, not bytes, and the elements follow as they lie in memory.
  template <class T>
  void values(std::span<const T> v) {
    u64(v.size());
    raw({reinterpret_cast<const unsigned char*>(v.data()), v.size() * sizeof(T)});
  }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// The same read back: every read past the end fails the decoder, which
// then reads zeros and empties.
class Decoder {
 public:
  explicit Decoder(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == bytes_.size(); }
  std::uint64_t u64() {
    const auto b = take(8);
    std::uint64_t v = 0;
    // Runs from the last byte, the highest, down to the first. After a failed take() the span is
    // empty and the result 0.
    for (std::size_t i = b.size(); i-- > 0;) v = v << 8 | b[i];
    return v;
  }
  std::span<const unsigned char> take(std::uint64_t n) {
    // at_ never passes the end, so the subtraction can't wrap, whereas at_ + n could for a huge
    // length read from a damaged file.
    if (!ok_ || n > bytes_.size() - at_) {
      ok_ = false;
      return {};
    }
    const auto b = bytes_.subspan(at_, n);
    at_ += n;
    return b;
  }
  std::string text() {
    const auto b = take(u64());
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }
  template <class T>
  std::vector<T> values() {
    const std::uint64_t n = u64();
    // A count too large for the whole input asks for one byte more than there is, which take()
    // refuses. Multiplied out it could wrap: 2^62 floats of 4 bytes come to 2^64, that is 0, and
    // would pass as an empty array.
    const auto b = take(n > bytes_.size() / sizeof(T) ? bytes_.size() + 1 : n * sizeof(T));
    std::vector<T> v(b.size() / sizeof(T));
    // Copied rather than cast, since the bytes may start at an offset not aligned for T.
    if (!b.empty()) std::memcpy(v.data(), b.data(), b.size());
    return v;
  }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The order of these calls is the format, and summary_of() reads in the same one. The names
// header_texts() pairs with the texts are not stored, so its order counts too.
std::vector<unsigned char> summary_bytes(const PartSummary& s) {
  Encoder e;
  for (const std::uint64_t v : {s.run, s.first, s.count, s.spectra, std::uint64_t{s.header.has_time}})
    e.u64(v);
  for (const auto& [name, text] : header_texts(s.header)) e.text(*text);
  e.text(s.header.xanes_grid);
  e.values<double>(s.header.xanes_energy);
  for (const std::uint64_t v : {s.width, s.chunk_rows, s.refused, std::uint64_t{s.k_shared}}) e.u64(v);
  e.values<float>(s.k);
  e.values<float>(s.k_grid);
  e.values<float>(s.r);
  for (const std::uint64_t n : s.longest) e.u64(n);
  e.values<float>(s.e0);
  e.u64(s.chunk_width);
  for (const std::uint64_t n : s.text_lengths) e.u64(n);
  return std::move(e.bytes());
}

// Reads every field before judging any: a read past the end gives zeros and empties, and ok()
// tells of it once at the end. The checks then hold the fields to each other, so that later code
// can index and size by them.
std::optional<PartSummary> summary_of(std::span<const unsigned char> bytes) {
  Decoder d(bytes);
  PartSummary s;
  s.run = d.u64();
  s.first = d.u64();
  s.count = d.u64();
  s.spectra = d.u64();
  s.header.has_time = d.u64() != 0;
  for (const auto& [name, text] : header_texts(s.header)) *text = d.text();
  s.header.xanes_grid = d.text();
  s.header.xanes_energy = d.values<double>();
  s.width = d.u64();
  s.chunk_rows = d.u64();
  s.refused = d.u64();
  s.k_shared = d.u64() != 0;
  s.k = d.values<float>();
  s.k_grid = d.values<float>();
  s.r = d.values<float>();
  for (std::uint64_t& n : s.longest) n = d.u64();
  s.e0 = d.values<float>();
  s.chunk_width = d.u64();
  for (std::uint64_t& n : s.text_lengths) n = d.u64();
  // What gather() relies on: a filtered chunk padded at least to its own
  // rows, a part of values to its rows exactly.
  for (std::size_t t = 0; t < kTextColumns; ++t)
    if (s.chunk_rows != 0 && s.text_lengths[t] < s.longest[t]) return std::nullopt;
  if (s.chunk_width < s.width || (s.chunk_rows == 0 && s.chunk_width != s.width)) return std::nullopt;
  // first is compared with spectra before the subtraction, which so can't wrap. With first 100,
  // count 50 and spectra 120, only 20 rows are left and the part is refused. at_end() refuses
  // bytes left over after the last field.
  if (!d.ok() || !d.at_end() || s.count == 0 || s.first > s.spectra || s.count > s.spectra - s.first ||
      (s.chunk_rows != 0 && s.chunk_rows < s.count) || s.chunk_rows > kChunkSpectra ||
      s.refused > s.count || s.k_grid.size() != s.width || s.k.size() > s.width ||
      s.r.size() != kFtPoints || s.e0.size() != s.count)
    return std::nullopt;
  return s;
}

// Either text_chunks or texts is empty, so one of the last two loops writes nothing, and no mark
// is stored to say which. The rows' texts carry no count of their own: the reader takes it from
// the summary, and at() throws if a column has fewer.
std::vector<unsigned char> body_bytes(const PartSummary& s, const PartBody& body) {
  Encoder e;
  for (const std::vector<unsigned char>& column : body.numeric) {
    e.u64(column.size());
    e.raw(column);
  }
  for (const std::vector<unsigned char>& chunk : body.text_chunks) {
    e.u64(chunk.size());
    e.raw(chunk);
  }
  for (const std::vector<std::string>& column : body.texts)
    for (std::size_t i = 0; i < s.count; ++i) e.text(column.at(i));
  return std::move(e.bytes());
}

std::optional<PartBody> body_of(const PartSummary& s, std::span<const unsigned char> bytes) {
  Decoder d(bytes);
  PartBody body;
  for (const NumericColumn& c : kNumeric) {
    const auto b = d.take(d.u64());
    // Values are exactly the rows' (filtered bytes are checked as they are inflated).
    const std::size_t row_bytes = columns_of(c.width, s.chunk_width, s.header.xanes_energy.size()) * type_size(c.type);
    // Divides instead of multiplying by count, so that no product can wrap. With 100 floats a row
    // and 10 rows, exactly 4000 bytes pass. A column of no width must be empty, and is kept away
    // from the division by zero.
    if (s.chunk_rows == 0 && (row_bytes == 0 ? !b.empty() : b.size() % row_bytes != 0 || b.size() / row_bytes != s.count))
      return std::nullopt;
    body.numeric.emplace_back(b.begin(), b.end());
  }
  if (s.chunk_rows != 0) {
    for (std::size_t t = 0; t < kTextColumns; ++t) {
      const auto b = d.take(d.u64());
      body.text_chunks.emplace_back(b.begin(), b.end());
    }
  } else {
    body.texts.assign(kTextColumns, {});
    // Stops at the first failed read, so that a short body doesn't add an empty text for each row
    // still to come.
    for (std::size_t t = 0; t < kTextColumns; ++t)
      for (std::size_t i = 0; i < s.count && d.ok(); ++i) {
        body.texts[t].push_back(d.text());
        if (body.texts[t].back().size() > s.longest[t]) return std::nullopt;
      }
  }
  if (!d.ok() || !d.at_end()) return std::nullopt;
  return body;
}

struct Head {
  std::uint64_t summary_size = 0, body_size = 0;
  std::uint32_t summary_crc = 0, body_crc = 0;
};

// The sizes must add up to the file's exactly, which finds a file cut short before its checksums
// are computed. Each is held to the file's size first, so that a huge one can't wrap the sum into
// a match.
std::optional<Head> head_of(std::span<const unsigned char> bytes, std::uint64_t file_size) {
  if (bytes.size() < kHeadBytes || std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) != 0)
    return std::nullopt;
  Decoder d(bytes.subspan(kSignature.size(), kHeadBytes - kSignature.size()));
  if (d.u64() != kFormat) return std::nullopt;
  Head h;
  h.summary_size = d.u64();
  h.body_size = d.u64();
  const std::uint64_t crcs = d.u64();
  // The summary's CRC is the low half and the body's the high half, as write_part_file() packs
  // them.
  h.summary_crc = static_cast<std::uint32_t>(crcs);
  h.body_crc = static_cast<std::uint32_t>(crcs >> 32);
  if (h.summary_size > file_size || h.body_size > file_size ||
      kHeadBytes + h.summary_size + h.body_size != file_size)
    return std::nullopt;
  return h;
}

// Bytes [at, at + n) of the open file, or none when it has not them.
std::optional<std::vector<unsigned char>> read_bytes(std::ifstream& in, std::uint64_t at, std::uint64_t n) {
  // The callers have held n to the file's size by now, so a damaged length can't ask for more
  // memory than the file takes.
  std::vector<unsigned char> b(n);
  in.seekg(static_cast<std::streamoff>(at));
  if (!in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n))) return std::nullopt;
  return b;
}

// The head and summary of the file, checked, with the open file.
struct Opened {
  std::ifstream in;
  Head head;
  PartSummary summary;
};

// Leaves the stream open in the result, for sound_body() to read on from. Each stage relies on the
// one before: the summary's size on the head, its decoding on its CRC.
std::optional<Opened> open_part(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  Opened o{std::ifstream(path, std::ios::binary), {}, {}};
  if (ec || !o.in) return std::nullopt;
  const auto head_bytes = read_bytes(o.in, 0, std::min<std::uint64_t>(kHeadBytes, size));
  const auto head = head_bytes ? head_of(*head_bytes, size) : std::nullopt;
  if (!head) return std::nullopt;
  o.head = *head;
  const auto summary = read_bytes(o.in, kHeadBytes, head->summary_size);
  if (!summary || crc_of(*summary) != head->summary_crc) return std::nullopt;
  auto s = summary_of(*summary);
  // Its body holds a length for each text of each row and every text as
  // it is, or a deflated chunk of chunk_rows texts of text_length bytes for
  // each column, which packs at most kDeflateMostRatio bytes into one (a
  // long log of a search compresses a hundredfold; a chunk of refused rows,
  // NaN and short messages, to a few hundred bytes).
  if (!s || (s->chunk_rows == 0 && s->count > head->body_size / (sizeof(std::uint64_t) * kTextColumns)))
    return std::nullopt;
  for (std::size_t t = 0; t < kTextColumns; ++t) {
    const std::uint64_t n = s->longest[t];
    // Bounds the lengths by themselves first, as they may be any 64-bit number and one is
    // multiplied by chunk_rows next.
    if (n > kDeflateMostRatio * head->body_size || s->text_lengths[t] > kDeflateMostRatio * head->body_size)
      return std::nullopt;
    // With a body of 1000 bytes and chunks of 100 rows, strings of 10330 bytes pass (1033000 /
    // 1032 gives 1000) and strings of 10331 don't (1001).
    const std::uint64_t raw = s->chunk_rows == 0 ? n : s->chunk_rows * s->text_lengths[t];
    if (raw / (s->chunk_rows == 0 ? 1 : kDeflateMostRatio) > head->body_size) return std::nullopt;
  }
  // Its widest filtered numeric chunk, inflated whole by the gather, is bound so too.
  if (s->chunk_rows != 0 &&
      (s->chunk_width > kDeflateMostRatio * head->body_size ||
       s->chunk_rows * s->chunk_width * sizeof(double) / kDeflateMostRatio > head->body_size))
    return std::nullopt;
  o.summary = std::move(*s);
  return o;
}

std::optional<std::vector<unsigned char>> sound_body(Opened& o) {
  auto body = read_bytes(o.in, kHeadBytes + o.head.summary_size, o.head.body_size);
  if (!body || crc_of(*body) != o.head.body_crc) return std::nullopt;
  return body;
}

}  // namespace

// The texts of a part of values were held to `longest` by body_of(). Those of a chunk can be only
// once inflated, so it is done here. The chunk has chunk_rows strings, of which the first `count`
// are the part's rows.
std::optional<std::vector<std::string>> column_texts(const PartSummary& s, const PartBody& body, std::size_t t) {
  if (s.chunk_rows == 0) return body.texts.at(t);
  const std::size_t length = s.text_lengths[t];
  const auto chunk = inflate_bytes(body.text_chunks.at(t), s.chunk_rows * length);
  if (!chunk) return std::nullopt;
  std::vector<std::string> texts = texts_of(*chunk, length, s.count);
  for (const std::string& text : texts)
    if (text.size() > s.longest[t]) return std::nullopt;
  return texts;
}

void write_part_file(const fs::path& path, const PartSummary& summary, const PartBody& body) {
  const std::vector<unsigned char> s = summary_bytes(summary);
  const std::vector<unsigned char> b = body_bytes(summary, body);
  Encoder head;
  head.raw({reinterpret_cast<const unsigned char*>(kSignature.data()), kSignature.size()});
  head.u64(kFormat);
  head.u64(s.size());
  head.u64(b.size());
  // The body's CRC is widened to 64 bits before the shift, which would be undefined on 32.
  head.u64(std::uint64_t{crc_of(b)} << 32 | crc_of(s));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::vector<unsigned char>* bytes : {&std::as_const(head.bytes()), &s, &b})
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  // Closed before the test, as closing writes out what is still buffered: a disk that fills up
  // only then shows in the stream's state.
  out.close();
  if (!out) throw ResultsError("Error writing file " + path.string() + ": it cannot be written");
}

// Without `whole` the body is not read, only its size checked against the file's and the summary's
// claims, so that damage within it goes unseen here.
std::optional<PartSummary> read_part_summary(const fs::path& path, bool whole) {
  auto o = open_part(path);
  if (!o) return std::nullopt;
  if (whole) {
    const auto bytes = sound_body(*o);
    if (!bytes || !body_of(o->summary, *bytes)) return std::nullopt;
  }
  return std::move(o->summary);
}

// Each stage is skipped once one before it has failed, so a single test of `body` covers them all.
std::pair<PartSummary, PartBody> read_part_file(const fs::path& path) {
  auto o = open_part(path);
  const auto bytes = o ? sound_body(*o) : std::nullopt;
  auto body = bytes ? body_of(o->summary, *bytes) : std::nullopt;
  if (!body)
    throw ResultsError("Error reading file " + path.string() +
                       ": a damaged part (remove it and run again with --resume)");
  return {std::move(o->summary), std::move(*body)};
}

}  // namespace chiextract::results
