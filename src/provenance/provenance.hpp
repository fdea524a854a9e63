#pragma once
// NAME.prep.json, the provenance of a prepared spectrum, as one typed
// record: its members are named for the record's keys, declared in the
// record's order, and hold the values as the record holds them (a 32-bit
// PARFILE value as the double of its shortest decimal, a series' energies
// to the meV). provenance_text() is the one writer of its JSON and
// read_provenance() the one reader.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "provenance/json.hpp"
#include "chiextract/merge.hpp"

namespace chiextract::beamline {

// A column of the file read that went into the spectrum.
struct ProvenanceColumn {
  int number = 0;     // from 1
  std::string label;  // "" when the file names none
  std::string role;   // "energy", "mu", "i0", "itrans", "ifluor"
};

// A dataset of an HDF5 spectrum, in place of a column.
struct ProvenanceDataset {
  std::string path;  // relative to the entry
  std::string role;
  std::string units;
};

// The pre-edge line, in E - E0 (eV).
struct ProvenancePreEdge {
  double from = 0, to = 0;  // the range fitted over
  int points = 0;
  double at_e0 = 0, slope = 0;
};

// The post-edge curve, coefficients[0] + coefficients[1] (E - E0) + coefficients[2] (E - E0)^2.
struct ProvenancePostEdge {
  double from = 0, to = 0;
  int points = 0;
  int degree = 2;  // less where the range holds too few points
  std::array<double, 3> coefficients{};
};

// How the spectrum was normalised beyond the fits' own figures: the
// post-edge curve's terms asked for, whether the XANES is flattened, the
// curves' own step (edge_step differs where a step was fixed), and where
// each figure came from: "found" (by the rule, or from the data),
// "project" (as the file's owner chose it, an Athena group's) or "given"
// (by an option).
struct ProvenanceNormalisation {
  int nnorm = 3;
  bool flatten = true;
  double fitted_step = 0;
  // The program whose way the owner's ranges were taken ("Athena", "Athena
  // with Larch"; none where no range was the owner's).
  std::optional<std::string> program;
  struct From {
    std::string e0 = "found", pre_edge = "found", post_edge = "found", nnorm = "found", step = "found",
                flatten = "found";
    std::string program = "project";  // the file's header names it, or "found" from the step the group stores
  } from;
};

// The widths of the bins points were averaged into.
struct ProvenanceBins {
  double above_edge_k = 0, below_edge_eV = 0, beyond_grid_k = 0;
};

// The PARFILE line.
struct ProvenanceParfile {
  std::string FNAME;
  double X1 = 0, X2 = 0, XX1 = 0, XX2 = 0, FLAT = 0;
  int KPOWER = 0;
  double S = 0;
};

// The options given, by their long names; each is written only when given
// (an empty text, false, 0 or none: not given). For an HDF5 spectrum
// `energy`, `mu`, `trans` and `fluo` name datasets, and the last three
// follow the others.
struct ProvenanceOptions {
  std::string energy;
  std::optional<std::string> mu;
  std::optional<std::array<std::string, 2>> trans, fluo;
  std::optional<double> e0;
  std::optional<std::array<double, 2>> pre, post;
  bool raw = false;
  std::string units;
  std::optional<double> dspacing;
  std::string name;
  std::optional<std::array<double, 2>> range, window;
  std::optional<double> flat;
  std::optional<int> kpower;
  std::optional<double> s;
  // A merge's.
  int scan = 0;
  std::optional<std::array<std::string, 2>> ref;
  std::optional<double> ref_e0;
  bool align = false;
  double shift = 0;
  std::optional<double> deglitch;
  bool drop_outliers = false;
  std::vector<double> remove;
};

// A spectrum calibrated on its reference foil.
struct ProvenanceCalibration {
  std::array<std::string, 2> ref;      // the columns (datasets) of the foil
  std::string formula;                 // its mu, as the file names them
  std::string how;                     // how its edge is found
  double reference_edge = 0;           // eV, on the measured scale
  double edge_step = 0, noise = 0;     // of the foil's mu
  std::optional<double> edge_at;       // eV, where the edge was put (none: left where found)
  std::string edge_at_how;             // what that energy is
  double energy_shift = 0;             // eV added to the measured energies
  std::optional<double> e0_offset;     // --e0 ref: E0 at the calibrated edge plus this
};

// What became of one scan of a series.
struct ProvenanceScan : ScanStanding {
  std::optional<std::string> source;  // the file's name
  std::string source_path;            // the file as given
  std::optional<std::string> sha256;
  std::optional<int> scan;            // its number in the file
  std::vector<double> glitches;
  std::vector<ScanSuspect> suspects;  // each size to a millionth of the edge step
  std::vector<double> removed;
  bool deglitched = false;
};

// The record. A member that may be null is optional; so is one the
// preparation always sets but a record read back may lack, where a reader
// tells the two apart (source, sha256, formula, e0, edge_step, the edge
// fits, normalized, parfile, scans_used, points_dropped).
struct Provenance {
  std::optional<std::string> source;  // the file read, its name
  std::string source_path;            // as given
  std::optional<std::string> sha256;  // of the whole file ("" for arrays of no file)
  std::size_t bytes = 0;
  std::string format;                 // "XDI", "columns", "scan log", "Athena", "HDF5"
  Json format_facts;                // what only this format states, under its name ("scan_log"); null: none
  std::optional<std::array<int, 2>> data_lines;  // the lines of the rows read (none of an HDF5 spectrum)
  std::variant<std::vector<ProvenanceColumn>, std::vector<ProvenanceDataset>> columns;
  std::optional<std::string> formula;
  std::string energy_units, energy_units_how;
  std::optional<ProvenanceCalibration> calibration;  // written only then
  std::optional<double> dspacing;
  std::optional<double> e0, e0_found, e0_stated;
  std::optional<std::string> e0_stated_where;
  std::optional<double> edge_step;
  std::optional<ProvenancePreEdge> pre_edge;
  std::optional<ProvenancePostEdge> post_edge;
  std::optional<bool> normalized;
  std::optional<ProvenanceNormalisation> normalisation;
  int points_read = 0, points_merged = 0, points_written = 0;
  bool binned = false;
  std::optional<ProvenanceBins> bins;         // none unless this spectrum's points were binned
  std::string title;
  std::string xanes;                          // NAME.nor ("": none, written as null)
  std::optional<std::string> spectrum;        // NAME.dat; none for a XANES scan
  std::optional<ProvenanceParfile> parfile;   // none for a XANES scan
  std::optional<std::string> exafs_refused;   // why a XANES scan has no spectrum (written only then)
  ProvenanceOptions options;
  std::vector<std::string> warnings;
  std::string version;
  // Of a series (written only then).
  std::optional<std::vector<ProvenanceScan>> scans;
  std::optional<int> scans_used, points_dropped;
  bool not_repeats_merged = false;            // --force merged scans refused as not repeats (written only then)
  // Of an HDF5 spectrum (written only then).
  std::optional<std::string> entry;
  std::optional<std::size_t> row, spectrum_index;
  std::optional<double> time;
};

// The record's "options" object of the options given; `recipe_last`: mu,
// trans and fluo after the others.
Json options_record(const ProvenanceOptions& o, bool recipe_last);

// The record's text: two blanks an indent, bytes that are not UTF-8 as
// U+FFFD, a newline at the end.
std::string provenance_text(const Provenance& record);

// Why a record's text cannot be read, as a reader's message goes on: "it
// is not a JSON document", "\"e0\" is not a number".
class ProvenanceProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The record of `text`: the members its readers use (the export's header,
// an Athena project's group and the batch: source, sha256, format and its
// facts, formula, e0, e0_found, edge_step, the edge fits, normalized, the
// normalisation, title, xanes, parfile, exafs_refused, scans with their
// source, sha256, scan, E0s, shift, deviation, flags, glitches and removed
// points, scans_used, points_dropped; a series' rows: the calibration's
// reference edge and shift); the others keep their defaults. A member
// absent or null stays empty. Throws ProvenanceProblem for text that is not
// a JSON object, and for a member read that is not of its type.
Provenance read_provenance(std::string_view text);

// The record's key of a format's own facts: its name in lower case, with
// '_' for a blank ("scan log" -> "scan_log").
std::string format_key(std::string_view format);

inline constexpr std::string_view kRecordSuffix = ".prep.json";

// The NAME.prep.json records in `folder`, in no order (none when it cannot
// be read; `error` says why then).
std::vector<std::filesystem::path> records_in(const std::filesystem::path& folder, std::error_code& error);

}  // namespace chiextract::beamline
