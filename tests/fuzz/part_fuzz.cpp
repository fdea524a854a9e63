// libFuzzer harness of the part files' reader (what --resume takes up,
// --merge gathers from other machines, and the gather reads): the bytes
// written to a file of their own with the checksums of its head made to fit
// them (so that the fuzzer reaches the decoding they guard), read as a part,
// and a part that reads, when its rows start the series, gathered alone
// into a results file that is then read back.
//
// Each reading must return or throw results::ResultsError of one line
// starting with "Error" and naming the file. A part that reads holds
// `count` texts in each column, none longer than the summary says; a
// spectrum read back from the gathered file has as many points in each of
// its curves of the range. Any other exception, a sanitizer report or a
// broken invariant (which aborts with its text) is a finding.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "results/part_file.hpp"

namespace results = chiextract::results;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void broken(const char* what, int line, const std::string& detail = {}) {
  std::fprintf(stderr, "part_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))
#define FUZZ_REQUIRE_SAID(cond, detail) ((cond) ? void() : broken(#cond, __LINE__, detail))

// The head of a part file: a signature of 16 bytes, then the format, the
// sizes of the summary and the body, and their CRC-32s (summary low).
constexpr std::size_t kSizesAt = 24, kChecksumsAt = 40, kHeadBytes = 48;

fs::path scratch() {
  const char* env = std::getenv("CHIEXTRACT_FUZZ_TMP");
  return (env != nullptr && *env != '\0' ? fs::path(env) : fs::temp_directory_path()) /
         ("part_fuzz_" + std::to_string(getpid()));
}

std::uint64_t little_endian(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The bytes with the checksums their head's sizes call for, where those
// sizes fit the bytes.
std::vector<std::uint8_t> with_checksums(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> b(data, data + size);
  if (size < kHeadBytes) return b;
  const std::uint64_t summary = little_endian(b.data() + kSizesAt), body = little_endian(b.data() + kSizesAt + 8);
  if (summary > size || body > size || kHeadBytes + summary + body != size) return b;
  const auto crc = [&](std::size_t at, std::uint64_t n) {
    return static_cast<std::uint64_t>(crc32(crc32(0L, Z_NULL, 0), b.data() + at, static_cast<uInt>(n)));
  };
  const std::uint64_t both = crc(kHeadBytes + summary, body) << 32 | crc(kHeadBytes, summary);
  for (int i = 0; i < 8; ++i) b[kChecksumsAt + i] = static_cast<std::uint8_t>(both >> (8 * i));
  return b;
}

void check_error(const results::ResultsError& e, const fs::path& file) {
  const std::string m = e.what();
  FUZZ_REQUIRE_SAID(m.starts_with("Error") && m.find('\n') == std::string::npos, m);
  FUZZ_REQUIRE_SAID(m.find(file.string()) != std::string::npos, m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path dir = scratch();
  fs::create_directories(dir);
  const fs::path part = dir / "rows.part", out = dir / "out.h5";
  {
    const std::vector<std::uint8_t> bytes = with_checksums(data, size);
    std::ofstream(part, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const auto summary = results::read_part_summary(part, false);
  const auto whole = results::read_part_summary(part, true);
  FUZZ_REQUIRE(summary.has_value() || !whole.has_value());
  try {
    const auto [s, body] = results::read_part_file(part);
    FUZZ_REQUIRE(whole.has_value());
    FUZZ_REQUIRE(body.numeric.size() == results::kNumericColumns);
    FUZZ_REQUIRE((s.chunk_rows == 0 ? body.texts.size() : body.text_chunks.size()) == results::kTextColumns);
    for (std::size_t t = 0; t < results::kTextColumns; ++t) {
      const auto texts = results::column_texts(s, body, t);
      if (!texts) continue;  // a chunk that does not inflate: the gather refuses it
      FUZZ_REQUIRE(texts->size() == s.count);
      for (const std::string& text : *texts) FUZZ_REQUIRE(text.size() <= s.longest[t]);
    }
    if (s.first == 0) {
      const results::PartInfo info{part, 0, s.count, false};
      try {
        results::gather(std::span<const results::PartInfo>(&info, 1), s.count, s.header, out, 2);
        const results::SpectrumResult r = results::read_spectrum_result(out, 0);
        FUZZ_REQUIRE(r.background.size() == r.chi.size() && r.k.size() == r.chi.size() &&
                     r.chikw.size() == r.chi.size());
      } catch (const results::ResultsError& e) {
        const std::string m = e.what();
        FUZZ_REQUIRE_SAID(m.starts_with("Error") && m.find('\n') == std::string::npos, m);
        FUZZ_REQUIRE_SAID(m.find(part.string()) != std::string::npos || m.find(out.string()) != std::string::npos, m);
      }
    }
  } catch (const results::ResultsError& e) {
    FUZZ_REQUIRE(!whole.has_value());
    check_error(e, part);
  }
  fs::remove_all(dir);
  return 0;
}
