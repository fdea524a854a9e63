#pragma once
// The table of a new user's everyday mistakes: its rows, the programs they
// run and the steps that make their fixtures (user_mistakes_steps.cpp).
// The rows are kept by subject, each file a part of the one table:
// user_mistakes_test.cpp holds most, and the test that runs them all;
// user_mistakes_series.cpp those of results files and batches.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace e2e {

// The programs a row can run; a companion that is not built skips its rows.
struct Tool {
  const char* name;
  const char* path;  // empty when the program is not built
};

#ifndef CHIEXTRACT_PREP_BIN
#define CHIEXTRACT_PREP_BIN ""
#endif
#ifndef CHIEXTRACT_BATCH_BIN
#define CHIEXTRACT_BATCH_BIN ""
#endif
#ifndef CHIEXTRACT_EXPORT_BIN
#define CHIEXTRACT_EXPORT_BIN ""
#endif
#ifndef CHIEXTRACT_PLOT_BIN
#define CHIEXTRACT_PLOT_BIN ""
#endif

inline const Tool kCore{"chiextract", CHIEXTRACT_BIN};
inline const Tool kNorm{"chiextract_norm", CHIEXTRACT_NORM_BIN};
inline const Tool kPrep{"chiextract-prep", CHIEXTRACT_PREP_BIN};
inline const Tool kBatch{"chiextract-batch", CHIEXTRACT_BATCH_BIN};
inline const Tool kExport{"chiextract-export", CHIEXTRACT_EXPORT_BIN};
inline const Tool kPlot{"chiextract-plot", CHIEXTRACT_PLOT_BIN};

inline const fs::path kRawDir{RAW_DATA_DIR};
inline const char* const kNoTables[] = {"FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT"};

// --- fixture steps -----------------------------------------------------------------

using Step = std::function<void(const Scratch&)>;

// A file of the given text; a PARFILE of it.
Step text_file(std::string name, std::string text);
Step parfile(std::string text);
// A bundled file copied in, under its own name or `as`.
Step copy_of(fs::path from, std::string as = {});
// A raw beamline file of the project's copies.
Step raw_file(std::string name);
// A spectrum file made from a bundled one with each point (x, mu) changed.
Step points_of(fs::path from, std::string as, std::function<void(std::vector<std::pair<double, double>>&)> edit);
// A text file made from a bundled one with one line (from 1) replaced.
Step line_replaced(fs::path from, std::string as, std::size_t line, std::string by);
// A program run in the folder first (a run to plot or export, a
// preparation to batch), which must end with exit status 0.
Step ran(const Tool& tool, std::vector<std::string> args = {});
// A raw file cut after `last_ev`: a XANES scan.
Step raw_cut(std::string name, std::string as, double last_ev);
// A column file made of a raw file's rows, under `header`, its first column
// (the energy, eV) changed by `first`: its rows alone, in keV, a Bragg
// angle.
Step rows_of(std::string name, std::string as, std::string header, std::function<double(double)> first);
double same(double e);
double kev_of(double e);
// The Bragg angle (degrees) of Si(111) as feo_rt1.xdi states it, d = 3.13553 A.
double feo_theta(double e);
// An Athena project of the bundled ones (tests/data/athena), under its own
// name; with `cut`, only its first `cut` bytes (a download cut short).
Step project(std::string name, std::size_t cut = 0);
// A change of spectrum k's I0 and I1 (the rows of a stack).
using ScanEdit = std::function<void(hsize_t k, std::span<double> i0, std::span<double> i1)>;
// An HDF5 file of quick scans made from the raw APS10BM_2019.dat (energy,
// Io, It of every row): `entries` top-level groups (one: "entry", else
// "1.1", "2.1", ...), each holding data/energy [points] in eV (in keV with
// its units attribute saying so, when `kev`) and the stacks data/I0 and
// data/I1 [spectra, points], written with libhdf5; `edit` changes each
// spectrum's counts; `left_open`: by a writer in SWMR mode that died before
// closing the file.
Step quick_scans_h5(std::string name, hsize_t spectra, int entries = 1, bool kev = false, ScanEdit edit = {},
                    bool left_open = false);

// --- the table ---------------------------------------------------------------------

struct Mistake {
  std::string name;
  std::vector<Step> given;
  Tool tool;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> said;      // words standard output and error together hold
  std::vector<std::string> made;      // files (relative to the folder) that must exist
  std::vector<std::string> not_made;  // files that must not exist
  std::vector<std::string> not_said = {};  // words no output may hold
  bool slow = false;  // seconds of plain run: left out of sanitizer builds
  std::vector<std::string> said_in_order = {};  // words the output holds in this order
};

// The tables a refused run must not leave, and those with more files.
std::vector<std::string> tables();
std::vector<std::string> with_tables(std::vector<std::string> more = {});

inline const fs::path kFeoData = kFeo;  // FeO, -211 to 961 eV, 412 points
inline const std::string kFeoPar = "'feo.dat' 30 850 50 800 0.5 2 0\n";

// The rows of results files and batches, and their checks beyond words and
// files (user_mistakes_series.cpp).
std::vector<Mistake> series_mistakes();
void check_series(const Mistake& m, const Scratch& dir);

}  // namespace e2e
