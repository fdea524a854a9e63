// libFuzzer harness of chiextract-plot's reader of NAME.nor, the XANES file
// chiextract-prep writes.
//
// The input is the bytes of a NAME.nor. parse_nor must return or throw
// chiextract::Refusal, whose message is one line naming the file. What it
// returns must be drawable: at least 2 rows, the six columns of one length,
// every value finite, the energies strictly ascending, the edge step above
// 0. Any other exception, a sanitizer report or a broken invariant (which
// aborts with its text) is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chiextract/chiextract.hpp"
#include "figures/nor_file.hpp"

namespace figures = chiextract::figures;

namespace {

[[noreturn]] void broken(const char* what, int line) {
  std::fprintf(stderr, "nor_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))

constexpr std::string_view kName = "s.nor";

bool all_finite(const std::vector<double>& v) {
  for (const double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  figures::NorFile nor;
  try {
    nor = figures::parse_nor(text, kName);
  } catch (const chiextract::Refusal& e) {
    const std::string m = e.what();
    FUZZ_REQUIRE(m.starts_with("Error reading file s.nor") && m.find('\n') == std::string::npos);
    return 0;
  }
  const std::size_t n = nor.energy.size();
  FUZZ_REQUIRE(n >= 2);
  for (const auto* c : {&nor.mu, &nor.pre_edge, &nor.post_edge, &nor.norm, &nor.flat}) {
    FUZZ_REQUIRE(c->size() == n);
    FUZZ_REQUIRE(all_finite(*c));
  }
  FUZZ_REQUIRE(all_finite(nor.energy));
  for (std::size_t i = 1; i < n; ++i) FUZZ_REQUIRE(nor.energy[i - 1] < nor.energy[i]);
  FUZZ_REQUIRE(std::isfinite(nor.e0) && nor.edge_step > 0 && std::isfinite(nor.edge_step));
  return 0;
}
