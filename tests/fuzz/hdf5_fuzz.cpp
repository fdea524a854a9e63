// libFuzzer harness of the HDF5 reader: the bytes opened by libhdf5 as a
// file image in memory, listed as chiextract-prep --list lists it, opened
// as a series with one of a few selections, its first spectra read and
// prepared.
//
// Input layout:
//   byte 0   mode: bits 0-1 the selection (kSelections below);
//            bit 2 --spectra 1::2; bit 3 --time data/time;
//            bit 4 --e0 8000 (inside most seeds' scans);
//            bit 5 --ref I1 I2 (of the selection's group), each spectrum
//            calibrated on that foil; bit 6 with it --ref-e0 11564
//   then     the bytes of the HDF5 file
//
// Listing, opening, reading and preparing must return or throw
// chiextract::Refusal, whose message is one line starting with "Error" and
// naming the file. A series opened holds at least one spectrum; a block
// read holds the spectra asked for, in order, each of the points its entry
// has, and a spectrum that reads a value that is not finite carries its
// problem instead of being prepared. Any other exception, a sanitizer
// report or a broken invariant (which aborts with its text) is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "hdf5/probe.hpp"
#include "readers/hdf5/series_state.hpp"
#include "io/sha256.hpp"
#include "chiextract/hdf5.hpp"

namespace {

[[noreturn]] void broken(const char* what, int line, const std::string& detail = {}) {
  std::fprintf(stderr, "hdf5_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))
#define FUZZ_REQUIRE_SAID(cond, detail) ((cond) ? void() : broken(#cond, __LINE__, detail))

constexpr std::uint8_t kModeSelection = 3;
constexpr std::uint8_t kModeStep = 1 << 2;
constexpr std::uint8_t kModeTime = 1 << 3;
constexpr std::uint8_t kModeE0 = 1 << 4;
constexpr std::uint8_t kModeRef = 1 << 5;
constexpr std::uint8_t kModeRefE0 = 1 << 6;
constexpr double kRefE0 = 11564;  // the Pt L3 edge, the seeds' foil
constexpr std::size_t kSpectraRead = 4;  // of each series: enough to cross an entry or a stride
constexpr char kName[] = "fuzz.h5";

void check_refusal(const chiextract::Refusal& e) {
  const std::string m = e.what();
  FUZZ_REQUIRE_SAID(m.starts_with("Error") && m.find('\n') == std::string::npos, m);
  FUZZ_REQUIRE_SAID(m.find(kName) != std::string::npos, m);
}

void selection_for(std::uint8_t mode, chiextract::PrepOptions& o, chiextract::Hdf5Selection& s) {
  using Pair = std::array<std::string, 2>;
  switch (mode & kModeSelection) {
    case 0: o.trans = Pair{"data/I0", "data/I1"}; break;
    case 1:
      s.entries = {"all"};
      o.energy = "measurement/energy_enc";
      o.trans = Pair{"measurement/I0", "measurement/I1"};
      break;
    case 2: o.mu = "data/mu"; break;
    case 3: o.fluo = Pair{"data/IF1+data/IF2", "data/I0"}; break;
  }
  if (mode & kModeStep) s.spectra = "1::2";
  if (mode & kModeTime) s.time = "data/time";
  if (mode & kModeE0) o.e0 = 8000;
  if (mode & kModeRef) {
    const std::string group = (mode & kModeSelection) == 1 ? "measurement/" : "data/";
    s.reference = Pair{group + "I1", group + "I2"};
  }
}

// The calibration every spectrum is prepared with: the foil's edge put on
// --ref-e0, or left where it is found.
chiextract::RefCalibration calibration_for(std::uint8_t mode) {
  chiextract::RefCalibration c;
  if (mode & kModeRefE0) {
    c.edge_at = kRefE0;
    c.edge_at_how = "--ref-e0";
  }
  return c;
}

// As chiextract-prep and chiextract-batch do, libhdf5's walk of the
// structure (`walk`: the listing, or the opening of a series) is done first
// in a child process. False when the child died there (libhdf5 itself
// crashes on some damaged files), which the programs refuse naming the
// file; a child that ended with a sanitizer's report is a finding.
bool came_through_child(const std::function<void()>& walk) {
  try {
    chiextract::h5::walk_in_child(kName, walk, chiextract::kHdf5ChildWalkBound);
    return true;
  } catch (const chiextract::Refusal& e) {
    check_refusal(e);
    FUZZ_REQUIRE_SAID(std::string_view(e.what()).find("exit status") == std::string_view::npos, e.what());
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::span<const unsigned char> image(data + 1, size - 1);
  namespace h5 = chiextract::h5;
  namespace series_room = chiextract::beamline::hdf5;

  if (!came_through_child([&] {
        const h5::Handle f = h5::open_image(image);
        if (f) series_room::list_file(f.get(), kName);
      }))
    return 0;
  {
    h5::Handle file = h5::open_image(image);
    if (!file) return 0;
    try {
      const chiextract::Hdf5Listing listing = series_room::list_file(file.get(), kName);
      const std::string json = chiextract::hdf5_listing_json(listing);
      FUZZ_REQUIRE(json.starts_with("{") && json.ends_with("}\n"));
      chiextract::hdf5_listing_text(listing);
    } catch (const chiextract::Refusal& e) {
      check_refusal(e);
    }
  }

  chiextract::PrepOptions options;
  chiextract::Hdf5Selection selection;
  selection_for(mode, options, selection);
  if (!came_through_child([&] {
        h5::Handle f = h5::open_image(image);
        if (f) series_room::open_series(std::move(f), kName, options, selection, "", 0);
      }))
    return 0;
  h5::Handle file = h5::open_image(image);
  if (!file) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
  try {
    const chiextract::Hdf5Series series =
        series_room::open_series(std::move(file), kName, options, selection, chiextract::beamline::sha256_hex(bytes), bytes.size());
    FUZZ_REQUIRE(series.size() >= 1);
    const chiextract::Hdf5Block block = series.read(0, kSpectraRead);
    FUZZ_REQUIRE(block.first == 0 && !block.spectra.empty());
    FUZZ_REQUIRE(block.spectra.size() <= std::min(kSpectraRead, series.size()));
    for (std::size_t i = 0; i < block.spectra.size(); ++i) {
      const chiextract::Hdf5Spectrum& s = block.spectra[i];
      FUZZ_REQUIRE(s.index == i && series.locate(i) == std::make_pair(s.entry, s.row));
      for (const auto& c : s.columns) FUZZ_REQUIRE(c.size() == s.energy.size());
      bool finite = true;
      for (const double v : s.energy) finite = finite && std::isfinite(v);
      for (const auto& c : s.columns)
        for (const double v : c) finite = finite && std::isfinite(v);
      FUZZ_REQUIRE(finite == !s.problem.has_value());
      try {
        const chiextract::RefCalibration calibration = calibration_for(mode);
        const chiextract::Prepared p = chiextract::prepare_hdf5(series, s, options, &calibration);
        // A XANES scan has no EXAFS spectrum to write: only its NAME.nor and
        // the record, with the reason.
        if (p.exafs_refused)
          FUZZ_REQUIRE(p.spectrum.x.empty() && !p.exafs_refused->empty() && !p.xanes.energy.empty());
        else
          FUZZ_REQUIRE(!p.spectrum.x.empty() && p.spectrum.x.size() <= static_cast<std::size_t>(chiextract::kMaxPoints));
        FUZZ_REQUIRE(p.provenance.starts_with("{\n") && p.provenance.ends_with("}\n"));
        // A foil asked for is a foil calibrated on, its shift a finite one.
        FUZZ_REQUIRE(p.calibrated.has_value() == selection.reference.has_value());
        if (p.calibrated) FUZZ_REQUIRE(std::isfinite(p.calibrated->energy_shift) && std::isfinite(p.calibrated->reference_edge));
      } catch (const chiextract::Refusal& e) {
        check_refusal(e);
      }
    }
  } catch (const chiextract::Refusal& e) {
    check_refusal(e);
  }

  // The same file as one being written: rows counted where every dataset
  // holds them, none at all possibly, never a crash.
  if (!came_through_child([&] {
        h5::Handle f = h5::open_image(image);
        if (f) series_room::open_series(std::move(f), kName, options, selection, "", 0, series_room::Growth{(size & 1) != 0});
      }))
    return 0;
  h5::Handle growing = h5::open_image(image);
  if (!growing) return 0;
  try {
    const chiextract::Hdf5Series series = series_room::open_series(std::move(growing), kName, options, selection, "",
                                                          image.size(), series_room::Growth{(size & 1) != 0});
    if (series.size() > 0) {
      const chiextract::Hdf5Block block = series.read(0, kSpectraRead);
      FUZZ_REQUIRE(!block.spectra.empty() && block.spectra.size() <= std::min(kSpectraRead, series.size()));
    }
  } catch (const chiextract::Refusal& e) {
    check_refusal(e);
  }
  return 0;
}
