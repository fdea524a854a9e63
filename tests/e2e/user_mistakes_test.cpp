// The everyday mistakes of a new user, one row each: a small fixture made
// from the bundled spectra and raw files, the command, its exit status, the
// words its output must hold, and the files that must and must not be there
// afterwards. A result that may be wrong must be said out loud; a refusal
// must leave no table behind.
//
// A row is a few lines: the fixture is a list of steps (write a PARFILE,
// copy a bundled file, edit a spectrum's points), the command a program and
// its arguments, run in a scratch folder with standard input from /dev/null.
#include <string>
#include <vector>

#include "user_mistakes.hpp"

namespace e2e {
namespace {

// Runs the whole table of user mistakes as one test. mistakes() builds the rows, with to_kev and
// to_absolute as edits that points_of applies to a spectrum's points, and the rows of
// series_mistakes() are appended to them. For each row not skipped, the loop makes the fixture in
// a scratch folder, runs the command there, and compares its exit status, its words and the files
// left behind. check_extra and check_series come last, since they read files the command has
// written, and they act on rows they pick by name or program. A failed comparison is recorded and
// the loop goes on.
void to_kev(std::vector<std::pair<double, double>>& xy) {
  // Only the abscissa is scaled and mu stays. The last point moves from 961.1638 to 0.961, the end
  // the row expects to be named, so the range X1=30 to X2=850 holds none of the 412 points.
  for (auto& p : xy) p.first /= 1000.0;
}
void to_absolute(std::vector<std::pair<double, double>>& xy) {
  for (auto& p : xy) p.first += 7112.0;
}

// A row's fields go by position: name, steps, program, arguments, exit status, words that must be
// said, files that must exist, files that must not, words that must not be said, the slow flag,
// words that must come in order. Trailing fields may be left out, but an empty {} is needed to
// reach a later one. Where a reduction runs through, with_tables() stands among the files made;
// where it is refused, tables() stands among the files not made, often with HISTORY.DAT made all
// the same. Rows that only print help or a version forbid HISTORY.DAT too.
std::vector<Mistake> mistakes() {
  // Many expected numbers can be worked out again when a fixture changes. In '0,5 2 0' the comma
  // parts 0 from 5, so the last three values read are 0, 5 and 2, and the final 0 is left over as
  // a ninth. The edges of Ni and FeO differ by 8331.50 - 7122.93 = 1208.57 eV. The range 9010 to
  // 10100 less E0 = 8977.58 is 32.42 to 1122.42, suggested as 32 and 1122. The 4 points from k =
  // 15.9375 to 16.125 are 0.0625 apart.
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
       {"Warning: PARFILE gives X2=1800 eV (k = 21.738867 1/A), beyond the k grid's end (k = 19.9375 1/A, 1514 "
        "eV above the edge): the analysis stops at the grid's end"},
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
      {"a metal's tabulated edge given as --e0 for its oxide",
       {raw_file("APS10BM_2019.dat")}, kPrep, {"--trans", "Io", "It", "--e0", "6540", "APS10BM_2019.dat"}, 0,
       {"--e0 6540.00 eV lies 16.98 eV below the data's own edge, the largest derivative of mu at 6556.98 eV"},
       {"PARFILE", "APS10BM_prep.dat"}, {}},
      {"an --e0 well above the edge",
       {raw_file("feo_rt1.xdi")}, kPrep, {"--e0", "7140", "feo_rt1.xdi"}, 0,
       {"--e0 7140.00 eV lies 17.07 eV above the data's own edge, the largest derivative of mu at 7122.93 eV"},
       {"PARFILE"}, {}},
      {"an --e0 a few eV from the data's edge (the E0 the file states) is taken without a word",
       {raw_file("NSLS8ID_2019.dat")}, kPrep, {"--fluo", "iff", "i0", "--e0", "11867", "NSLS8ID_2019.dat"}, 0,
       {"E0 = 11867.00 eV, as --e0 gives"}, {"PARFILE"}, {}, {"the data's own edge"}},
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
  };
}

// Extra checks of a row beyond its words and files.
void check_extra(const Mistake& m, const Scratch& dir) {
  // The text must equal the row's name in mistakes() exactly. A row renamed there alone would
  // still run, but without the comparison below.
  if (m.name == "a batch of prepared folders, each with its own PARFILE") {
    // Each PARFILE that the preparation wrote under p/ must reach the batch's folder byte for
    // byte. This is the counterpart of the series row in which a PARFILE is given for all spectra
    // and only its file name is replaced.
    for (const char* name : {"feo_rt1", "ni_metal_rt"})
      EXPECT_EQ(dir.read(std::string("batch/") + name + "/PARFILE"), dir.read(std::string("p/") + name + "/PARFILE"))
          << name;
  }
  // The shared PARFILE asks for X2=1100 while feo.dat ends at 961.1638 eV, so the spectrum is run
  // and flagged but not refused, and the batch still ends with status 0. The flag's word and the
  // sentence explaining it must both stand in summary.csv.
  if (m.name == "one PARFILE for spectra that end inside its range") {
    const std::string summary = dir.read("batch/summary.csv");
    EXPECT_TRUE(contains(summary, "beyond_data")) << summary;
    EXPECT_TRUE(contains(summary, "lie beyond the data")) << summary;
    // The warning belongs in the summary and not in the run's own log, the same rule that the end
    // of this function applies to single runs. The path differs because a batch keeps one folder
    // for each spectrum.
    EXPECT_FALSE(contains(dir.read("batch/feo/HISTORY.DAT"), "Warning"));
  }
  // This part depends on the program and not on the row's name, so a new row for kCore or kNorm
  // falls under it without being listed here. The test for the file comes first because some rows,
  // such as --help and an unknown option, must leave no HISTORY.DAT to read.
  if (m.tool.name == kCore.name || m.tool.name == kNorm.name)
    if (dir.exists("HISTORY.DAT")) {
      const std::string log = dir.read("HISTORY.DAT");
      // Warnings and notes go to the program's output, where `said` looks for them, and must stay
      // out of HISTORY.DAT. This holds for refused runs as well as finished ones, whenever the log
      // exists.
      EXPECT_FALSE(contains(log, "Warning") || contains(log, "Note")) << log;
    }
}

// All rows share one test, so a row has no test name of its own and cannot be picked by a gtest
// filter. The comparisons are EXPECT and not ASSERT: an ASSERT in this body would end the test at
// the first bad row and leave the rest of the table unrun.
TEST(UserMistakes, EachIsSaidOutLoudAndLeavesTheRightFiles) {
  std::vector<Mistake> table = mistakes();
  // The vector returned by series_mistakes() lives until this loop ends, and its rows are taken by
  // non-const reference so that their strings and steps can be moved out instead of copied. The
  // series rows therefore run after those of mistakes().
  for (Mistake& m : series_mistakes()) table.push_back(std::move(m));
  for (const Mistake& m : table) {
    // Adds the row's name to each failure reported until this iteration ends, including those from
    // the steps and from the two check functions, which do not print it themselves.
    SCOPED_TRACE(m.name);
    // The skip comes before the scratch folder and the steps, so nothing is prepared for a program
    // that cannot be run. Such a row counts as neither passed nor failed, and the rows of other
    // programs go on.
    if (std::string(m.tool.path).empty()) continue;  // the companion is not built
#ifdef MISTAKES_PLAIN_SPEED_ONLY
    // One row sets this flag: the one with a lost value, whose smoothing search goes through its
    // bound of 100000 passes before it gives up. With the macro defined, that row is left out and
    // the others are unaffected.
    if (m.slow) continue;
#endif
    // Declared inside the loop so that each row has a folder object of its own. The checks of
    // files made and not made mean something only if nothing from an earlier row, such as a
    // PARFILE or FT.DAT, is in the folder.
    Scratch dir;
    // Steps run in the order listed, and some rows depend on it: the export row writes a PARFILE,
    // copies the spectrum, runs kCore, and only then overwrites the PARFILE with other values. The
    // ASSERT inside a `ran` step returns from that step alone, so after a failed preparation the
    // failure is recorded and the row's command is still run.
    for (const Step& step : m.given) step(dir);
    const RunResult r = run(dir, Program{m.tool.name, m.tool.path}, m.args);
    // The words may come on either stream, so both are searched as one text. Standard output comes
    // first whatever the order of printing, which matters to a row whose ordered words would be
    // spread over the two.
    const std::string said = r.out + r.err;
    EXPECT_EQ(r.status, m.status) << said;
    // Each entry is a literal piece of the output, with its spacing and the digits of its numbers,
    // not a pattern. A change to a message's wording or rounding has to be made in the row as
    // well. Entries are looked for independently, so their order in the row does not matter.
    for (const std::string& w : m.said) EXPECT_TRUE(contains(said, w)) << "missing: " << w << "\n" << said;
    // Guards against a wrong or needless message beside the right one. For example, the FeO search
    // must end with neither \"Warning\" nor \"Note\" anywhere in its output, and these short words
    // match inside longer text too.
    for (const std::string& w : m.not_said) EXPECT_FALSE(contains(said, w)) << "said: " << w << "\n" << said;
    // `at` is the place from which the next word is searched. Being declared in the loop's header,
    // it carries over from word to word and starts again at 0 for the next row. Rows without
    // ordered words pass straight through.
    for (std::size_t at = 0; const std::string& w : m.said_in_order) {
      // Searching from `at` is what makes the order count. For the file of eleven scans the row
      // wants 2.1, 3.1, 9.1, 10.1, 11.1; a listing sorted as plain text puts 10.1 and 11.1 before
      // 2.1, so they would not be found after 9.1. The newlines around each name keep 1.1 from
      // being matched within 11.1.
      const std::size_t found = said.find(w, at);
      EXPECT_NE(found, std::string::npos) << "not in order: " << w << "\n" << said;
      // The next search begins past the whole match, its last newline included, so two
      // neighbouring words cannot share a character. After a miss the place is kept: npos plus a
      // word of 5 characters would wrap round to 4 and send the search back to the top of the
      // output.
      if (found != std::string::npos) at = found + w.size();
    }
    // Existence alone is compared here, for folders as well as files; what a file holds is left to
    // the check functions.
    for (const std::string& f : m.made) EXPECT_TRUE(dir.exists(f)) << "not made: " << f;
    // Besides the tables of a refused run, this catches output under a wrong name, such as
    // fig.jpg.png when fig.jpg was refused.
    for (const std::string& f : m.not_made) EXPECT_FALSE(dir.exists(f)) << "made: " << f;
    // Both functions are called for every row and pass over those they do not know. They come
    // after the generic comparisons, but a failure there does not stop them, so a file they read
    // may be one already reported as not made.
    check_extra(m, dir);
    check_series(m, dir);
  }
}

}  // namespace
}  // namespace e2e
