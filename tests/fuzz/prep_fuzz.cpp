// libFuzzer harness of chiextract-prep's reading and preparation: raw
// beamline file bytes in, a prepared spectrum, PARFILE and provenance out.
//
// Input layout:
//   byte 0   mode: bits 0-2 choose how mu is formed (kRecipes below);
//            bit 3 --raw; bit 4 --units deg --dspacing 3.13555;
//            bit 5 --range 30 800 --window 50 750 --s 0.3, and the result
//            is reduced once by the library (a fixed S: one fit);
//            bit 6 a directory stands where PARFILE goes, so that writing
//            fails; bit 7 a PARFILE of the user's is there already
//   then     the bytes of the raw file
//
// prepare must return or throw chiextract::Refusal, whose message is one
// line starting with "Error". What it returns must be a spectrum the
// programs read: at most 1000 points, finite, strictly ascending, at least
// 20 above E0 + 30 eV, PARFILE values they accept, on the energy scale;
// or, for a scan too short above its edge, no spectrum and no PARFILE but
// the reason. NAME.nor is a '#' header and rows of seven finite numbers
// (none under --raw for a step of zero or below).
// Its files, written into a private directory, must hold exactly
// that (the spectrum read back by the programs' reader gives the same
// floats), and nothing else may be left there; a write that fails must
// leave no file at all. A user's PARFILE is never touched without --force.
// Any other exception, a sanitizer report or a broken invariant (which
// aborts with its text) is a finding.
//
// The directory lies under $CHIEXTRACT_FUZZ_TMP when set, else /dev/shm,
// else the system's temporary directory.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "prep/text.hpp"
#include "chiextract/chiextract.hpp"
#include "chiextract/prep.hpp"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void broken(const char* what, int line, const std::string& detail = {}) {
  std::fprintf(stderr, "prep_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))
#define FUZZ_REQUIRE_SAID(cond, detail) ((cond) ? void() : broken(#cond, __LINE__, detail))

constexpr std::uint8_t kModeRecipe = 7;
constexpr std::uint8_t kModeRaw = 1 << 3;
constexpr std::uint8_t kModeDegrees = 1 << 4;
constexpr std::uint8_t kModeOverrides = 1 << 5;
constexpr std::uint8_t kModeBlocked = 1 << 6;
constexpr std::uint8_t kModeUserParfile = 1 << 7;

constexpr std::string_view kUserParfile = "'mine.dat' 30 800 50 750 0.5 2 0\n";

fs::path work_dir;

fs::path scratch_base() {
  if (const char* env = std::getenv("CHIEXTRACT_FUZZ_TMP"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

void remove_work_dir() {
  std::error_code ignored;
  fs::remove_all(work_dir, ignored);
}

std::set<std::string> listing() {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(work_dir)) names.insert(e.path().filename());
  return names;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

chiextract::PrepOptions options_for(std::uint8_t mode) {
  chiextract::PrepOptions o;
  using Pair = std::array<std::string, 2>;
  switch (mode & kModeRecipe) {
    case 0: break;  // the file's own columns (XDI), else a refusal
    case 1: o.trans = Pair{"2", "3"}; break;
    case 2: o.fluo = Pair{"3+4", "2"}; break;
    case 3: o.mu = "2"; break;
    case 4: o.trans = Pair{"i0", "itrans"}; break;
    case 5: o.fluo = Pair{"iff", "i0"}; break;
    case 6: o.mu = "mufluor"; break;
    case 7: o.trans = Pair{"Io", "It"}; o.energy = "energy"; break;
  }
  if (mode & kModeRaw) o.raw = true;
  if (mode & kModeDegrees) {
    o.units = "deg";
    o.dspacing = 3.13555;
  }
  if (mode & kModeOverrides) {
    o.range = std::array<float, 2>{30, 800};
    o.window = std::array<float, 2>{50, 750};
    o.s = 0.3;
  }
  return o;
}

// NAME.nor: '#' lines, the last naming the seven columns, then rows of
// seven finite numbers, one per point of the scan.
void check_xanes(const std::string& text) {
  std::size_t at = 0, rows = 0;
  bool in_header = true;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    FUZZ_REQUIRE(end != std::string::npos);
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (line.starts_with("#")) {
      FUZZ_REQUIRE(in_header);
      continue;
    }
    in_header = false;
    ++rows;
    int fields = 0;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t next = std::min(line.find(' ', i), line.size());
      double v = 0;
      const auto r = std::from_chars(line.data() + i, line.data() + next, v);
      FUZZ_REQUIRE_SAID(r.ec == std::errc() && r.ptr == line.data() + next && std::isfinite(v), std::string(line));
      ++fields;
      i = next + 1;
    }
    FUZZ_REQUIRE(fields == 7);
  }
  FUZZ_REQUIRE(rows > 0);
}

// --raw writes mu as measured whatever its edge step; a step of zero or
// below gets no XANES (NAME.nor), which no such step normalises.
void check_prepared(const chiextract::Prepared& p, bool raw) {
  const bool rises = p.edge_step > 0 && std::isfinite(p.edge_step);
  FUZZ_REQUIRE(std::isfinite(p.e0) && (rises || raw));
  FUZZ_REQUIRE(p.xanes.energy.empty() == !rises);
  if (rises) check_xanes(chiextract::xanes_text(p));
  for (const std::string& w : p.warnings) FUZZ_REQUIRE(w.starts_with("Warning: "));
  if (p.exafs_refused) {
    FUZZ_REQUIRE(p.spectrum.x.empty() && p.spectrum.mu.empty() && p.parameters.FNAME.empty());
    FUZZ_REQUIRE(!p.exafs_refused->empty() && p.provenance.find("\"parfile\": null") != std::string::npos);
    return;
  }
  const chiextract::Spectrum& sp = p.spectrum;
  FUZZ_REQUIRE(sp.x.size() == sp.mu.size());
  FUZZ_REQUIRE(!sp.x.empty() && sp.x.size() <= static_cast<std::size_t>(chiextract::kMaxPoints));
  FUZZ_REQUIRE(static_cast<int>(sp.x.size()) == p.points_written);
  FUZZ_REQUIRE(p.points_written <= p.points_read - p.points_merged);
  int above = 0;
  for (std::size_t i = 0; i < sp.x.size(); ++i) {
    FUZZ_REQUIRE(std::isfinite(sp.x[i]) && std::isfinite(sp.mu[i]));
    if (i > 0) FUZZ_REQUIRE(sp.x[i - 1] < sp.x[i]);
    if (sp.x[i] > 30.0f) ++above;
  }
  FUZZ_REQUIRE(above >= 20);
  FUZZ_REQUIRE(sp.title.size() <= static_cast<std::size_t>(chiextract::kTitleLength));
  FUZZ_REQUIRE(sp.title.find('\n') == std::string::npos && sp.title.find('\r') == std::string::npos);
  FUZZ_REQUIRE(!p.name.empty() && p.name.size() <= 12);
  FUZZ_REQUIRE(p.name.find('/') == std::string::npos);
  const chiextract::Parameters& par = p.parameters;
  FUZZ_REQUIRE(par.FNAME == p.name + ".dat" && par.FNAME.size() <= 16);
  FUZZ_REQUIRE(par.X2 > 25.0f && par.X1 >= 0.0f && par.XX1 >= 0.0f && par.XX1 <= par.XX2);
  FUZZ_REQUIRE(par.FLAT >= 0.0f && par.FLAT <= 1.0f);
  FUZZ_REQUIRE(p.provenance.starts_with("{\n") && p.provenance.ends_with("}\n"));
  for (const std::string& w : p.warnings) FUZZ_REQUIRE(w.starts_with("Warning: "));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (scratch_base() / "chiextract-prep-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    std::abort();
  }
  work_dir = pattern;
  std::atexit(remove_work_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (work_dir.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
  const std::uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (const fs::directory_entry& e : fs::directory_iterator(work_dir)) fs::remove_all(e.path());

  chiextract::PrepOptions opt = options_for(mode);
  opt.dir = work_dir;
  chiextract::Prepared p;
  try {
    p = chiextract::beamline::prepare_text(text, "fuzz.raw", opt);
  } catch (const chiextract::Refusal& e) {
    const std::string m = e.what();
    FUZZ_REQUIRE_SAID(m.starts_with("Error") && m.find('\n') == std::string::npos, m);
    FUZZ_REQUIRE(listing().empty());
    return 0;
  }
  check_prepared(p, (mode & kModeRaw) != 0);

  std::set<std::string> before;
  if (mode & kModeBlocked) {
    // A XANES scan writes no PARFILE: its NAME.nor is blocked instead.
    const std::string blocked = p.exafs_refused ? p.name + ".nor" : "PARFILE";
    fs::create_directory(work_dir / blocked);
    before = {blocked};
    try {
      chiextract::write_prepared(p, work_dir, /*force=*/true);
      broken("writing over a directory in the way succeeded", __LINE__);
    } catch (const chiextract::Refusal& e) {
      FUZZ_REQUIRE_SAID(std::string_view(e.what()).starts_with("Error writing file "), e.what());
    }
    FUZZ_REQUIRE(listing() == before);
    return 0;
  }
  const bool user = (mode & kModeUserParfile) != 0;
  if (user) {
    std::ofstream(work_dir / "PARFILE", std::ios::binary) << kUserParfile;
  }
  const chiextract::PrepWritten w = chiextract::write_prepared(p, work_dir, /*force=*/false);
  FUZZ_REQUIRE(w.parfile_kept == (user && !p.exafs_refused));
  const bool xanes = !p.xanes.energy.empty();
  std::set<std::string> expected = {p.name + ".prep.json"};
  if (xanes) expected.insert(p.name + ".nor");
  if (!p.exafs_refused) expected.insert({p.name + ".dat", user ? "PARFILE.new" : "PARFILE"});
  if (user) expected.insert("PARFILE");
  FUZZ_REQUIRE(listing() == expected);
  if (user) FUZZ_REQUIRE(read_file(work_dir / "PARFILE") == kUserParfile);
  FUZZ_REQUIRE(xanes ? read_file(w.xanes) == chiextract::xanes_text(p) : w.xanes.empty());
  FUZZ_REQUIRE(read_file(w.provenance) == p.provenance);
  if (p.exafs_refused) return 0;
  FUZZ_REQUIRE(read_file(w.spectrum) == chiextract::spectrum_text(p.spectrum));
  FUZZ_REQUIRE(read_file(w.parfile) == chiextract::parfile_text(p.parameters));
  FUZZ_REQUIRE(read_file(w.provenance) == p.provenance);

  // What the programs read back: the same title and floats, the same values.
  const chiextract::Spectrum back = chiextract::read_spectrum(w.spectrum);
  FUZZ_REQUIRE(back.title == p.spectrum.title);
  FUZZ_REQUIRE(back.x == p.spectrum.x && back.mu == p.spectrum.mu);
  const chiextract::Parameters par = chiextract::read_parfile(w.parfile);
  FUZZ_REQUIRE(par.FNAME == p.parameters.FNAME && par.X1 == p.parameters.X1 && par.X2 == p.parameters.X2 &&
               par.XX1 == p.parameters.XX1 && par.XX2 == p.parameters.XX2 &&
               par.FLAT == p.parameters.FLAT && par.KPOWER == p.parameters.KPOWER && par.S == p.parameters.S);
  if (mode & kModeOverrides) {
    // A fixed S: one fit. The programs may still refuse absurd data (a
    // failed fit), but only by a Refusal.
    try {
      chiextract::reduce(par, back, chiextract::Variant::difference);
    } catch (const chiextract::Refusal&) {
    }
  }
  return 0;
}
