/*
 * Computes SHA-256 digests of byte strings and files as hexadecimal text. Both entry points start
 * from kInitial, send the whole 64-byte blocks through compress, and hand the remainder to finish,
 * which pads it and spells out the state. The blocks go either to the SHA instructions or to the
 * portable rounds, depending on what the processor reports. The eight-word state is updated in
 * place, so blocks must arrive in message order.
 */
#include "io/sha256.hpp"

#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

#include "io/sha256_blocks.hpp"

namespace chiextract::beamline {

namespace {

// The order matters to both implementations: the portable one indexes by round, the other loads
// four neighbours at a time from index 4 * i.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie in 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress_portable(std::array<std::uint32_t, 8>& h, const unsigned char* block) {
  std::uint32_t w[64];
  // Message words are big-endian; assembling them from bytes makes this independent of the host's
  // byte order. The bytes 61 62 63 80 give 0x61626380.
  for (int i = 0; i < 16; ++i)
    w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // The eighth working variable is called k because h already names the state.
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
    const std::uint32_t ch = (e & f) ^ (~e & g);
    const std::uint32_t t1 = k + s1 + ch + kRound[static_cast<std::size_t>(i)] + w[i];
    const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
    const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + maj;
    // The shift runs from the last variable to the first, so that each takes its neighbour's old
    // value; e must be computed before d is overwritten.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a; h[1] += b; h[2] += c; h[3] += d;
  h[4] += e; h[5] += f; h[6] += g; h[7] += k;
}

// The same compression with the SHA extensions: the state as the
// instructions hold it (ABEF and CDGH), four rounds a step, the message
// schedule four words at a time.
__attribute__((target("sha,sse4.1"))) void compress_sha_extensions(
    std::array<std::uint32_t, 8>& h, const unsigned char* data, std::size_t blocks) {
  // Reverses the bytes within each 32-bit lane, turning big-endian message words into native ones:
  // result byte 0 is source byte 3.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[4]));
  // Register names list the lanes from highest to lowest; h[0] loads into the lowest lane, hence
  // dcba. 0xB1 swaps neighbouring lanes and 0x1B reverses the four, after which the align and the
  // blend join the halves into abef and cdgh.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (std::size_t b = 0; b < blocks; ++b, data += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i msg[4];  // the schedule's last 16 words, 4 a register
    for (int i = 0; i < 16; ++i) {
      // msg is a ring: from step 4 on, this slot still holds the words of 16 to 13 places back,
      // which the new four replace.
      __m128i& words = msg[i % 4];
      if (i < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
                                 byte_swap);
      } else {
        const __m128i& last = msg[(i + 3) % 4];
        const __m128i& before_last = msg[(i + 2) % 4];
        words = _mm_sha256msg1_epu32(words, msg[(i + 1) % 4]);
        // Adds the words seven places back: for words 16 to 19 these are 9 to 12, which straddle
        // the two latest registers.
        words = _mm_add_epi32(words, _mm_alignr_epi8(last, before_last, 4));
        words = _mm_sha256msg2_epu32(words, last);
      }
      __m128i round = _mm_add_epi32(
          words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[static_cast<std::size_t>(4 * i)])));
      // One instruction does two rounds and returns the new ABEF, while the old ABEF becomes the
      // new CDGH. The two variables thus trade roles here, and the second call, fed the upper two
      // round words, trades them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, round);
      round = _mm_shuffle_epi32(round, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, round);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[4]), hgfe);
}

bool have_sha_extensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // A zero return means the processor lacks the leaf, so the portable code is used. SSSE3 and
  // SSE4.1 are tested too because the byte shuffle, the align and the blend need them.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  const bool sha = (b & (1u << 29)) != 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
  return sha && ssse3 && sse41;
}

void compress(std::array<std::uint32_t, 8>& h, const unsigned char* data, std::size_t blocks) {
  compress_blocks(h, data, blocks, sha_extensions_supported());
}

// The digest of a message whose first `full` 64-byte blocks were compressed
// into `h`, given the bytes after them and the whole message's length.
std::string finish(std::array<std::uint32_t, 8>& h, std::string_view rest, std::uint64_t length) {
  unsigned char tail[128] = {};
  const std::size_t n = rest.size() % 64;  // always below 64: the full blocks are done
  for (std::size_t i = 0; i < n; ++i) tail[i] = static_cast<unsigned char>(rest[i]);
  tail[n] = 0x80;
  // The 0x80 byte and the 8-byte length must fit after the rest: 55 bytes fill one block exactly,
  // 56 need a second.
  const std::size_t tail_size = n + 1 + 8 <= 64 ? 64 : 128;
  const std::uint64_t bits = length * 8;
  // Writes the bit count big-endian, lowest byte last: a 3-byte message has 24 bits and ends in
  // 0x18.
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  compress(h, tail, tail_size / 64);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const std::uint32_t v : h)
    for (int s = 28; s >= 0; s -= 4) out.push_back(kHex[(v >> s) & 0xf]);
  return out;
}

constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr std::size_t kFileChunk = 1 << 20;  // bytes read at a time; a multiple of 64

}  // namespace

void compress_blocks(std::array<std::uint32_t, 8>& h, const unsigned char* data,
                     std::size_t blocks, bool sha_extensions) {
  if (sha_extensions) return compress_sha_extensions(h, data, blocks);
  for (std::size_t b = 0; b < blocks; ++b) compress_portable(h, data + 64 * b);
}

bool sha_extensions_supported() {
  // A function-local static, so the processor is queried once and the initialisation is
  // thread-safe.
  static const bool supported = have_sha_extensions();
  return supported;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint32_t, 8> h = kInitial;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t full = bytes.size() / 64;
  compress(h, data, full);
  return finish(h, bytes.substr(64 * full), bytes.size());
}

std::optional<std::string> sha256_file_hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<std::uint32_t, 8> h = kInitial;
  std::vector<char> chunk(kFileChunk);
  std::uint64_t length = 0;
  for (;;) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    length += got;
    const std::size_t full = got / 64;
    compress(h, reinterpret_cast<const unsigned char*>(chunk.data()), full);
    // A full chunk leaves no remainder, its size being a multiple of 64, so finish is needed just
    // after a short read. A file of exactly one chunk gets there on a second read of 0 bytes.
    // bad() tells a read error from the ordinary end of file.
    if (got < chunk.size()) {
      if (in.bad()) return std::nullopt;
      return finish(h, std::string_view(chunk.data() + 64 * full, got - 64 * full), length);
    }
  }
}

}  // namespace chiextract::beamline
