#pragma once
// The preparation of one scan already read: arrays in, Prepared out. What
// prepare() does after reading a file, for callers that hold the scan
// (a series, a stack of spectra, the batch, the Python module).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "prep/binning.hpp"
#include "prep/edge.hpp"
#include "readers/energy_units.hpp"
#include "readers/scan.hpp"
#include "provenance/provenance.hpp"
#include "provenance/json.hpp"
#include "prep/xanes.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::beamline {

// Where a scan came from, for messages, the default NAME and the record.
struct ScanOrigin {
  std::filesystem::path path;  // the file, as messages name it ("" for arrays of no file)
  std::string sha256;          // of the whole file ("" when none)
  std::size_t bytes = 0;       // its size
  std::string format = "columns";          // the record's "format"
  std::string format_text = "column file"; // as the summary's "Read" line names it
  std::vector<std::string> warnings;       // the reading's, said first ("Warning: " added)
};

// The origin of a scan of `source`, a file of `bytes`.
ScanOrigin origin_of(const ScanSource& source, const SourceBytes& bytes);

// What the preparation of a scan found and chose beside the Prepared
// figures: the summary lines and the record are made from these.
struct ScanFacts {
  bool name_clash = false;        // NAME took "_prep": the file read is DIR/stem.dat
  std::string format_text;        // "XDI", "column file", ...
  int rows = 0, columns = 0;      // of the scan read
  int first_line = 0, last_line = 0;  // its rows' source lines
  int energy_column = 0;          // from 0
  std::string energy_label;       // its label, or "colN"
  EnergyUnit unit = EnergyUnit::eV;
  std::string unit_how;
  std::optional<double> dspacing;
  std::vector<std::string> column_notes;  // said after the "Read" line
  std::string e0_how;             // "as --e0 gives", "found at ..."
  bool e0_owner = false;          // E0 is the file owner's choice (an Athena group's bkg_e0)
  std::vector<std::string> edge_notes;  // whose the edge ranges, terms, step and flattening are (none: the rule's)
  ProvenanceNormalisation normalisation;
  std::optional<StatedEdge> stated;
  EdgeStep edge;
  Binning binning;
  std::size_t before_binning = 0; // points before binning
  std::vector<std::string> range_reasons;  // why X1, X2 and the window, a line each (ParfileChoice)
  std::string fixed_reason;                // why FLAT, KPOWER and S
  std::vector<std::string> given;  // the options that replaced chosen PARFILE values
  Json extras;                   // the scan's per-format facts (null: none)
};

struct ScanResult {
  Prepared prepared;  // summary and provenance empty
  ScanFacts facts;
};

// What the prepared scan is for: a spectrum to write (normalised unless
// --raw, with a warning on an edge step outside what the programs are tuned
// to when --raw), or one scan of a series to merge (mu as measured; the
// merged spectrum gets the warnings on its own edge step).
enum class ScanUse { spectrum, merging };

// Prepares `scan` (nullptr: the file holds no data rows, refused) as
// prepare() prepares the last block of a file: the scan's problem and a
// scan of one column are refused, then the columns are chosen, mu formed,
// the energies calibrated on the reference foil when `calibration` is
// given, E0 found, the edge step, normalisation, binning and PARFILE values
// made. Throws Refusal as prepare() does.
ScanResult prepare_scan(const Scan* scan, const ScanOrigin& origin, const PrepOptions& options,
                        ScanUse use = ScanUse::spectrum, const RefCalibration* calibration = nullptr);

// The summary lines of a prepared scan, in the order the program prints
// them, and each part of them for a caller composing its own (a series).
std::vector<std::string> summary_lines(const Prepared& p, const ScanFacts& f);
std::optional<std::string> name_line(const Prepared& p, const ScanFacts& f);
std::string read_line(const Prepared& p, const ScanFacts& f);
std::string energy_line(const Prepared& p, const ScanFacts& f);
std::optional<std::string> calibration_line(const Prepared& p);
std::string e0_line(const Prepared& p, const ScanFacts& f);
std::vector<std::string> edge_lines(const Prepared& p, const ScanFacts& f);
std::string points_line(const Prepared& p, const ScanFacts& f);
std::vector<std::string> parfile_lines(const Prepared& p, const ScanFacts& f);

// The provenance record of a prepared scan.
Provenance scan_provenance(const Prepared& p, const ScanFacts& f, const ScanOrigin& origin,
                           const PrepOptions& options);
// The record's "options": the one-file options given.
ProvenanceOptions provenance_options(const PrepOptions& options);

// What prepare_scan_record() makes: the record not yet text
// (prepared.provenance is empty), for a caller to amend.
struct PreparedRecord {
  Prepared prepared;
  Provenance record;
};

// prepare_scan() with the summary made and the record not yet text.
PreparedRecord prepare_scan_record(const Scan* scan, const ScanOrigin& origin, const PrepOptions& options,
                                   const RefCalibration* calibration = nullptr);

// A file read into `source` prepared as prepare() prepares it: its last
// scan, with a warning when blocks before it are long enough to be data.
PreparedRecord prepare_source_record(const ScanSource& source, const SourceBytes& bytes,
                                     const PrepOptions& options, const RefCalibration* calibration = nullptr);

}  // namespace chiextract::beamline
