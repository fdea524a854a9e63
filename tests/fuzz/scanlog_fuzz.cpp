// libFuzzer harness of the scan-log reader: the bytes of a scan-log file in, its
// scans, their listing and each scan's preparation out.
//
// read_spec never throws. Each scan it returns must hold rows() x columns
// values, every one finite, and its lines ascending; labels and units one
// per column, at most kMaxScanLogLabels of them for a scan without rows. The
// listing's JSON must parse back with one object per scan. Preparing each
// scan (--trans 2 3, as a user names two columns) must return a spectrum
// of at most 1000 points (or, with the reason, only its XANES) or throw
// chiextract::Refusal whose message is one line starting with "Error".
// Any other exception, a sanitizer report or a broken invariant (which
// aborts with its text) is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "readers/scanlog/scanlog.hpp"
#include "prep/prepare_scan.hpp"

namespace beamline = chiextract::beamline;

namespace {

[[noreturn]] void broken(const char* what, int line) {
  std::fprintf(stderr, "scanlog_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const beamline::SourceBytes source{"fuzz.dat", bytes};
  const beamline::ScanSource src = beamline::read_scanlog(source);
  for (const beamline::Scan& s : src.scans) {
    FUZZ_REQUIRE(s.columns >= 0);
    FUZZ_REQUIRE(s.values.size() == static_cast<std::size_t>(s.rows()) * static_cast<std::size_t>(s.columns));
    FUZZ_REQUIRE(s.labels.size() == static_cast<std::size_t>(s.columns));
    FUZZ_REQUIRE(s.units.size() == s.labels.size());
    if (s.rows() == 0) FUZZ_REQUIRE(s.columns <= static_cast<int>(beamline::kMaxScanLogLabels));
    for (const double v : s.values) FUZZ_REQUIRE(std::isfinite(v));
    for (std::size_t i = 1; i < s.lines.size(); ++i) FUZZ_REQUIRE(s.lines[i] > s.lines[i - 1]);
  }
  const nlohmann::json list = nlohmann::json::parse(beamline::scanlog_listing_json(src), nullptr, false);
  FUZZ_REQUIRE(list.is_array() && list.size() == src.scans.size());
  FUZZ_REQUIRE(beamline::scanlog_listing_text(src).size() >= src.scans.size());

  const beamline::ScanOrigin origin = beamline::origin_of(src, source);
  chiextract::PrepOptions options;
  options.trans = std::array<std::string, 2>{"2", "3"};
  options.dir = "/nonexistent-fuzz-dir";  // the NAME's clash check only looks
  for (const beamline::Scan& s : src.scans) {
    try {
      const beamline::PreparedRecord r = beamline::prepare_scan_record(&s, origin, options);
      FUZZ_REQUIRE(!r.prepared.xanes.energy.empty());
      // A spectrum for the programs, or only the XANES with the reason why not.
      if (r.prepared.exafs_refused)
        FUZZ_REQUIRE(r.prepared.spectrum.x.empty() && !r.prepared.exafs_refused->empty());
      else
        FUZZ_REQUIRE(!r.prepared.spectrum.x.empty() && r.prepared.spectrum.x.size() <= 1000);
    } catch (const chiextract::Refusal& e) {
      const std::string what = e.what();
      FUZZ_REQUIRE(what.starts_with("Error"));
      FUZZ_REQUIRE(what.find('\n') == std::string::npos);
    }
  }
  return 0;
}
