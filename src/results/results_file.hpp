#pragma once
// OUT.h5: the results of a series in one HDF5 file that h5py, silx and
// nexpy read without help.
//
//   /             @default "entry"
//   /entry        NXentry, @default "chi"
//     process     NXprocess: program, version, parfile, variant, source,
//                 source_sha256, selection (JSON); per spectrum prep (JSON
//                 text), parfiles, log (HISTORY.DAT), window_header and
//                 range_header (the tables' header lines)
//     chi         NXdata: spectrum [spectra], k [W] (or [spectra, W] when the
//                 rows' k differ), chi, background [spectra, W]
//     chikw       NXdata: spectrum, k_grid [W], chikw [spectra, W]
//     ft          NXdata: spectrum, r [325], ft_mod, ft_re, ft_im [spectra, 325]
//     xanes       NXdata (@signal flat, @axes [".", "energy"], @grid: how the
//                 grid was chosen): energy [E] (float64, eV, calibrated),
//                 norm, flat [spectra, E]; only when the series has XANES
//     results     name, S, passes, HR, HM, HN, R_peak, e0 (calibrated scale),
//                 edge_step, energy_shift (eV added to the measured
//                 energies), flags (@names), refused, message [spectra];
//                 time when given
//
// W is the largest NR of the series; a row with fewer points, or refused,
// is NaN beyond its own; a row's XANES is NaN outside its own energies. Values are the reductions' 32-bit floats, so they
// print as the tables do. Every per-spectrum dataset is chunked by
// kChunkSpectra rows; numbers are compressed with shuffle + deflate, texts
// (UTF-8 strings as long as the longest of their column, NUL-padded) with
// deflate.
//
// The file is never written in place: each block of spectra goes to a part
// file of its own (part_file.hpp, renamed when complete), and gather()
// makes OUT.h5 from the parts under a temporary name renamed when
// complete. A run stopped at any moment keeps its finished parts; a run
// given the same inputs takes them up, and the file it gathers is byte for
// byte the one an uninterrupted run gathers (the parts' boundaries do not
// show in it: each chunk's bytes are those of its values alone, and they
// are written in the same order).
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "chiextract/constants.hpp"
#include "results/results_error.hpp"

namespace chiextract::results {

inline constexpr std::size_t kFtPoints = kFtRows;  // rows of the transform kept
inline constexpr std::size_t kChunkSpectra = 64;   // spectra per chunk of OUT.h5

// One spectrum's results. Vectors are empty for a refused spectrum; the
// scalars are NaN where it has no value.
struct SpectrumResult {
  std::string name;
  std::string message;      // the refusal, or the warnings joined by "; "
  std::string prep;         // its preparation record (JSON), "" when none
  // What the run folder would hold beside the tables: the PARFILE text it
  // ran with, HISTORY.DAT, and the tables' two header lines (FT.DAT's, which
  // CHI.DAT and CHIKN.DAT share, and BGR.DAT's); "" for a refused spectrum
  // but its PARFILE and what its log holds.
  std::string parfile, log, window_header, range_header;
  bool refused = false;
  float S, HR, HM, HN, R_peak, e0, edge_step;
  float energy_shift;       // eV added to its measured energies (0 without a reference foil)
  std::int32_t passes = 0;
  std::uint32_t flags = 0;  // the bits of results/flags.hpp
  double time;              // NaN when the series has no time
  std::vector<float> k, chi, background, k_grid, chikw, r, ft_re, ft_im, ft_mod;
  // Its XANES, mu normalised and flattened, at the energies of the series'
  // grid (SeriesHeader::xanes_energy), NaN outside its own; empty when it
  // has none.
  std::vector<float> norm, flat;
};

// A result with every scalar NaN and nothing else set.
SpectrumResult empty_result();

// What the whole series shares.
// The header's word of a variant, "difference" or "normalised", and the
// variant a header's word names.
const char* variant_word(chiextract::Variant v);
chiextract::Variant variant_named(std::string_view word);

struct SeriesHeader {
  std::string version;
  std::string parfile;    // the PARFILE text (of the first spectrum when they differ)
  std::string variant;    // "difference" or "normalised"
  std::string source;     // the file the spectra came from (the list, or the HDF5 file)
  std::string source_sha256;
  std::string selection;  // JSON
  bool has_time = false;
  // The energies (eV, calibrated scale) the spectra's XANES are put on, and
  // how they were chosen; empty when the series has no XANES.
  std::vector<double> xanes_energy;
  std::string xanes_grid;
};

// The header, the series' length and the run hash a part file carries.
struct PartHeader {
  SeriesHeader header;
  std::size_t spectra = 0;
  std::uint64_t run = 0;
};

// A part file's rows, when it is a complete and sound part of the series
// `run`. Parts taken up from an earlier run (which a power cut may have
// left damaged) are checked whole; the gather checks the rest of the parts
// it reads itself. `made_here`: written by this process, whose workers
// filtered its chunks themselves, so that the gather copies them without
// inflating each again (the checksum of the body still tells a part
// damaged on the disk).
struct PartInfo {
  std::filesystem::path path;
  std::size_t first = 0, count = 0;
  bool made_here = false;
};
enum class PartCheck { summary, whole };

// Gathers `parts` (covering every row, in row order) into `out`, written
// under a temporary name beside it and renamed when complete. The chunks
// are made on up to `threads` threads, a few at a time, and written in
// order (the bytes do not depend on the number of threads); a chunk that
// is one part of the same width is copied as that part holds it. Returns
// the number of refused spectra. Throws ResultsError when a part cannot be
// read or `out` written. `rewrite`, when given, is applied to each row's
// preparation record on the way (records written before the source was
// complete and hashed); it is called on several threads at once.
using PrepRewrite = std::function<std::string(const std::string&)>;
std::size_t gather(std::span<const PartInfo> parts, std::size_t spectra, const SeriesHeader& header,
                   const std::filesystem::path& out, unsigned threads, const PrepRewrite& rewrite = {});

// Makes every later reading below (read_header to heat_map) walk the file
// in a forked child process first, so that a damaged file on which libhdf5
// itself crashes is refused naming it instead (chiextract-plot and
// chiextract-tune, which read results files they did not write, call it
// first thing in main(); fork while no other thread runs).
void read_results_in_child_first();

// What a results file's series shares.
SeriesHeader read_header(const std::filesystem::path& file);

// One spectrum read back from a results file, and how many it holds.
std::size_t spectra_in(const std::filesystem::path& file);
SpectrumResult read_spectrum_result(const std::filesystem::path& file, std::size_t index);
// Rows [first, first + count) of one of the texts each spectrum has, by its
// dataset's name ("name", "message", "prep", "parfiles", "log", ...): what
// a reader needs of a few rows without their curves.
std::vector<std::string> read_texts(const std::filesystem::path& file, std::string_view column, std::size_t first,
                                    std::size_t count);

// The per-spectrum figures of a results file, whole (a few numbers a
// spectrum), for its report page.
struct ResultsTable {
  SeriesHeader header;
  std::vector<std::string> name, message;
  std::vector<float> S, HR, HM, HN, R_peak, e0, edge_step;
  std::vector<std::int32_t> passes;
  std::vector<std::uint32_t> flags;
  std::vector<std::uint8_t> refused;
  std::vector<float> energy_shift;  // empty when the file has none (written before calibration)
  std::vector<double> time;  // empty when the file has none
};
ResultsTable read_results_table(const std::filesystem::path& file);

// A heat map of one [spectra, W] dataset of a results file ("chi/chi",
// "ft/ft_mod", "lcf/residual"): the mean of each band of ceil(spectra / rows) spectra
// (NaN values left out), times weight[c] in column c when weights are
// given. Read one chunk of spectra at a time. `columns` gets W and `axis`
// the group's axis (k, r, or a process's axis) when it is 1-D.
std::vector<float> heat_map(const std::filesystem::path& file, std::string_view dataset,
                            std::size_t rows, std::span<const float> weights,
                            std::size_t& columns, std::vector<float>& axis);

}  // namespace chiextract::results
