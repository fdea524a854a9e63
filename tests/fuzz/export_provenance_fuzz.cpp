// libFuzzer harness of the export's provenance reader.
//
// The input is the bytes of a NAME.prep.json. Each iteration formats the
// two export files of a small fixed reduction with that provenance. A
// Refusal naming the file is the reader's refusal and is expected; any other
// exception, a sanitizer report or a broken invariant (which aborts with the
// invariant's text) is a finding. Invariants of an accepted input: every
// line before the column labels starts with '#', the labels close the
// header, and the data rows follow in full.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chiextract/export.hpp"

namespace {

[[noreturn]] void broken(const char* what, int line) {
  std::fprintf(stderr, "export_provenance_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))

constexpr std::string_view kProvenanceName = "s.prep.json";
constexpr int kRows = 8;

chiextract::Reduction small_reduction() {
  chiextract::Reduction r;
  r.title = "fuzz";
  r.window = {1.0f, 1.25f, 1.375f, 1.5f};
  r.NR = kRows;
  for (int i = 0; i < kRows; ++i) {
    r.k.push_back(1.0f + 0.0625f * static_cast<float>(i));
    r.chi.push_back(0.01f * static_cast<float>(i));
    r.r.push_back(0.1f * static_cast<float>(i));
    r.ft_re.push_back(1.0f);
    r.ft_im.push_back(-1.0f);
    r.ft_mod.push_back(1.5f);
  }
  return r;
}

// The text's lines up to `labels` all start with '#', and `rows` lines follow.
void check_file(std::string_view text, std::string_view labels) {
  const std::size_t at = text.find(labels);
  FUZZ_REQUIRE(at != std::string_view::npos);
  std::size_t start = 0;
  while (start < at) {
    FUZZ_REQUIRE(text[start] == '#');
    start = text.find('\n', start) + 1;
  }
  FUZZ_REQUIRE(start == at);
  std::size_t lines = 0;
  for (std::size_t i = at + labels.size(); i < text.size(); ++i) lines += text[i] == '\n';
  FUZZ_REQUIRE(lines == kRows);
  FUZZ_REQUIRE(text.back() == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const chiextract::Reduction reduction = small_reduction();
  const std::string provenance(reinterpret_cast<const char*>(data), size);
  chiextract::ExportTexts texts;
  try {
    texts = chiextract::export_texts(reduction, provenance, kProvenanceName);
  } catch (const chiextract::Refusal& e) {
    FUZZ_REQUIRE(std::string_view(e.what()).find(kProvenanceName) != std::string_view::npos);
    return 0;
  }
  check_file(texts.chi, "# k chi chik chik2 chik3 window\n");
  check_file(texts.chir, "# r chir_re chir_im chir_mag\n");
  return 0;
}
