// libFuzzer harness of chiextract-prep on several scans: the files' bytes
// split into scans, each prepared, calibrated, compared and merged.
//
// Input layout:
//   byte 0   options: bit 0 --align; bit 1 --ref 2 3 (the foil's mu =
//            ln(col2/col3)); bit 2 --ref-e0 8979 (with bit 1); bit 3
//            --deglitch; bit 4 --drop-outliers; bit 5 --scan 2; bit 6
//            --remove 9000,9100; bit 7 --shift 0.5
//   then     up to four files, separated by a byte 0xFF; mu is column 2
//            (--mu 2), the energy column 1
//
// prepare_merge must return or throw chiextract::Refusal whose message is
// one line starting with "Error". What it returns must be a spectrum the
// programs read (at most 1000 points, finite, strictly ascending), one
// record per scan with at least one used, and a provenance that holds the
// records and closes; or, for a scan too short above its edge, no spectrum
// but its XANES. Any other exception, a sanitizer report or a broken
// invariant (which aborts with its text) is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "merge/prepare_merge.hpp"

namespace {

[[noreturn]] void broken(const char* what, int line) {
  std::fprintf(stderr, "merge_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))

constexpr std::size_t kMaxFiles = 4;
constexpr char kSeparator = '\xff';

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<chiextract::beamline::MergeFile> files;
  while (files.size() < kMaxFiles) {
    const std::size_t cut = rest.find(kSeparator);
    files.push_back({"s" + std::to_string(files.size() + 1) + ".dat", std::string(rest.substr(0, cut))});
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  chiextract::PrepOptions opt;
  opt.mu = "2";
  chiextract::MergeOptions series;
  series.align = (mode & 1) != 0;
  if (mode & 2) series.ref = {"2", "3"};
  if ((mode & 2) && (mode & 4)) series.ref_e0 = 8979;
  if (mode & 8) series.deglitch = chiextract::kDefaultGlitchFactor;
  series.drop_outliers = (mode & 16) != 0;
  if (mode & 32) series.scan = 2;
  if (mode & 64) series.remove = {9000, 9100};
  if (mode & 128) series.shift = 0.5;

  chiextract::PreparedMerge out;
  try {
    out = chiextract::beamline::prepare_merge_texts(files, opt, series);
  } catch (const chiextract::Refusal& e) {
    const std::string_view m = e.what();
    FUZZ_REQUIRE(m.starts_with("Error"));
    FUZZ_REQUIRE(m.find('\n') == std::string_view::npos);
    return 0;
  }
  const chiextract::Spectrum& sp = out.prepared.spectrum;
  FUZZ_REQUIRE(!out.prepared.xanes.energy.empty());
  if (out.prepared.exafs_refused) {
    // A scan too short above its edge: its XANES alone, no spectrum.
    FUZZ_REQUIRE(sp.x.empty() && sp.mu.empty() && out.prepared.parameters.FNAME.empty());
    return 0;
  }
  FUZZ_REQUIRE(!sp.x.empty() && sp.x.size() == sp.mu.size() && sp.x.size() <= 1000);
  for (std::size_t i = 0; i < sp.x.size(); ++i) {
    FUZZ_REQUIRE(std::isfinite(sp.x[i]) && std::isfinite(sp.mu[i]));
    FUZZ_REQUIRE(i == 0 || sp.x[i] > sp.x[i - 1]);
  }
  FUZZ_REQUIRE(!out.scans.empty());
  FUZZ_REQUIRE(out.scans_used >= 1);
  const std::string& json = out.prepared.provenance;
  FUZZ_REQUIRE(json.find("\n  \"scans\": [") != std::string::npos);
  FUZZ_REQUIRE(json.ends_with("}\n"));
  return 0;
}
