#pragma once
// The names of the files a batch writes: in OUT, and in each run folder
// besides what the programs write.
#include <array>
#include <string_view>

namespace chiextract::batch {

inline constexpr std::string_view kSummary = "summary.csv";
inline constexpr std::string_view kPartialSummary = "summary.partial.csv";
inline constexpr std::string_view kReport = "report.html";
// The list of the batch in input order (name, spectrum): what --merge reads.
inline constexpr std::string_view kManifest = "spectra.csv";
// Written last in a run folder: the hash of the inputs and the summary row.
inline constexpr std::string_view kMarker = ".chiextract-batch";
// The full figure of a run, when the figures are built.
inline constexpr std::string_view kFigure = "chiextract.png";

// A shard's partial summary is summary.partial.I-of-N.csv; a shard writes
// the manifest as spectra.csv.I-of-N first and renames it, so that shards
// writing it at once never share a temporary file.
inline constexpr std::string_view kShardPartialPrefix = "summary.partial.";
inline constexpr std::string_view kManifestShardPrefix = "spectra.csv.";

// True for "I-of-N" with I and N decimal numbers.
bool is_shard_tag(std::string_view tag);

// True for a name of OUT's own files (their temporary names included), which
// no spectrum folder may take.
bool is_out_file(std::string_view name);

// What a run folder holds besides the spectrum's copy.
inline constexpr std::array<std::string_view, 9> kRunFiles = {
    "PARFILE", "HISTORY.DAT", "FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT", "console.txt",
    kMarker,   kFigure};

// True for a name the run folder's own files use (or their temporary names).
bool is_run_file(std::string_view name);

}  // namespace chiextract::batch
