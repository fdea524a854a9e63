#pragma once
// What a reader of a beamline file gives the preparation: the file's
// scans, each a table of named columns of numbers and what the file states
// of it. The preparation (energy units, the mu formula, E0, normalisation,
// binning, merging, calibration, glitches) works on these and never knows
// the format the numbers came from.
//
// How a format joins
// ------------------
// A format is one room, src/readers/NAME/, holding a reader
//
//   bool NAME_recognises(std::string_view bytes);   // by content, not by extension
//   ScanSource read_NAME(const SourceBytes& source); // every scan of the file
//
// and one entry in the table of formats in readers/source.cpp (tried in
// order; plain columns last, as it takes any text). The reader checks its
// input once: a file it cannot read throws Refusal naming the file and the
// scan or group ("Error reading file F: scan 3: ..."), never a crash, and
// a hostile file is bounded in time and memory. It fills a Scan per
// spectrum the file holds, in file order; the preparation then picks the
// ones asked for (--scan, --group) by `number` or `name`, so a reader of a
// file of many spectra (an HDF5 stack) gives them all in one ScanSource
// and never makes text of them. A caller that has the arrays already (the
// batch, the Python module) fills a Scan itself and prepares it with
// prepare_scan() (prep/prepare_scan.hpp): arrays in, Prepared out.
// What only one format knows goes into `extras`, which the provenance
// record keeps under the format's name; the reader's own --list output is
// the room's listing function, which chiextract-prep calls by format.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provenance/json.hpp"
#include "readers/scan_table.hpp"

namespace chiextract::beamline {

// The edge energy a file states, and where.
struct StatedEdge {
  double energy = 0;  // eV
  std::string where;  // "Scan.edge_energy", "line 4", "bkg_e0"
};

// The program that fitted a file's owner's normalisation (an Athena
// project's header names it): each takes the points at a range's ends its
// own way, and Athena fits a line where it is asked for a quadratic over a
// short post-edge range (prep/edge_choice.hpp).
enum class OwnerProgram { athena, athena_larch };

// Choices the file's owner made by hand for this spectrum (an Athena
// group's normalisation), which the preparation takes in place of its own
// rules and says so. Energies relative to E0 in eV; k in 1/A.
struct OwnerChoices {
  std::optional<std::array<double, 2>> pre_edge;   // the pre-edge line's range
  std::optional<std::array<double, 2>> post_edge;  // the normalisation curve's range
  std::optional<std::array<double, 2>> k_range;    // the analysis range
  std::optional<double> e0;  // the edge energy chosen (eV): E0 unless --e0 says otherwise
  // The post-edge polynomial's number of terms as stated (an Athena
  // group's bkg_nnorm: 1 a constant, 2 a line, 3 a quadratic).
  std::optional<double> post_terms;
  // A step fixed by hand, and what fixed it ("bkg_fixstep and bkg_step";
  // "is_nor" for mu normalised already, whose step is 1).
  std::optional<double> step;
  std::string step_keys;
  bool normalised = false;  // mu normalised already (is_nor): a step of 1, and no pre-edge line where none is fitted
  // The step the owner's program found, where the owner fixed none (an
  // Athena group's bkg_step): the fits of the program named give it back,
  // unless the group was last normalised by the other program.
  std::optional<double> found_step;
  OwnerProgram program = OwnerProgram::athena;
  std::optional<bool> flatten;  // whether the XANES is flattened (bkg_flatten)
  std::string where;  // what they were read from, for the reasons: "the project's group 3"
};

// One spectrum of a file: rows x columns of numbers, row by row, and what
// the header states of it.
struct Scan : ScanTable {
  std::string title;                   // the spectrum's title the file states ("" none)
  std::optional<StatedEdge> edge;      // the edge energy the file states
  std::optional<double> dspacing;      // the monochromator's d spacing (Angstrom)
  // The labels follow XDI's names: with no --mu/--trans/--fluo, mu is
  // mutrans, else mufluor, else i0 with itrans, else i0 with ifluor.
  bool standard_names = false;
  int mu_column = -1;                  // the column the file states is mu (from 0; -1 none)
  int number = 0;                      // the file's own number of it (scan-log #S, group from 1); 0 none
  std::string name;                    // the file's own name of it (scan-log command, group label)
  OwnerChoices owner;
  Json extras;                         // per-format facts for the record (null: none)
};

// The bytes of a file and its name as messages give it.
struct SourceBytes {
  std::filesystem::path path;
  std::string_view bytes;
};

// Every scan of a file, as its format's reader found them.
struct ScanSource {
  std::string format;       // the record's "format": "XDI", "columns", "scan log"
  std::string format_text;  // as the summary names it: "XDI", "column file", "scan-log file"
  std::vector<Scan> scans;  // in file order; a text file's blocks of rows, header numbers too
  // The scans carry the file's own numbers (scan-log #S): --scan N picks by
  // `number`, not by position, and every scan counts (no block of header
  // numbers to pass over).
  bool numbered = false;
};

}  // namespace chiextract::beamline
