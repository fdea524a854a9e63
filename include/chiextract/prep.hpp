#pragma once
// chiextract-prep as a library: a raw beamline file (XDI 1.0 or a plain
// column file) becomes a spectrum the programs read (E - E0 in eV and mu)
// and the PARFILE values chosen for it.
//
//   chiextract::PrepOptions opt;
//   opt.trans = {"i0", "itrans"};
//   chiextract::Prepared p = chiextract::prepare("pt_metal_rt.xdi", opt);
//   chiextract::write_prepared(p, ".", /*force=*/false);
//   chiextract::Reduction r = chiextract::reduce(p.parameters, p.spectrum,
//                                                chiextract::Variant::difference);
//
// Like the core library, it keeps no global state, never uses the current
// directory implicitly and never writes to the standard streams. Every
// refusal is thrown as chiextract::Refusal carrying the message the program
// prints (naming the file and the line, column or energy); nothing is
// written before prepare() has returned.
//
// The numeric steps of one scan (sorting and merging equal energies, E0,
// edge step, normalisation, binning, the choice of PARFILE values) are plain
// functions on energy and mu arrays in src/prep/ (steps.hpp
// lists them), and the reading of a file into scans (one room per format
// under src/readers/, behind readers/scan.hpp) is kept apart from
// forming mu (mu_formula.hpp), so that a caller preparing several scans can
// run them on each.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chiextract/chiextract.hpp"

namespace chiextract {

// Every option of chiextract-prep. A column (COL) is a 1-based column number
// ("3") or a column label, matched without regard to case.
struct PrepOptions {
  std::string energy;  // --energy COL; "": the column labelled `energy`, else the first
  // How mu is formed; at most one of the three. None: for XDI files
  // `mutrans` (`xmu`), else `mufluor`, else `i0` with `itrans` (`it`,
  // `i1`), else `i0` with `ifluor` (`if`), passing over one that shows no
  // edge above its noise; for other files a refusal listing the columns.
  std::optional<std::string> mu;                   // --mu COL: mu as measured
  std::optional<std::array<std::string, 2>> trans;  // --trans I0 I1: ln(I0/I1)
  std::optional<std::array<std::string, 2>> fluo;   // --fluo IF I0: IF/I0, IF may be "a+b+c"
  std::optional<double> e0;        // --e0 EV: the edge energy, instead of finding it
  // --e0 find: E0 found from the data even where the file holds its
  // owner's choice (an Athena group's bkg_e0, else taken as E0).
  bool e0_find = false;
  // --pre E1 E2, --post E1 E2: the ranges of the pre-edge line and of the
  // post-edge curve, eV relative to E0, in place of the rule's (and of an
  // Athena group's bkg_pre1/2, bkg_nor1/2).
  std::optional<std::array<double, 2>> pre_edge;
  std::optional<std::array<double, 2>> post_edge;
  // --nnorm N: the post-edge polynomial's number of terms, 1 (a constant),
  // 2 (a line) or 3 (a quadratic, the rule's), in place of the rule's (and
  // of an Athena group's bkg_nnorm).
  std::optional<int> nnorm;
  // --raw: mu as measured, not normalised, written whatever its edge step
  // (a step of zero or below is warned of, and no NAME.nor written then).
  bool raw = false;
  std::string units;               // --units eV|keV|deg ("": as the file states, else guessed)
  std::optional<double> dspacing;  // --dspacing D, Angstrom (for --units deg)
  // --name NAME ("": the file's base name cut to 12 characters, with "_prep"
  // in place of its end when DIR/NAME.dat would be the file read)
  std::string name;
  std::filesystem::path dir;       // --dir DIR, where write_prepared() is to write ("": the current directory)
  bool force = false;              // --force: overwrite an existing PARFILE; prepare an edge not above its noise
  // --range X1 X2, --window XX1 XX2, --flat F, --kpower N, --s S: override
  // the chosen PARFILE values (energies above the edge, eV).
  std::optional<std::array<float, 2>> range;
  std::optional<std::array<float, 2>> window;
  std::optional<float> flat;
  std::optional<int> kpower;
  std::optional<double> s;
};

// A reference foil measured with the spectrum, behind the sample (between
// the second and third chambers): its mu = ln(A/B) of two columns, or of
// two datasets of an HDF5 series (Hdf5Selection::reference). Its edge (the
// largest derivative of its mu, refined between points) is found on the
// energies as measured, and the spectrum's energies are shifted so that it
// lands on `edge_at`: every spectrum of a series calibrated on its own foil
// lands on one energy scale.
struct RefCalibration {
  std::array<std::string, 2> ref;   // --ref A B (of an HDF5 series, its selection's datasets)
  // eV; none: the edge is found and the energies stay as measured (the first
  // spectrum of a series, whose edge the others are then put on).
  std::optional<double> edge_at;
  std::string edge_at_how;          // what edge_at is, for the record: "--ref-e0 8979", ...
  // --e0 ref: E0 at the calibrated edge plus this offset (eV, found on the
  // first spectrum of the series) instead of found.
  std::optional<double> e0_offset;
};

// What the calibration on a reference foil found and did.
struct Calibrated {
  RefCalibration asked;
  std::string formula;               // "ln(itrans/irefer)", as the file names the columns
  double reference_edge = 0;         // eV, on the measured scale
  double edge_step = 0, noise = 0;   // of the foil's mu: its edge against the scatter of its points
  double energy_shift = 0;           // eV added to the measured energies
};

// A column of the file that went into the spectrum.
struct PrepColumn {
  int number = 0;     // 1-based
  std::string label;  // as the file names it ("" when it names none)
  std::string role;   // "energy", "mu", "i0", "itrans", "ifluor"
};

// The XANES of a scan, point by point on its own energies (before any
// binning): the columns of NAME.nor, and the edge fits they were made with.
struct Xanes {
  std::string source;             // what the numbers were read from, as NAME.nor names it
  std::vector<double> energy;     // eV, as measured (calibrated)
  std::vector<double> mu;         // mu as formed from the columns, not normalised
  std::vector<double> pre_edge;   // the pre-edge line
  std::vector<double> post_edge;  // the post-edge curve
  std::vector<double> norm;       // (mu - pre-edge line) / edge step
  std::vector<double> flat;       // norm below E0; above it (mu - post-edge curve + F) / step, F the
                                  // post-edge curve minus the pre-edge line at E0 (F = step unless fixed)
  std::vector<double> dflat;      // d flat / dE, per eV
  double pre_at_e0 = 0, pre_slope = 0;  // the pre-edge line: pre_at_e0 + pre_slope (E - E0)
  std::array<double, 3> post{};         // the post-edge curve: post[0] + post[1] (E - E0) + post[2] (E - E0)^2
  bool flattened = true;                // false: flat is norm (the file's owner flattens none)
};

// What prepare() made of one file.
struct Prepared {
  std::filesystem::path source;  // the file read, as given
  std::string name;        // NAME: the spectrum is NAME.dat, the provenance NAME.prep.json
  Spectrum spectrum;       // title; x = E - E0 (eV), mu as written; source = "NAME.dat"
  Parameters parameters;   // FNAME = "NAME.dat" and the chosen (or given) values
  double e0 = 0;                     // the E0 used, eV
  std::optional<double> e0_found;    // the E0 found (empty when --e0 gave it)
  std::optional<double> e0_stated;   // the edge energy the file states, if any
  double edge_step = 0;              // of mu as measured
  // The ranges the pre-edge line and the post-edge curve were fitted over,
  // eV relative to E0 (as NAME.prep.json records them).
  std::array<double, 2> pre_edge{}, post_edge{};
  bool normalized = true;
  int points_read = 0;     // rows of data read
  int points_merged = 0;   // rows merged away into a point of equal energy
  int points_written = 0;  // points of the spectrum
  bool binned = false;     // neighbouring points were averaged to keep within 1000
  std::vector<PrepColumn> columns;
  std::string formula;     // e.g. "ln(i0/itrans)", "(ifluor1+ifluor2)/i0", "mutrans"
  std::string provenance;  // the JSON text of NAME.prep.json
  // The XANES of NAME.nor (xanes_text() makes the file's text when it is
  // written, so a caller that writes no NAME.nor formats none).
  Xanes xanes;
  // Set when the scan holds too few points above the edge for the EXAFS
  // analysis (a XANES scan): why; then `spectrum` and `parameters` are
  // empty, and only NAME.nor and NAME.prep.json are written.
  std::optional<std::string> exafs_refused;
  std::optional<Calibrated> calibrated;  // set when calibrated on a reference foil
  std::vector<std::string> summary;   // what was done, the lines the program prints, in order
  std::vector<std::string> warnings;  // "Warning: ...", the lines it prints on standard error
};

// Reads `file` and prepares its spectrum and PARFILE values. Throws Refusal
// with the program's message when the file cannot be used.
Prepared prepare(const std::filesystem::path& file, const PrepOptions& options);

// The same calibrated on a reference foil: refused, besides, when the
// foil's columns are missing or cannot form mu, when its mu shows no edge
// or one whose step is under 10 times the noise of its points (naming
// both; with options.force prepared with a warning), and when its edge
// lies more than 25 eV from calibration.edge_at (likewise).
Prepared prepare(const std::filesystem::path& file, const PrepOptions& options, const RefCalibration& calibration);

// How the spectra of a series get their E0: each its own (found, or the
// one --e0 EV gives all), the first spectrum's (--e0 first), or at each
// spectrum's calibrated reference edge plus one offset found on the first
// spectrum (--e0 ref, which needs a reference foil).
enum class SeriesE0 { own, first, reference };

// What the spectra of a series are prepared with, settled on its first.
struct SeriesPrep {
  PrepOptions options;                        // options.e0 set for SeriesE0::first
  std::optional<RefCalibration> calibration;  // with a reference foil
};

// A spectrum prepared with these options and calibration (null: none).
using PrepareWith = std::function<Prepared(const PrepOptions&, const RefCalibration*)>;

// Settles how every spectrum of a series is prepared, from its first
// (`first`, named `first_name` in the records): with a reference foil
// `ref`, its edge put on `ref_e0` (the foil's tabulated edge) when given,
// else on the edge of the first spectrum's foil; E0 as `e0` asks. Throws
// what `first` throws, and Refusal for --e0 ref without a foil.
SeriesPrep settle_series(const PrepOptions& options, const std::optional<std::array<std::string, 2>>& ref,
                         std::optional<double> ref_e0, SeriesE0 e0, std::string_view first_name,
                         const PrepareWith& first);

// chiextract-prep --list: the scans a file of several holds (a scan-log file:
// each scan's #S number, points, command and column labels), one line
// each, or with `json` a JSON array of objects (scan, command, points,
// labels). Throws Refusal for a file that cannot be read, or whose format
// lists nothing.
std::string list_scans(const std::filesystem::path& file, bool json);

// The text of NAME.dat: the title in apostrophes (an apostrophe doubled),
// then one point per line, E - E0 and mu, each the shortest text that reads
// back as the same float.
std::string spectrum_text(const Spectrum& spectrum);

// The text of NAME.nor: energy, mu, the pre-edge line, the post-edge
// curve, mu normalised, flattened (the post-edge curve's bend divided out
// above E0) and its derivative, one row per point, with the title, the
// source, mu's formula, E0, the edge step and both edge fits in its '#'
// header.
std::string xanes_text(const Prepared& prepared);

// Where write_prepared() put the files.
struct PrepWritten {
  std::filesystem::path spectrum;    // DIR/NAME.dat (empty for a XANES scan)
  std::filesystem::path parfile;     // DIR/PARFILE or DIR/PARFILE.new (empty for a XANES scan)
  std::filesystem::path provenance;  // DIR/NAME.prep.json
  std::filesystem::path xanes;       // DIR/NAME.nor (empty when there is no XANES: --raw of a step <= 0)
  bool parfile_kept = false;         // an existing PARFILE was kept (without force)
  std::string message;               // what to tell the user of PARFILE ("" when nothing)
};

// Writes NAME.dat, PARFILE (or PARFILE.new when `dir` holds a PARFILE and
// not `force`), NAME.prep.json and NAME.nor into `dir` ("" is the current
// directory), creating `dir` when missing; for a XANES scan
// (`exafs_refused`) only NAME.nor and NAME.prep.json. Each file is written
// under a temporary name in `dir`, and all are renamed once all are complete.
// Throws Refusal ("Error writing file ...") when one cannot be written (no
// temporary file is left behind, and no file of the three is replaced), or
// when one of the three would replace the file read.
PrepWritten write_prepared(const Prepared& prepared, const std::filesystem::path& dir, bool force);

}  // namespace chiextract
