// The everyday mistakes of a new user, one row each: a small fixture made
// from the bundled spectra and raw files, the command, its exit status, the
// words its output must hold, and the files that must and must not be there
// afterwards. A result that may be wrong must be said out loud; a refusal
// must leave no table behind.
//
// A row is a few lines: the fixture is a list of steps (write a PARFILE,
// copy a bundled file, edit a spectrum's points), the command a program and
// its arguments, run in a scratch folder with standard input from /dev/null.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace e2e {
namespace {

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

const Tool kCore{"chiextract", CHIEXTRACT_BIN};
const Tool kNorm{"chiextract_norm", CHIEXTRACT_NORM_BIN};
const Tool kPrep{"chiextract-prep", CHIEXTRACT_PREP_BIN};
const Tool kBatch{"chiextract-batch", CHIEXTRACT_BATCH_BIN};
const Tool kExport{"chiextract-export", CHIEXTRACT_EXPORT_BIN};
const Tool kPlot{"chiextract-plot", CHIEXTRACT_PLOT_BIN};

const fs::path kRawDir{RAW_DATA_DIR};
const char* const kNoTables[] = {"FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT"};

// --- fixture steps -----------------------------------------------------------------

using Step = std::function<void(const Scratch&)>;

// A file of the given text.
Step text_file(std::string name, std::string text) {
  return [=](const Scratch& dir) { dir.write(name, text); };
}

Step parfile(std::string text) { return text_file("PARFILE", std::move(text)); }

// A bundled file copied in, under its own name or `as`.
Step copy_of(fs::path from, std::string as = {}) {
  return [=](const Scratch& dir) { dir.copy_in(from, as); };
}

// A raw beamline file of the project's copies.
Step raw_file(std::string name) { return copy_of(kRawDir / name); }

// A spectrum file made from a bundled one with each point (x, mu) changed.
Step points_of(fs::path from, std::string as,
               std::function<void(std::vector<std::pair<double, double>>&)> edit) {
  return [=](const Scratch& dir) {
    Points p = read_points(from);
    edit(p.xy);
    dir.write(as, write_points(p));
  };
}

// A text file made from a bundled one with one line (from 1) replaced.
Step line_replaced(fs::path from, std::string as, std::size_t line, std::string by) {
  return [=](const Scratch& dir) {
    std::vector<std::string> lines = split_lines(read_file(from));
    lines.at(line - 1) = by;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    dir.write(as, text);
  };
}

// A program run in the folder first (a run to plot or export, a
// preparation to batch), which must end with exit status 0.
Step ran(const Tool& tool, std::vector<std::string> args = {}) {
  return [=](const Scratch& dir) {
    const RunResult r = run(dir, Program{tool.name, tool.path}, args);
    ASSERT_EQ(r.status, 0) << tool.name << ": " << r.out << r.err;
  };
}

// A raw file cut after `last_ev`: a XANES scan.
Step raw_cut(std::string name, std::string as, double last_ev) {
  return [=](const Scratch& dir) {
    std::string text;
    for (const std::string& l : split_lines(read_file(kRawDir / name)))
      if (l.starts_with("#") || std::stod(l) <= last_ev) text += l + "\n";
    dir.write(as, text);
  };
}

// A column file made of a raw file's rows, under `header`, its first column
// (the energy, eV) changed by `first`: its rows alone, in keV, a Bragg
// angle.
Step rows_of(std::string name, std::string as, std::string header, std::function<double(double)> first) {
  return [=](const Scratch& dir) {
    std::string text = header;
    for (const std::string& l : split_lines(read_file(kRawDir / name))) {
      std::istringstream words(l);
      std::vector<double> v;
      for (double x; words >> x;) v.push_back(x);
      std::string rest;
      words.clear();
      if (v.size() < 2 || (words >> rest) || l.starts_with("#")) continue;
      std::ostringstream row;
      row.precision(10);
      row << first(v[0]);
      for (std::size_t c = 1; c < v.size(); ++c) row << ' ' << v[c];
      text += row.str() + "\n";
    }
    dir.write(as, text);
  };
}
double same(double e) { return e; }
double kev_of(double e) { return e / 1000.0; }
// The Bragg angle (degrees) of Si(111) as feo_rt1.xdi states it, d = 3.13553 A.
double feo_theta(double e) { return std::asin(12398.4198 / (2 * 3.13553 * e)) * 180 / 3.141592653589793; }

// An Athena project of the bundled ones (tests/data/athena),
// under its own name; with `cut`, only its first `cut` bytes (a download
// cut short).
Step project(std::string name, std::size_t cut = 0) {
  return [=](const Scratch& dir) {
    const std::string bytes = read_file(kRawDir.parent_path() / "athena" / name);
    dir.write(name, cut ? bytes.substr(0, cut) : bytes);
  };
}

// A text attribute of an HDF5 object.
void text_attribute(hid_t object, const char* name, const std::string& value) {
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, value.size());
  const hid_t space = H5Screate(H5S_SCALAR);
  const hid_t attribute = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
  H5Awrite(attribute, type, value.data());
  H5Aclose(attribute);
  H5Sclose(space);
  H5Tclose(type);
}

// An HDF5 file of quick scans made from the raw APS10BM_2019.dat (energy,
// Io, It of every row): `entries` top-level groups (one: "entry", else
// "1.1", "2.1", ...), each holding data/energy [points] in eV (in keV with
// its units attribute saying so, when `kev`) and the stacks data/I0 and
// data/I1 [spectra, points], written with libhdf5.
Step quick_scans_h5(std::string name, hsize_t spectra, int entries = 1, bool kev = false) {
  return [=](const Scratch& dir) {
    std::ifstream in(kRawDir / "APS10BM_2019.dat");
    std::vector<double> energy, i0, i1;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::array<double, 5> v{};
      std::size_t n = 0;
      while (n < v.size() && words >> v[n]) ++n;
      std::string rest;
      if (n == v.size() && !(words >> rest)) energy.push_back(v[0]), i0.push_back(v[1]), i1.push_back(v[2]);
    }
    const hsize_t points = energy.size();
    std::vector<double> s0, s1;
    for (hsize_t k = 0; k < spectra; ++k)
      for (hsize_t p = 0; p < points; ++p) s0.push_back(i0[p]), s1.push_back(i1[p] * (1.0 - 0.01 * static_cast<double>(k)));
    const hid_t file = H5Fcreate(dir.file(name).c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    for (int e = 0; e < entries; ++e) {
      const std::string group = entries == 1 ? "entry" : std::to_string(e + 1) + ".1";
      const auto write = [&](const char* path, int rank, const hsize_t* dims, const std::vector<double>& v,
                             const char* units = nullptr) {
        const hid_t space = H5Screate_simple(rank, dims, nullptr);
        const hid_t set = H5Dcreate2(file, (group + "/data/" + path).c_str(), H5T_IEEE_F64LE, space, lcpl,
                                     H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
        if (units) text_attribute(set, "units", units);
        H5Dclose(set);
        H5Sclose(space);
      };
      const hsize_t stack[2] = {spectra, points};
      std::vector<double> in_kev = energy;
      for (double& e : in_kev) e /= 1000.0;
      if (kev)
        write("energy", 1, &points, in_kev, "keV");
      else
        write("energy", 1, &points, energy);
      write("I0", 2, stack, s0);
      write("I1", 2, stack, s1);
    }
    H5Pclose(lcpl);
    H5Fclose(file);
  };
}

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

std::vector<std::string> tables() { return {std::begin(kNoTables), std::end(kNoTables)}; }
std::vector<std::string> with_tables(std::vector<std::string> more = {}) {
  std::vector<std::string> t = tables();
  t.insert(t.end(), more.begin(), more.end());
  return t;
}

const fs::path kFeoData = kFeo;  // FeO, -211 to 961 eV, 412 points
const std::string kFeoPar = "'feo.dat' 30 850 50 800 0.5 2 0\n";
const std::string kSharedPar = "'x.dat' 30 600 50 550 0.5 2 0.3\n";  // for a list of prepared folders

void to_kev(std::vector<std::pair<double, double>>& xy) {
  for (auto& p : xy) p.first /= 1000.0;
}
void to_absolute(std::vector<std::pair<double, double>>& xy) {
  for (auto& p : xy) p.first += 7112.0;
}

std::vector<Mistake> mistakes() {
  return {
      // --- analysis range beyond the data -----------------------------------------
      {"keV spectrum run with an eV PARFILE",
       {parfile(kFeoPar), points_of(kFeoData, "feo.dat", to_kev)}, kCore, {}, 1,
       {"X1=30 to X2=850 (eV above the edge) holds 0 of its 412 points",
        "the data end at 0.961", "energies in keV"},
       {"HISTORY.DAT"}, tables()},
      {"absolute energies run with a PARFILE above the edge",
       {parfile(kFeoPar), points_of(kFeoData, "feo.dat", to_absolute)}, kCore, {}, 1,
       {"holds 0 of its 412 points", "absolute energies"}, {}, tables()},
      {"typo X2 = 8500 for data ending at 961 eV",
       {parfile("'feo.dat' 30 8500 50 800 0.5 2 0.3\n"), copy_of(kFeoData)}, kCore, {}, 0,
       {"analysis points", "lie beyond the data, which end at 961.1638 eV"},
       with_tables(), {}},
      {"spectrum ending a little inside the range still runs to the end",
       {parfile("'feo.dat' 30 1000 50 800 0.5 2 0.3\n"), copy_of(kFeoData)}, kNorm, {}, 0,
       {"4 of the 214 analysis points (k = 15.9375 to 16.125 1/A) lie beyond the data"},
       with_tables(), {}},
      {"a PARFILE of absolute energies for a spectrum above the edge",
       {parfile("'feo.dat' 7142 7962 7162 7912 0.5 2 0\n"), copy_of(kFeoData)}, kCore, {}, 1,
       {"the analysis range X1=7142 to X2=7962 lies beyond the k grid's end (k = 19.9375 1/A, 1514 eV above "
        "the edge): the limits look like absolute energies",
        "the abscissae of feo.dat run from -211.1629 to 961.1638 eV above the edge",
        "give X1=7142-E0 and X2=7962-E0, XX1=7162-E0 and XX2=7912-E0"},
       {"HISTORY.DAT"}, tables(), {"fewer than 3 points of the k grid"}},
      {"an analysis range past the grid's end",
       {parfile("'cu10k.dat' 30 1800 50 1450 0.5 2 0.3\n"), copy_of(kDataDir / "cu10k.dat")}, kCore, {}, 0,
       {"Warning: X2=1800 eV (k = 21.738867 1/A) lies beyond the k grid's end (k = 19.9375 1/A, 1514 eV "
        "above the edge): the analysis stops at the grid's end"},
       with_tables(), {}, {"beyond the data"}},
      {"k limits on an energy spectrum",
       {parfile("'feo.dat' 2.5 14 3 13.5 0.5 2 0.3\n"), copy_of(kFeoData)}, kCore, {}, 0,
       {"abscissae reach 961.1638", "look like energies in eV"}, with_tables(), {}},

      // --- a value lost in the spectrum file ----------------------------------------
      {"a record holding one number in mid-spectrum",
       {parfile("'feo.dat' 30 850 50 800 0.5 2 0.3\n"),
        line_replaced(kFeoData, "feo.dat", 300, "  500.0")},
       kCore, {}, 0, {"line 300 holds one number; its pair continues on line 301"},
       with_tables(), {}},

      {"PARFILE names the raw beamline file instead of a prepared spectrum",
       {parfile("'feo_rt1.xdi' 30 850 50 800 0.5 2 0\n"), raw_file("feo_rt1.xdi")}, kCore, {}, 1,
       {"Error reading file feo_rt1.xdi", "raw beamline file", "chiextract-prep"},
       {"HISTORY.DAT"}, tables()},

      {"a lost value makes the search run to its bound",
       {parfile(kFeoPar), line_replaced(kFeoData, "feo.dat", 300, "  500.0")}, kCore, {}, 1,
       {"did not settle within 100000 passes",
        "the reading warned: file feo.dat: line 300 holds one number"},
       {"HISTORY.DAT"}, tables(), {}, true},

      // --- PARFILE ------------------------------------------------------------------
      {"a decimal comma in PARFILE",
       {parfile("'feo.dat' 30 850 50 800 0,5 2 0\n"), copy_of(kFeoData)}, kCore, {}, 0,
       {"more than the eight values read: '0' on line 1", "decimal comma",
        "FLAT=0 KPOWER=5 S=2"},
       with_tables(), {}},
      {"a file name cut at 16 characters names no file",
       {parfile("'feo_powder_rt_2019.dat' 30 850 50 800 0.5 2 0.3\n"),
        copy_of(kFeoData, "feo_powder_rt_2019.dat")},
       kCore, {}, 1,
       {"Error opening file feo_powder_rt_2", "'feo_powder_rt_2019.dat' (22 characters)",
        "first 16 are kept"},
       {"HISTORY.DAT"}, tables()},

      // --- the command line -----------------------------------------------------------
      {"--help in a folder holding a PARFILE",
       {parfile(kFeoPar), copy_of(kFeoData)}, kCore, {"--help"}, 0,
       {"Usage: chiextract [SPECTRUM-FILE]", "--version"}, {}, with_tables({"HISTORY.DAT"})},
      {"--version of chiextract_norm", {parfile(kFeoPar), copy_of(kFeoData)}, kNorm,
       {"--version"}, 0, {"chiextract_norm 1.0.0"}, {}, with_tables({"HISTORY.DAT"})},
      {"an unknown option", {parfile(kFeoPar), copy_of(kFeoData)}, kCore, {"-v"}, 1,
       {"unknown option '-v'", "never begins with '-'"}, {}, with_tables({"HISTORY.DAT"})},
      {"an argument while PARFILE names the spectrum",
       {parfile("'feo.dat' 30 850 50 800 0.5 2 0.3\n"), copy_of(kFeoData),
        copy_of(kFeoData, "other.dat")},
       kCore, {"other.dat"}, 0,
       {"the argument 'other.dat' is ignored: PARFILE names the spectrum file feo.dat"},
       with_tables(), {}},

      // --- poor reductions ------------------------------------------------------------
      {"a fixed S far too large leaves the low-R level high",
       {parfile("'feo.dat' 30 850 50 800 0.5 2 3\n"), copy_of(kFeoData)}, kCore, {}, 0,
       {"Note: the low-R level stays high: HR-HN=12.11896 is 3.20 x HM=3.7836843"},
       with_tables(), {}},
      {"a fluorescence file prepared with the defaults (HR 45, HM 8.8)",
       {raw_file("NSLS8ID_2019.dat"),
        ran(kPrep, {"NSLS8ID_2019.dat", "--fluo", "iff", "i0", "--dir", "."})},
       kCore, {}, 0,
       {"Note: the low-R level stays high: HR-HN=", "(the smoothing search aims at 0.05 x HM)",
        "the normalised absorption drifts from 0.81 to 2.59 across the analysis range",
        "a pre-edge range closer to the edge (chiextract-prep --pre E1 E2)"},
       with_tables(), {}},
      {"the same file prepared with a pre-edge range closer to its edge reduces without a note",
       {raw_file("NSLS8ID_2019.dat"),
        ran(kPrep, {"NSLS8ID_2019.dat", "--fluo", "iff", "i0", "--pre", "-50", "-15", "--dir", "."})},
       kCore, {}, 0, {}, with_tables(), {}, {"Note", "drifts"}},
      {"the search on FeO ends without a note",
       {parfile(kFeoPar), copy_of(kFeoData)}, kCore, {}, 0, {}, with_tables(), {},
       {"Warning", "Note"}},

      // --- preparing raw files -----------------------------------------------------------
      {"several files of different samples, without --merge",
       {raw_file("feo_rt1.xdi"), raw_file("ni_metal_rt.xdi")}, kPrep, {"feo_rt1.xdi", "ni_metal_rt.xdi"}, 0,
       {"Prepared 2 scans each on its own (--merge merges repeats", "spectra.csv lists them"},
       {"feo_rt1/PARFILE", "ni_metal_rt/ni_metal_rt.dat", "spectra.csv"}, {"PARFILE", "feo_rt1.dat"}},
      {"--merge of FeO and the Ni foil",
       {raw_file("feo_rt1.xdi"), raw_file("ni_metal_rt.xdi")}, kPrep,
       {"--merge", "feo_rt1.xdi", "ni_metal_rt.xdi"}, 1,
       {"not repeats of one measurement", "ni_metal_rt.xdi has E0 = 8331.50 eV, 1208.57 eV above it"},
       {}, {"PARFILE", "feo_rt1.dat", "feo_rt1"}},
      {"--merge of the Cu foil and Cu in glass, aligned",
       {raw_file("cu_10k.xmu"), raw_file("cu_romanglass.xdi")}, kPrep,
       {"--merge", "--align", "--mu", "2", "cu_10k.xmu", "cu_romanglass.xdi"}, 1,
       {"cu_10k.xmu and cu_romanglass.xdi differ by 0.0467 edge steps, 15 times their noise",
        "--force merges them anyway"},
       {}, {"PARFILE", "cu_10k.dat"}},
      {"cu_romanglass.xdi without naming its channel",
       {raw_file("cu_romanglass.xdi")}, kPrep, {"cu_romanglass.xdi"}, 0,
       {"mu = mutrans (edge step 0.010694, 2.3 times its noise", "mu = mufluor (edge step 16.411"},
       {"cu_romanglas.dat", "PARFILE"}, {}},
      {"the transmission of a fluorescence sample asked for",
       {raw_file("cu_romanglass.xdi")}, kPrep, {"--mu", "mutrans", "cu_romanglass.xdi"}, 1,
       {"is 2.3 times the noise of the points", "shows noise, not an edge", "--force"},
       {}, {"PARFILE", "cu_romanglas.dat"}},
      {"a column file without its columns named: the example is tried",
       {raw_file("NSLS8ID_2019.dat")}, kPrep, {"NSLS8ID_2019.dat"}, 1,
       {"e.g. chiextract-prep --trans i0 it NSLS8ID_2019.dat (tried: mu = ln((-i0)/(-it)) (edge step 0.063"},
       {}, {"PARFILE"}, {"--trans i0 ir", "--trans it ir"}},

      {"a file of rows alone: the example names the columns by number",
       {rows_of("APS10BM_2019.dat", "mno2.dat", "", same)}, kPrep, {"mno2.dat"}, 1,
       {"the columns are: 1, 2, 3, 4, 5", "e.g. chiextract-prep --trans 2 3 mno2.dat (tried: mu = ln(col2/col3)"},
       {}, {"PARFILE"}, {"--trans col2"}},
      {"a scan-log file with a counting time and two I0 columns",
       {copy_of(kRawDir.parent_path() / "scanlog" / "pt_scans.txt")}, kPrep, {"pt_scans.txt"}, 1,
       {"1 Energy, 2 Seconds, 3 Counter 27, 4 I0, 5 I0", "e.g. chiextract-prep --trans 4 'Counter 27' pt_scans.txt"},
       {}, {"PARFILE"}, {"--mu Seconds", "--trans Seconds", "--trans 2 "}},
      {"a column file whose column is labelled mu",
       {raw_file("cu_10k.xmu")}, kPrep, {"cu_10k.xmu"}, 0,
       {"mu is column 2 (mu), as its label says: mu (edge step 2.3266", "E0 = 8977.58 eV"},
       {"cu_10k.dat", "PARFILE"}, {}},
      {"a monochromator's angle labelled theta, the d spacing in the header",
       {rows_of("feo_rt1.xdi", "feo_theta.dat", "# FeO, Si(111) D= 3.13553 A\n# theta mutrans i0\n", feo_theta)},
       kPrep, {"feo_theta.dat"}, 1,
       {"column 1 (theta) holds 14.", "its label reads as a monochromator angle",
        "e.g. chiextract-prep --units deg --mu mutrans feo_theta.dat (tried: mu = mutrans", "at E0 = 7122.93 eV"},
       {}, {"PARFILE"}},
      {"the angle given --units deg takes the header's d spacing",
       {rows_of("feo_rt1.xdi", "feo_theta.dat", "# FeO, Si(111) D= 3.13553 A\n# theta mutrans i0\n", feo_theta)},
       kPrep, {"--units", "deg", "feo_theta.dat"}, 0,
       {"degrees (Bragg law, d = 3.13553 A)", "E0 = 7122.93 eV"}, {"feo_theta.dat", "PARFILE"}, {}},
      {"a monochromator's angle labelled energy, read as keV",
       {rows_of("feo_rt1.xdi", "feo_angle.dat", "# Mono.d_spacing: 3.13553\n# energy mutrans i0\n", feo_theta)},
       kPrep, {"feo_angle.dat"}, 1,
       {"column 1 (energy) holds 14.", "read as a monochromator angle in degrees it does", "--units deg"},
       {}, {"PARFILE"}, {"edge step at E0", "check the columns"}},
      {"a keV scan given --units eV: no edge inside the scan to suggest",
       {rows_of("feo_rt1.xdi", "feo_kev.dat", "# energy mutrans i0\n", kev_of)}, kPrep,
       {"--units", "eV", "feo_kev.dat"}, 1,
       {"the energies run from 6.91 to 8.08 eV, below any X-ray absorption edge: check their units (--units)"},
       {}, {"PARFILE"}},
      {"a keV scan given --units eV and its mu: a pre-edge line through one point",
       {rows_of("feo_rt1.xdi", "feo_kev.dat", "# energy mutrans i0\n", kev_of)}, kPrep,
       {"--units", "eV", "--mu", "mutrans", "feo_kev.dat"}, 1,
       {"the pre-edge line is fitted over", "which holds 1 point of the scan",
        "is no X-ray absorption edge: check the energy column and its units (--units)"},
       {}, {"PARFILE", "feo_kev.dat.dat"}},
      {"--range of absolute energies",
       {raw_file("cu_10k.xmu")}, kPrep, {"--range", "9010", "10100", "cu_10k.xmu"}, 1,
       {"--range 9010 10100: the limits look like absolute energies", "--range 32 1122 for E0 = 8977.58 eV"},
       {}, {"PARFILE"}},
      {"a fluorescence file whose normalised mu rises across the range",
       {raw_file("NSLS8ID_2019.dat")}, kPrep, {"--fluo", "iff", "i0", "NSLS8ID_2019.dat"}, 0,
       {"Warning: file NSLS8ID_2019.dat: the normalised mu rises from 0.81 to 2.59 across the analysis range",
        "a pre-edge range closer to the edge (--pre E1 E2)"},
       {"PARFILE"}, {}},

      {"a XANES scan, ending 20 eV above its edge",
       {raw_cut("feo_rt1.xdi", "feo_xanes.xdi", 7143)}, kPrep, {"feo_xanes.xdi"}, 0,
       {"No EXAFS part: only 0 points lie above E0 + 30 eV", "Wrote feo_xanes.nor (the XANES)",
        "the post-edge curve is fitted over"},
       {"feo_xanes.nor", "feo_xanes.prep.json"}, {"PARFILE", "feo_xanes.dat"}},

      // --- the companions on finished runs ------------------------------------------------
      {"a figure asked for as fig.jpg",
       {parfile(kFeoPar), copy_of(kFeoData), ran(kCore)}, kPlot, {"-o", "fig.jpg"}, 1,
       {"the extension .jpg is not a format this program writes (png, svg, pdf)"}, {},
       {"fig.jpg", "fig.jpg.png", "chiextract.png"}},
      {"the figure of a preparation's folder: its normalisation",
       {raw_file("feo_rt1.xdi"), ran(kPrep, {"--dir", "p", "feo_rt1.xdi"})}, kPlot, {"p"}, 0,
       {"wrote p/feo_rt1_xanes.png"}, {"p/feo_rt1_xanes.png"}, {"p/chiextract.png"}},
      {"a damaged results file, on which libhdf5 itself crashes, plotted",
       {copy_of(kRawDir.parent_path().parent_path() / "hdf5" / "damaged" / "damaged_link_btree_results.h5",
                "out.h5")},
       kPlot, {"out.h5", "--spectrum", "0"}, 1,
       {"libhdf5 could not read out.h5's structure: the file is damaged"}, {}, {"out.png", "chiextract.png"}},
      {"PARFILE edited after the run, then exported",
       {parfile(kFeoPar), copy_of(kFeoData), ran(kCore), parfile("'feo.dat' 30 850 50 800 0.5 3 0\n")},
       kExport, {}, 1, {"are not those its PARFILE and feo.dat give now (FT.DAT line 1 differs)"}, {},
       {"feo.chi", "feo.chir"}},

      // --- HDF5 series -------------------------------------------------------------------
      {"a stack of spectra prepared without saying which",
       {quick_scans_h5("q.h5", 5)}, kPrep, {"q.h5", "--trans", "data/I0", "data/I1"}, 1,
       {"Error: file q.h5: the selection holds 5 spectra", "--spectrum N", "chiextract-batch"}, {},
       {"PARFILE", "q_0.dat"}},
      {"dataset names given without their group",
       {quick_scans_h5("q.h5", 5)}, kPrep, {"q.h5", "--trans", "I0", "I1", "--spectrum", "0"}, 1,
       {"entry 'entry', path 'I0': no such dataset", "data/I0 [5, 3464]"}, {}, {"PARFILE"}},
      {"a file of several scans read without --entry",
       {quick_scans_h5("scans.h5", 1, 3)}, kPrep, {"scans.h5", "--trans", "data/I0", "data/I1"}, 1,
       {"3 entries ('1.1', '2.1', '3.1')", "--entry all"}, {}, {"PARFILE"}},
      {"--units eV for a stack whose energy says keV",
       {quick_scans_h5("q.h5", 5, 1, true)}, kPrep,
       {"q.h5", "--trans", "data/I0", "data/I1", "--units", "eV", "--spectrum", "0"}, 1,
       {"--units eV says the energies are in eV, but the dataset's units attribute says 'keV' (keV)"}, {},
       {"PARFILE"}},
      {"the same stack without --units",
       {quick_scans_h5("q.h5", 5, 1, true)}, kPrep, {"q.h5", "--trans", "data/I0", "data/I1", "--spectrum", "0"}, 0,
       {"E0 = 6556.98 eV"}, {"PARFILE"}, {}},
      {"--spectrum given for a column file",
       {raw_file("APS10BM_2019.dat")}, kPrep, {"--trans", "Io", "It", "--spectrum", "2", "APS10BM_2019.dat"}, 1,
       {"--spectrum is for an HDF5 file of many spectra"}, {}, {"PARFILE"}},
      {"one spectrum of a series looked at before the series runs",
       {quick_scans_h5("q.h5", 5)}, kPrep, {"q.h5", "--trans", "data/I0", "data/I1", "--spectrum", "3"}, 0,
       {"Read q.h5 (HDF5, entry 'entry', spectrum 3 (row 3))", "mu = ln(I0/I1)"},
       {"q_3.dat", "PARFILE", "q_3.prep.json"}, {}},

      // --- Athena projects -------------------------------------------------------------
      {"an Athena project of several groups prepared as a raw file",
       {project("cu_ni_athena08.prj")}, kPrep, {"cu_ni_athena08.prj"}, 1,
       {"is an Athena project of 4 groups: give --group N, LABEL or all", "--list lists them"}, {},
       {"PARFILE"}},
      {"the chi(k) group of a project asked for",
       {project("cu_ni_athena08.prj")}, kPrep, {"cu_ni_athena08.prj", "--group", "3"}, 1,
       {"group 3 (Cu chi) holds chi(k), not mu(E): it has no absorption to fit", "--list shows the kinds"}, {},
       {"PARFILE", "Cu_chi.dat"}},
      {"a label two groups of a project share",
       {project("cu_ni_athena08.prj")}, kPrep, {"cu_ni_athena08.prj", "--group", "Ni foil"}, 1,
       {"share that label (groups 2, 4); give the number of one"}, {}, {"PARFILE"}},
      {"a project's group prepared with its owner's E0 and ranges",
       {project("cu_ni_athena08.prj")}, kPrep, {"cu_ni_athena08.prj", "--group", "2"}, 0,
       {"E0 = 8331.50 eV, as chosen in the project's group 2 (Ni foil)",
        "fft_kmin 3 and fft_kmax 11 1/A as chosen in the project's group 2"},
       {"Ni_foil.dat", "PARFILE", "Ni_foil.prep.json"}, {}},
      {"a gzip-compressed project cut short",
       {project("feo_demeter.prj", 2000)}, kPrep, {"feo_demeter.prj", "--list"}, 1,
       {"Error reading file feo_demeter.prj (Athena project): the gzip stream ends early"}, {}, {"PARFILE"}},
      {"a run folder given to export --athena, not a preparation",
       {parfile(kFeoPar), copy_of(kFeoData), ran(kCore)}, kExport, {"--athena", "out.prj", "."}, 1,
       {"holds no NAME.prep.json: give folders written by chiextract-prep"}, {}, {"out.prj"}},

      // --- the batch ------------------------------------------------------------------
      {"a batch of prepared folders, each with its own PARFILE",
       {raw_file("feo_rt1.xdi"), raw_file("ni_metal_rt.xdi"),
        ran(kPrep, {"--dir", "p", "feo_rt1.xdi", "ni_metal_rt.xdi"})},
       kBatch, {"--quiet", "--no-report", "--no-figures", "--export", "--list", "p/spectra.csv"}, 0, {},
       {"batch/feo_rt1/FT.DAT", "batch/ni_metal_rt/ni_metal_rt.chi", "batch/ni_metal_rt/ni_metal_rt.prep.json"},
       {}},
      {"one PARFILE for spectra that end inside its range",
       {text_file("shared.par", "'x.dat' 30 1100 50 800 0.5 2 0.3\n"), copy_of(kFeoData)},
       kBatch, {"--no-report", "--no-figures", "shared.par", "feo.dat"}, 0,
       {"1/1 done, 0 refused, 1 flagged (see summary.csv)"},
       {"batch/summary.csv", "batch/feo/FT.DAT"}, {}},

      // --- results files and batches --------------------------------------------------
      {"a PARFILE given with a list of prepared folders runs every spectrum",
       {raw_file("feo_rt1.xdi"), raw_file("ni_metal_rt.xdi"),
        ran(kPrep, {"--dir", "p", "feo_rt1.xdi", "ni_metal_rt.xdi"}), text_file("shared.par", kSharedPar)},
       kBatch, {"--quiet", "--no-report", "--list", "p/spectra.csv", "shared.par"}, 0,
       {"Warning: the PARFILE given, shared.par, runs every spectrum of p/spectra.csv: the 2 folders' own "
        "PARFILEs were not used (p/feo_rt1/PARFILE, p/ni_metal_rt/PARFILE)"},
       {"batch/feo_rt1/FT.DAT", "batch/ni_metal_rt/FT.DAT"}, {}},
      {"the same into a results file",
       {raw_file("feo_rt1.xdi"), ran(kPrep, {"--dir", "p", "feo_rt1.xdi"}), text_file("shared.par", kSharedPar),
        text_file("l.txt", "p\n")},
       kBatch, {"--quiet", "--list", "l.txt", "shared.par", "--results", "out.h5"}, 0,
       {"the folder's own PARFILE was not used (p/PARFILE)"}, {"out.h5"}, {"out.h5.parts"}},
      {"lowR_high and beyond_data, the summary's words, reach a results file's flags",
       {text_file("s.par", "'x.dat' 30 1000 50 800 0.5 2 1.8\n"), copy_of(kFeoData), text_file("l.txt", "feo.dat\n")},
       kBatch, {"--quiet", "--list", "l.txt", "s.par", "--results", "out.h5"}, 0, {}, {"out.h5"}, {}},
      {"--list of an HDF5 file of eleven scans, in the order --entry all reads them",
       {quick_scans_h5("scans.h5", 1, 11)}, kPrep, {"scans.h5", "--list"}, 0, {}, {}, {"PARFILE"}, {}, false,
       {"\n2.1\n", "\n3.1\n", "\n9.1\n", "\n10.1\n", "\n11.1\n"}},
      {"a spectrum of an HDF5 series' results file plotted: titled with its name",
       {quick_scans_h5("q.h5", 5),
        ran(kBatch, {"--quiet", "q.h5", "--trans", "data/I0", "data/I1", "--results", "out.h5"})},
       kPlot, {"out.h5", "--spectrum", "3", "-o", "s3.pdf"}, 0, {"wrote s3.pdf"}, {"s3.pdf"}, {}},
  };
}

// The texts of row `row` of a results file's text dataset, and a number of
// its flags (the file read with libhdf5 as any reader would).
std::string results_text(const fs::path& file, const char* dataset, hsize_t row) {
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t d = H5Dopen2(f, dataset, H5P_DEFAULT);
  const hid_t type = H5Dget_type(d);
  const std::size_t length = H5Tget_size(type);
  const hid_t space = H5Dget_space(d);
  const hsize_t one = 1;
  H5Sselect_hyperslab(space, H5S_SELECT_SET, &row, nullptr, &one, nullptr);
  const hid_t memory = H5Screate_simple(1, &one, nullptr);
  std::string text(length, '\0');
  H5Dread(d, type, memory, space, H5P_DEFAULT, text.data());
  for (const hid_t s : {memory, space}) H5Sclose(s);
  H5Tclose(type);
  H5Dclose(d);
  H5Fclose(f);
  return text.substr(0, text.find('\0'));
}
std::uint32_t results_flags(const fs::path& file, hsize_t row) {
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t d = H5Dopen2(f, "/entry/results/flags", H5P_DEFAULT);
  const hid_t space = H5Dget_space(d);
  const hsize_t one = 1;
  H5Sselect_hyperslab(space, H5S_SELECT_SET, &row, nullptr, &one, nullptr);
  const hid_t memory = H5Screate_simple(1, &one, nullptr);
  std::uint32_t v = 0;
  H5Dread(d, H5T_NATIVE_UINT32, memory, space, H5P_DEFAULT, &v);
  for (const hid_t s : {memory, space}) H5Sclose(s);
  H5Dclose(d);
  H5Fclose(f);
  return v;
}

// A PDF's title (its info dictionary's, in UTF-16 hex as cairo writes it),
// the characters beyond ASCII as '?'.
std::string pdf_title(const std::string& pdf) {
  const std::size_t at = pdf.find("/Title <FEFF");
  if (at == std::string::npos) return "";
  std::string title;
  for (std::size_t i = at + 12; i + 4 <= pdf.size() && pdf[i] != '>'; i += 4) {
    const unsigned unit = static_cast<unsigned>(std::stoul(pdf.substr(i, 4), nullptr, 16));
    title += unit < 128 ? static_cast<char>(unit) : '?';
  }
  return title;
}

// Extra checks of a row beyond its words and files.
void check_extra(const Mistake& m, const Scratch& dir) {
  if (m.name == "a batch of prepared folders, each with its own PARFILE") {
    for (const char* name : {"feo_rt1", "ni_metal_rt"})
      EXPECT_EQ(dir.read(std::string("batch/") + name + "/PARFILE"), dir.read(std::string("p/") + name + "/PARFILE"))
          << name;
  }
  if (m.name == "one PARFILE for spectra that end inside its range") {
    const std::string summary = dir.read("batch/summary.csv");
    EXPECT_TRUE(contains(summary, "beyond_data")) << summary;
    EXPECT_TRUE(contains(summary, "lie beyond the data")) << summary;
    EXPECT_FALSE(contains(dir.read("batch/feo/HISTORY.DAT"), "Warning"));
  }
  if (m.name == "a PARFILE given with a list of prepared folders runs every spectrum") {
    EXPECT_EQ(dir.read("batch/feo_rt1/PARFILE"), "'feo_rt1.dat' 30 600 50 550 0.5 2 0.3\n");
    const std::string summary = dir.read("batch/summary.csv");
    EXPECT_TRUE(contains(summary, "run with the PARFILE given, not p/feo_rt1/PARFILE")) << summary;
    EXPECT_TRUE(contains(summary, "run with the PARFILE given, not p/ni_metal_rt/PARFILE")) << summary;
  }
  if (m.name == "the same into a results file") {
    EXPECT_TRUE(contains(results_text(dir.file("out.h5"), "/entry/results/message", 0),
                         "run with the PARFILE given, not p/PARFILE"));
    EXPECT_EQ(results_text(dir.file("out.h5"), "/entry/process/parfiles", 0), "'feo_rt1.dat' 30 600 50 550 0.5 2 0.3\n");
  }
  if (m.name == "lowR_high and beyond_data, the summary's words, reach a results file's flags") {
    // bit 6 lowR_high, bit 7 beyond_data (the file's flags' names attribute says so)
    const std::uint32_t flags = results_flags(dir.file("out.h5"), 0);
    EXPECT_TRUE((flags & (1u << 6)) && (flags & (1u << 7))) << flags;
  }
  if (m.name == "a spectrum of an HDF5 series' results file plotted: titled with its name") {
    const std::string title = pdf_title(dir.read("s3.pdf"));
    EXPECT_TRUE(title.starts_with("q_3 (spectrum 3 of out.h5)")) << title;
  }
  if (m.tool.name == kCore.name || m.tool.name == kNorm.name)
    if (dir.exists("HISTORY.DAT")) {
      const std::string log = dir.read("HISTORY.DAT");
      EXPECT_FALSE(contains(log, "Warning") || contains(log, "Note")) << log;
    }
}

TEST(UserMistakes, EachIsSaidOutLoudAndLeavesTheRightFiles) {
  for (const Mistake& m : mistakes()) {
    SCOPED_TRACE(m.name);
    if (std::string(m.tool.path).empty()) continue;  // the companion is not built
#ifdef MISTAKES_PLAIN_SPEED_ONLY
    if (m.slow) continue;
#endif
    Scratch dir;
    for (const Step& step : m.given) step(dir);
    const RunResult r = run(dir, Program{m.tool.name, m.tool.path}, m.args);
    const std::string said = r.out + r.err;
    EXPECT_EQ(r.status, m.status) << said;
    for (const std::string& w : m.said) EXPECT_TRUE(contains(said, w)) << "missing: " << w << "\n" << said;
    for (const std::string& w : m.not_said) EXPECT_FALSE(contains(said, w)) << "said: " << w << "\n" << said;
    for (std::size_t at = 0; const std::string& w : m.said_in_order) {
      const std::size_t found = said.find(w, at);
      EXPECT_NE(found, std::string::npos) << "not in order: " << w << "\n" << said;
      if (found != std::string::npos) at = found + w.size();
    }
    for (const std::string& f : m.made) EXPECT_TRUE(dir.exists(f)) << "not made: " << f;
    for (const std::string& f : m.not_made) EXPECT_FALSE(dir.exists(f)) << "made: " << f;
    check_extra(m, dir);
  }
}

}  // namespace
}  // namespace e2e
