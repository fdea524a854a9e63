// chiextract-prep: a raw beamline file becomes a spectrum file (NAME.dat),
// a PARFILE and the provenance of both (NAME.prep.json). What it did goes
// to standard output, warnings to standard error; a refusal is one message
// on standard output, exit status 1, and nothing written.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "athena_run.hpp"
#include "chiextract/athena.hpp"
#include "chiextract/hdf5.hpp"
#include "chiextract/prep.hpp"
#include "chiextract/merge.hpp"
#include "hdf5_run.hpp"
#include "errors_said.hpp"
#include "accepted_numbers.hpp"
#include "parse_command_line.hpp"
#include "written.hpp"

namespace {

using chiextract::prep_app::Hdf5Request;
using chiextract::prep_app::report;
using chiextract::prep_app::run_athena;
using chiextract::prep_app::run_hdf5;
using chiextract::prep_app::write_list;

// A raw string, so the quotes in the examples need no escaping; a closing parenthesis directly
// followed by a quote would end the text early.
constexpr const char* kFooter = R"(COL is a column number (from 1) or a column label, matched without regard to case.
Without --mu, --trans or --fluo, an XDI file gives mu from its column mutrans (xmu),
else mufluor, else i0 with itrans (it, i1), else i0 with ifluor (if), taking the next
when one shows no edge above its noise; another file takes a column labelled mu, xmu,
mutrans, mufluor or norm that shows an edge, else must say which (the refusal's example
is tried on the data). A spectrum whose edge step is under 10 times its noise is
refused unless --force.

Examples:
  chiextract-prep feo_rt1.xdi                         XDI file holding mutrans
  chiextract-prep --trans i0 itrans pt_metal_rt.xdi   XDI transmission: ln(i0/itrans)
  chiextract-prep --mu mufluor cu_romanglass.xdi      XDI fluorescence, mu as stored
  chiextract-prep --fluo iff i0 NSLS8ID_2019.dat      column file, fluorescence iff/i0
  chiextract-prep --fluo 5+6+7+8 2 scan.dat           four detector elements summed
  chiextract-prep --mu 2 cu_10k.xmu                   column file holding mu
  chiextract-prep --trans Io It APS10BM_2019.dat      quick scan, binned to 1000 points

Several FILEs (or a file of several blocks of rows) are prepared each on its own, into
DIR/NAME/ (NAME the file's name without its extension, _scanN added for the blocks of one
file), with DIR/spectra.csv listing the folders for chiextract-batch --list (each run with
its folder's PARFILE):
  chiextract-prep --dir prepared *.xdi && chiextract-batch --list prepared/spectra.csv

--merge takes them as repeated scans of one sample: each prepared on its own, calibrated,
put on the first used scan's energies and averaged. Scans that are not repeats of one
measurement (edges more than 5 eV apart without --align or --ref, or spectra differing far
beyond their noise) are refused; --force merges them anyway.
  chiextract-prep --merge --trans i0 itrans --ref itrans irefer --ref-e0 8979 cu_*.xdi
  chiextract-prep --merge --align --deglitch --drop-outliers scan1.xdi scan2.xdi scan3.xdi
  chiextract-prep --scan 2 twoscans.dat               only the second block of rows

A scan-log file (#S scans, #N columns, #L labels: read as scan-log whatever its name) holds scans:
--list lists them, --scan N takes the scan numbered N by its #S, labels of #L name columns.
  chiextract-prep --list pt_scans.txt
  chiextract-prep --scan 2 --trans I0 "Counter 27" pt_scans.txt
  chiextract-prep --energy ZapEnergy --trans Mon Ion1 zap.dat    energies in keV found as keV

An HDF5 FILE (NeXus entries, or one group per scan) holds many spectra: --list shows what
it holds, the options name the datasets (PATHs relative to each entry), --spectrum N
prepares one of them; chiextract-batch runs the whole series.
  chiextract-prep qexafs.h5 --list
  chiextract-prep qexafs.h5 --energy data/energy --trans data/I0 data/I1 --spectrum 40
  chiextract-prep scans.h5 --entry all --energy measurement/energy_enc \
                  --trans measurement/I0 measurement/I1 --spectrum 3

An Athena project (.prj, gzip-compressed or plain) holds groups: --list lists them, --group
prepares one (its number or label) with the E0 and ranges its owner chose in Athena (--e0 find
finds E0 from the data instead), --group all every group of mu(E) data into DIR/LABEL/, with
DIR/groups.csv listing them for chiextract-batch --list:
  chiextract-prep metals.prj --list
  chiextract-prep metals.prj --group "Cu foil 10K"
  chiextract-prep metals.prj --group all --dir groups
  chiextract-prep metals.prj --group 1,3,5 --merge --align)";

// Turns the vector filled by a two-value option into an optional pair. An option that was not
// given leaves its vector empty and yields nullopt, so --trans and --fluo can be converted without
// asking whether they were given.
template <class T>
std::optional<std::array<T, 2>> pair_of(const std::vector<T>& v) {
  if (v.size() != 2) return std::nullopt;
  return std::array<T, 2>{v[0], v[1]};
}

// The arguments for CLI11 (last first), --deglitch given its default value
// where no number follows it: its F is optional, and a FILE may follow.
std::vector<std::string> with_deglitch_default(int argc, char** argv) {
  std::vector<std::string> args;
  // Walks from the last argument to the first because CLI11 takes a vector of arguments in reverse
  // order; argv[0], the program's name, is left out. The look-ahead still uses argv[i + 1], the
  // word that follows on the command line.
  for (int i = argc - 1; i >= 1; --i) {
    std::string a = argv[i];
    if (a == "--deglitch") {
      char* end = nullptr;
      // The word counts as F only if strtod uses all of it and the result is above 0. "5" passes,
      // while "scan1.xdi" gives 0 and "2scan.dat" gives 2 but stops at the "s", so both are left
      // as files. The order of the tests matters: the first keeps argv[i + 1] in range, and strtod
      // sets `end` before it is compared. A file whose name is just a positive number would be
      // taken as F.
      const bool number = i + 1 < argc && std::strtod(argv[i + 1], &end) > 0 && end != argv[i + 1] && *end == '\0';
      // Joined with "=" so that the value is part of the option's own word and the parser does not
      // look at the next word for it. A factor of 8 would give --deglitch=8.000000.
      if (!number) a += "=" + std::to_string(chiextract::kDefaultGlitchFactor);
    }
    args.push_back(std::move(a));
  }
  return args;
}

// Declares the options, parses them, converts the results into PrepOptions and MergeOptions, and
// then picks a route by the input: an Athena project first, then an HDF5 file, then a plain
// listing, and last the text scans. Each route refuses options that belong to another one instead
// of ignoring them. Refusals are thrown and not caught here, so they reach the wrapper in main.
int run(int argc, char** argv) {
  CLI::App app{"chiextract-prep: a raw beamline file (XDI 1.0 or columns of numbers) becomes a "
               "spectrum file NAME.dat, a PARFILE and NAME.prep.json (the provenance), for chiextract, "
               "and NAME.nor (the XANES: mu normalised, flattened and its derivative); a scan too "
               "short above its edge for the EXAFS gets NAME.nor alone",
               "chiextract-prep"};
  app.footer(kFooter);
  app.set_version_flag("--version", "chiextract-prep " + std::string(chiextract::version()));
  app.get_formatter()->column_width(30);

  // Some options write straight into `opt`. Others go through the locals below and are copied only
  // if the option was given, so that "not given" stays distinct from a value such as 0. CLI11
  // keeps references to all of these variables, so they must live until parsing is done.
  chiextract::PrepOptions opt;
  std::vector<std::string> files;
  chiextract::MergeOptions merge_options;
  // The word "all" leaves merge_options.scan untouched, and the checks further down read a scan of
  // 0 as no choice of scan.
  std::string scan = "all";
  std::vector<std::string> ref;
  double ref_e0 = 0;
  double deglitch = chiextract::kDefaultGlitchFactor;
  std::string mu;
  std::vector<std::string> trans, fluo;
  std::vector<float> range, window;
  std::vector<double> pre_edge, post_edge;
  std::string e0;
  double dspacing = 0, s = 0;
  float flat = 0;
  int kpower = 0;
  std::string dir;

  bool merge = false;
  app.add_option("FILE", files, "the raw beamline file; several: each prepared on its own, or merged with --merge")
      ->required();
  app.add_option("--energy", opt.energy, "the energy column (default: the one labelled energy, else the first)")
      ->type_name("COL");
  auto* mu_opt = app.add_option("--mu", mu, "a column of mu as measured")->type_name("COL");
  auto* trans_opt = app.add_option("--trans", trans, "transmission: mu = ln(I0/I1)")
                        ->expected(2)->type_name("I0 I1");
  auto* fluo_opt = app.add_option("--fluo", fluo, "fluorescence: mu = IF/I0, IF may be a sum a+b+c")
                       ->expected(2)->type_name("IF I0");
  // An exclusion in CLI11 works in both directions, so these two statements cover all three pairs:
  // at most one of --mu, --trans and --fluo can be given.
  mu_opt->excludes(trans_opt)->excludes(fluo_opt);
  trans_opt->excludes(fluo_opt);
  auto* e0_opt = app.add_option("--e0", e0, "use this edge energy (eV) instead of finding it; of an HDF5 "
                                "series, first: the first spectrum's E0, ref: at each spectrum's calibrated "
                                "reference edge plus the offset found on the first (with --ref); find: find it "
                                "even where an Athena group holds its owner's")->type_name("EV|first|ref|find");
  auto* pre_opt = app.add_option("--pre", pre_edge, "fit the pre-edge line over E0+E1 to E0+E2 (eV, e.g. -150 -30) "
                                 "instead of the rule's range or an Athena group's")
                      ->expected(2)->type_name("E1 E2");
  auto* post_opt = app.add_option("--post", post_edge, "fit the post-edge curve over E0+E1 to E0+E2 (eV, e.g. 150 "
                                  "800) instead of the rule's range or an Athena group's")
                       ->expected(2)->type_name("E1 E2");
  app.add_option("--nnorm", opt.nnorm, "the post-edge curve's terms: 1 a constant, 2 a line, 3 a quadratic "
                 "(default: 3, or an Athena group's bkg_nnorm)")->type_name("N");
  app.add_flag("--raw", opt.raw, "write mu as measured instead of normalised, whatever its edge step");
  app.add_option("--units", opt.units, "the energy column's units, for files that do not state them")
      ->type_name("eV|keV|deg");
  auto* d_opt = app.add_option("--dspacing", dspacing, "the monochromator's d spacing (Angstrom), for --units deg")
                    ->type_name("D");
  app.add_option("--name", opt.name, "NAME of NAME.dat and NAME.prep.json (default: FILE's base name, 12 characters)")
      ->type_name("NAME");
  app.add_option("--dir", dir, "write into DIR (default: the current directory)")->type_name("DIR");
  app.add_flag("--force", opt.force, "overwrite an existing PARFILE (else the new one is PARFILE.new); apply a "
               "reference calibration more than 25 eV from --ref-e0; merge scans that are not repeats; "
               "prepare a spectrum whose edge is not above its noise");
  app.add_flag("--merge", merge, "merge the scans (several FILEs, blocks or scans of a file) into one spectrum; "
               "without it each is prepared on its own, into DIR/NAME/, listed in DIR/spectra.csv");
  auto* range_opt = app.add_option("--range", range, "the analysis range, eV above the edge")
                        ->expected(2)->type_name("X1 X2");
  auto* window_opt = app.add_option("--window", window, "the Fourier window, eV above the edge")
                         ->expected(2)->type_name("XX1 XX2");
  auto* flat_opt = app.add_option("--flat", flat, "the flat fraction of the window, 0 to 1")->type_name("F");
  auto* kpower_opt = app.add_option("--kpower", kpower, "the power of k of the weighting")->type_name("N");
  auto* s_opt = app.add_option("--s", s, "the smoothing parameter (0: the search)")->type_name("S");
  app.add_option("--scan", scan, "of a file holding several scans, only scan N (from 1; of a scan-log file, by its "
                 "#S number); default all")
      ->type_name("N|all");
  auto* ref_opt = app.add_option("--ref", ref, "a reference foil behind the sample: its mu = ln(A/B) of two columns "
                                 "(of an HDF5 series, two datasets), each scan calibrated on its edge")
                      ->expected(2)->type_name("A B");
  auto* ref_e0_opt = app.add_option("--ref-e0", ref_e0, "the foil's tabulated edge energy (eV), where every foil's "
                                    "edge is put; without it the foils are aligned on the first scan's (of an "
                                    "HDF5 series, spectrum 0's)")->type_name("EV");
  app.add_flag("--align", merge_options.align, "without a reference: shift each scan so that its derivative matches the first's");
  app.add_option("--shift", merge_options.shift, "eV added to every scan after calibration")->type_name("EV");
  // with_deglitch_default has already given a bare --deglitch its value, so the parser finds a
  // number here in either form, and the check applies to it.
  auto* deglitch_opt = app.add_option("--deglitch", deglitch, "remove the glitches found across the scans "
                                      "(beyond F times a scan's noise, default 8)")
                           ->check(chiextract::cli::positive_number())->type_name("[F]");
  app.add_flag("--drop-outliers", merge_options.drop_outliers, "leave the outlier scans out of the mean (two always stay)");
  // The energies form one word split at the commas: --remove 8980,8995.5 gives two of them, and a
  // FILE may follow as the next word.
  auto* remove_opt = app.add_option("--remove", merge_options.remove, "remove, of every scan that has one, its point "
                                    "within 0.05 eV of each energy (eV, calibrated scale, as the summary lists "
                                    "the suspects)")
      ->delimiter(',')->type_name("E1,E2,...");

  // HDF5 series.
  bool list = false, json = false;
  // Filled only in part by the parser: --spectra goes in directly, while the entries and the
  // reference datasets are added by run_hdf5.
  chiextract::Hdf5Selection selection;
  std::string entries;
  std::size_t spectrum = 0;
  auto* list_opt = app.add_flag("--list", list, "list the scans of a scan-log file (number, points, command, labels), "
                                "of an HDF5 file its entries, datasets (path, shape, type, units) and NXdata groups, "
                                "of an Athena project its groups (number, label, kind, points, E0, energy shift, "
                                "first and last energy); writes nothing");
  std::string group;
  app.add_option("--group", group, "of an Athena project: the group (its number from 1, or its label); all: "
                 "every group of mu(E) data into DIR/LABEL/, listed in DIR/groups.csv; 1,3,5: those groups, "
                 "each on its own, or merged with --merge")
      ->type_name("N|LABEL|all|N,N,...");
  // --json without --list is a parse error, so the code below need not check for that combination.
  app.add_flag("--json", json, "with --list: as JSON")->needs(list_opt);
  auto* entry_opt = app.add_option("--entry", entries, "of an HDF5 file: the entries (top-level groups) to read "
                                   "(default: the only one)")->type_name("NAME[,NAME...]|all");
  auto* spectra_opt = app.add_option("--spectra", selection.spectra, "of an HDF5 file: the spectra selected, counted "
                                     "from 0, B excluded (default: all)")->type_name("A:B[:STEP]");
  auto* spectrum_opt = app.add_option("--spectrum", spectrum, "of an HDF5 file: prepare spectrum N of the "
                                      "selection (from 0)")
                          ->check(chiextract::cli::whole_number(std::size_t{0}))->type_name("N");

  // Options of fixed counts stop there, so that the FILEs can follow them.
  for (CLI::Option* o : {trans_opt, fluo_opt, range_opt, window_opt, ref_opt, remove_opt, pre_opt, post_opt})
    o->allow_extra_args(false);
  // CLI11's help and version signals derive from ParseError, so they have to be caught first. With
  // the order reversed, --help would be reported as an error with exit status 1.
  try {
    chiextract::cli::parse_command_line(app, with_deglitch_default(argc, argv));
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cout << "Error: " << e.what() << "\nRun chiextract-prep --help for the options.\n";
    return 1;
  }
  // An option pointer tests true when the option was on the command line. opt.mu is therefore left
  // unset, not set to an empty name, when --mu is absent.
  if (*mu_opt) opt.mu = mu;
  opt.trans = pair_of(trans);
  opt.fluo = pair_of(fluo);
  chiextract::SeriesE0 series_e0 = chiextract::SeriesE0::own;
  // The words are tried before the number. "first" and "ref" only set series_e0, which concerns an
  // HDF5 series and is refused for other input below, while "find" and a number go into `opt` and
  // apply to every route. With --e0 8979 opt.e0 becomes 8979; --e0 8979eV is refused because the
  // cast must use the whole word.
  if (*e0_opt) {
    double value = 0;
    if (e0 == "first")
      series_e0 = chiextract::SeriesE0::first;
    else if (e0 == "ref")
      series_e0 = chiextract::SeriesE0::reference;
    else if (e0 == "find")
      opt.e0_find = true;
    else if (CLI::detail::lexical_cast(e0, value))
      opt.e0 = value;
    else
      throw chiextract::Refusal("Error: --e0 " + e0 + ": give an energy in eV, first, ref or find");
  }
  // Each test asks whether the option was given, not what its value is, because 0 can be a real
  // request: --s 0 asks for the search and --flat 0 is within its range.
  if (*d_opt) opt.dspacing = dspacing;
  if (*pre_opt) opt.pre_edge = pair_of(pre_edge);
  if (*post_opt) opt.post_edge = pair_of(post_edge);
  if (*range_opt) opt.range = pair_of(range);
  if (*window_opt) opt.window = pair_of(window);
  if (*flat_opt) opt.flat = flat;
  if (*kpower_opt) opt.kpower = kpower;
  if (*s_opt) opt.s = s;
  opt.dir = dir;
  if (scan != "all") {
    std::size_t used = 0;
    int n = 0;
    try {
      n = std::stoi(scan, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // Refuses trailing text: "2x" is read as 2 with `used` 1 against a length of 2. The n < 1 test
    // also catches an empty word, where `used` and the length are both 0, besides zero and
    // negative numbers. A number too large for int throws and leaves `used` at 0, so it fails the
    // first test.
    if (used != scan.size() || n < 1)
      throw chiextract::Refusal("Error: --scan " + scan + ": give a scan number from 1, or all");
    merge_options.scan = n;
  }
  // Must come before the --ref-e0 block, which looks at merge_options.ref to see whether a foil
  // was named.
  if (*ref_opt) merge_options.ref = pair_of(ref);
  if (*ref_e0_opt) {
    if (!merge_options.ref) throw chiextract::Refusal("Error: --ref-e0 needs --ref A B, the reference foil's columns");
    merge_options.ref_e0 = ref_e0;
  }
  // `deglitch` holds the default factor from the start, so copying it without this test would
  // switch deglitching on for every run.
  if (*deglitch_opt) merge_options.deglitch = deglitch;
  std::vector<std::filesystem::path> paths(files.begin(), files.end());
  const bool series_first = series_e0 == chiextract::SeriesE0::first;
  const bool series_ref = series_e0 == chiextract::SeriesE0::reference;
  // The length is tested first, so front() is not called on more or fewer than one path.
  const bool lone_project = paths.size() == 1 && chiextract::is_athena_project(paths.front());
  // A --group with other input also enters here, so that run_athena can refuse it by naming the
  // file or the count. Since this comes before the HDF5 and text routes, --group is never silently
  // dropped there.
  if (!group.empty() || lone_project) {
    // The options of a series go with several groups merged (--group 1,3,5 --merge).
    const bool merged = merge && group.find(',') != std::string::npos;
    // Pairs each option with whether it was given in a way this route cannot use; the first one
    // found is named in the refusal. `merged` needs both --merge and a comma in --group. So
    // --group 1,3,5 --merge --align passes, --group 1,3 --align is refused for --align, and
    // --group all --merge is refused for --merge. The options tested without `merged`, such as
    // --entry and --scan, are refused for a project in either case.
    for (const auto& [given, name] : {std::pair{static_cast<bool>(*entry_opt), "--entry"},
                                      {static_cast<bool>(*spectra_opt), "--spectra"},
                                      {static_cast<bool>(*spectrum_opt), "--spectrum"}, {series_first, "--e0 first"},
                                      {series_ref, "--e0 ref"}, {merge && !merged, "--merge"}, {merge_options.scan != 0, "--scan"},
                                      {merge_options.ref.has_value() && !merged, "--ref"},
                                      {merge_options.align && !merged, "--align"}, {merge_options.shift != 0 && !merged, "--shift"},
                                      {merge_options.deglitch.has_value() && !merged, "--deglitch"},
                                      {merge_options.drop_outliers && !merged, "--drop-outliers"},
                                      {!merge_options.remove.empty() && !merged, "--remove"}})
      if (given)
        throw chiextract::Refusal(std::string("Error: ") + name + " does not go with " +
                                  (merge ? "" : "one group or every group of ") + "an Athena project" +
                                  (merge ? " without several groups (--group 1,3,5 --merge)"
                                         : " each on its own; several groups merged take it: --group 1,3,5 --merge"));
    return run_athena(paths, lone_project, group, list, json, opt, merge_options, merge);
  }

  // Entries and spectrum are passed as optionals, so run_hdf5 can tell an absent --spectrum from
  // --spectrum 0. The last argument gathers the options meant for scans of text files into one
  // flag. --ref, --ref-e0 and the series E0 are not part of it, because an HDF5 series uses them
  // and they are passed on their own.
  if (paths.size() == 1 && chiextract::hdf5_input(paths.front()))
    return run_hdf5(paths.front(), opt,
                    Hdf5Request{selection, *entry_opt ? std::optional(entries) : std::nullopt,
                                *spectrum_opt ? std::optional(spectrum) : std::nullopt, series_e0, merge_options.ref,
                                merge_options.ref_e0, list, json,
                                merge || merge_options.scan != 0 || merge_options.align || merge_options.shift != 0 ||
                                    merge_options.deglitch || merge_options.drop_outliers || !merge_options.remove.empty()});

  // Only input that is neither an Athena project nor a lone HDF5 file gets here; those two have
  // listings of their own in their routes.
  if (list) {
    if (paths.size() != 1) throw chiextract::Refusal("Error: --list lists the scans of one file; give one");
    std::cout << chiextract::list_scans(paths.front(), json);
    return 0;
  }
  // The input is now known to be text scans, or several files, so options that only an HDF5 series
  // can use are refused. With several paths the message asks for one file, since an HDF5 file is
  // only recognised above when it is given alone.
  for (const auto& [given, name] : {std::pair{static_cast<bool>(*entry_opt), "--entry"},
                                    {static_cast<bool>(*spectra_opt), "--spectra"},
                                    {static_cast<bool>(*spectrum_opt), "--spectrum"}, {series_first, "--e0 first"},
                                    {series_ref, "--e0 ref"}})
    if (given)
      throw chiextract::Refusal(std::string("Error: ") + name + " is for an HDF5 file of many spectra; " +
                                (paths.size() == 1 ? paths.front().string() + " is not one" : "give one file"));

  // A merge becomes a list of one scan with an empty folder name, so both cases share the writing
  // and reporting below. With one entry no heading and no list of folders is produced.
  std::vector<chiextract::PreparedScan> scans;
  if (merge)
    scans.push_back({"", chiextract::prepare_merge(paths, opt, merge_options)});
  else
    scans = chiextract::prepare_each(paths, opt, merge_options);
  // Called once all scans have been prepared, so a refusal while preparing any of them comes
  // before this step writes output for the others. The result is matched to `scans` by index in
  // the loop below.
  const std::vector<chiextract::PrepWritten> written = chiextract::write_each(scans, opt.dir, opt.force);
  for (std::size_t i = 0; i < scans.size(); ++i) {
    if (scans.size() > 1) std::cout << (i > 0 ? "\n" : "") << "== " << scans[i].folder << '\n';
    report(scans[i].prepared.prepared, written[i]);
  }
  // The list is written while this message is being put together, as write_list returns the path
  // that is printed. A single scan gets no list.
  if (scans.size() > 1)
    std::cout << "\nPrepared " << scans.size() << " scans each on its own (--merge merges repeats of one "
              << "measurement into one spectrum); " << write_list(scans, opt.dir).string()
              << " lists them for chiextract-batch --list\n";
  std::cout.flush();
  // Warnings are held back until all reports are out and flushed, so they end up together after
  // the output on a terminal. They do not change the exit status, which stays 0.
  for (const chiextract::PreparedScan& s : scans)
    for (const std::string& line : s.prepared.prepared.warnings) std::cerr << line << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to stay the first statement, ahead of option parsing and of any file being opened.
  chiextract::walk_hdf5_in_child_first();  // before any thread: libhdf5 crashes on some damaged files
  // run lets its exceptions through, so this wrapper is where a refusal from any route ends up. It
  // is given standard output as the stream for the message, and its result is the exit status.
  return chiextract::cli::errors_said(std::cout, [&] { return run(argc, argv); });
}
