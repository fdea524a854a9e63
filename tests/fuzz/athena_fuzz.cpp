// libFuzzer harness of the Athena project reader: the bytes of a project
// file (gzip or plain, Perl or JSON form) in, its groups out.
//
// A head of the bytes that decides_project takes as enough must be told a
// project or not as the whole bytes are. read_project must return or throw
// athena::ProjectError with a one-line detail. What it returns must hold at least one group, numbered from 1 in
// order, each with x and y of one non-zero length, every value finite, and
// a kind. Any other exception, a sanitizer report, a stack overflow (the
// nesting is bounded), or a broken invariant (which aborts with its text)
// is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "readers/athena/project.hpp"

namespace athena = chiextract::beamline::athena;

namespace {

[[noreturn]] void broken(const char* what, int line) {
  std::fprintf(stderr, "athena_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A head that settles the recognition settles it as the whole bytes do
  // (is_athena_project reads no further).
  const bool whole = athena::looks_like_project(bytes);
  const auto as_whole = [&](std::size_t n) {
    const std::string_view head = bytes.substr(0, n);
    return !athena::decides_project(head) || athena::looks_like_project(head) == whole;
  };
  for (const std::size_t n : {2, 3, 499, 500, 503, 504}) FUZZ_REQUIRE(as_whole(n));
  for (std::size_t n = 4096; n < size; n += 4096) FUZZ_REQUIRE(as_whole(n));
  athena::Project p;
  try {
    p = athena::read_project(bytes);
  } catch (const athena::ProjectError& e) {
    const std::string what = e.what();
    FUZZ_REQUIRE(!what.empty());
    FUZZ_REQUIRE(what.find('\n') == std::string::npos);
    return 0;
  }
  FUZZ_REQUIRE(!p.groups.empty());
  for (std::size_t i = 0; i < p.groups.size(); ++i) {
    const athena::Group& g = p.groups[i];
    FUZZ_REQUIRE(g.number == static_cast<int>(i) + 1);
    FUZZ_REQUIRE(!g.x.empty() && g.x.size() == g.y.size());
    for (std::size_t j = 0; j < g.x.size(); ++j) FUZZ_REQUIRE(std::isfinite(g.x[j]) && std::isfinite(g.y[j]));
    FUZZ_REQUIRE(std::string_view(athena::kind_name(g.kind)).size() > 1);
    if (const std::optional<double> e0 = g.e0()) FUZZ_REQUIRE(std::isfinite(*e0));
    FUZZ_REQUIRE(std::isfinite(g.eshift()));
  }
  return 0;
}
