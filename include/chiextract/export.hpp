#pragma once
// chi(k) and its transform as commented column files for fitting programs:
// NAME.chi (k chi chik chik2 chik3 window) over the analysis range and
// NAME.chir (r chir_re chir_im chir_mag) over the transform's rows.
//
//   chiextract::Reduction r = chiextract::read_run("out");
//   chiextract::write_export(r, "out", "feo", std::nullopt);
//
// Every header line starts with '#'; the last one names the columns, after
// a line of dashes, so numpy.loadtxt and the usual XAFS column-file readers
// take the files as they are. The values are the tables' values, printed
// as the tables print them (7 significant digits), so a file read back
// gives the table's numbers. Refusals are thrown as chiextract::Refusal.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chiextract/chiextract.hpp"

namespace chiextract {

// Which program made a reduction, when the caller knows it and the
// reduction does not (read_run cannot tell).
struct ExportOptions {
  std::optional<Variant> variant;  // overrides reduction.variant when set
};

// A finished run folder's reduction for the export. The tables print 7
// digits, so products made from them (k x chi, the S of BGR.DAT's header)
// differ in the last digit from the run's own values; the run is therefore
// made again from the folder's PARFILE and spectrum (a millisecond or so)
// and used when its four tables agree byte for byte with the folder's,
// which tells the program too (when `variant` does not give it). When the
// folder holds no PARFILE or no readable spectrum, the tables as read are
// used and `note` says why. Throws Refusal when the run made again gives
// other tables than the folder holds (PARFILE or the spectrum edited after
// the run, or the other program's run).
struct FolderRun {
  Reduction reduction;
  std::string spectrum;  // the spectrum file the run read (PARFILE's FNAME, else the echo's)
  bool recomputed = false;
  std::string note;      // why the tables' digits are used, when they are
};
FolderRun folder_run(const std::filesystem::path& dir, const std::optional<Variant>& variant);

// The texts of the two files.
struct ExportTexts {
  std::string chi;   // NAME.chi
  std::string chir;  // NAME.chir
};

// The two files' texts for a finished reduction. `provenance_json`, when
// given, is the text of the preparation's NAME.prep.json; its source files,
// checksums, E0, edge step and energy shifts go into the header. Throws
// Refusal naming `provenance_name` when that text is not a JSON object of
// the expected shape, or when the reduction holds no tables.
ExportTexts export_texts(const Reduction& reduction,
                         const std::optional<std::string>& provenance_json,
                         std::string_view provenance_name = "NAME.prep.json",
                         const ExportOptions& options = {});

// Writes NAME.chi and NAME.chir into `dir` (which must exist), each under a
// temporary name renamed when complete; nothing is written when a refusal
// comes first, and the first file is removed again when the second cannot
// be written. `name` must be a plain file name without '/'.
void write_export(const Reduction& reduction, const std::filesystem::path& dir,
                  std::string_view name, const std::optional<std::string>& provenance_json,
                  const ExportOptions& options = {});

}  // namespace chiextract
