// chiextract-export: a finished run folder's chi(k) and chi(R) as commented
// column files for fitting programs, NAME.chi and NAME.chir beside the
// tables, with the preparation's provenance when NAME.prep.json is there.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "chiextract/export.hpp"
#include "export/athena_project.hpp"
#include "io/input_files.hpp"
#include "errors_said.hpp"
#include "parse_command_line.hpp"

using chiextract::detail::read_text_file;

namespace {

namespace fs = std::filesystem;

// What an export was asked for. An empty string means not given: the name then comes from the
// spectrum file, the provenance is looked for in the folder, and the program is told from the
// tables.
struct Options {
  fs::path dir = ".";
  std::string name;
  std::string prep;
  std::string program;
};

// Loads the run, settles the export's name and provenance, and only then writes, so a refusal up
// to that point leaves no new file. Standard output gets the two files and their row counts, and
// where the provenance came from.
int run_export(const Options& opt) {
  std::optional<chiextract::Variant> variant;
  // The option accepts just these two names. When it is not given, variant stays empty and
  // folder_run is left to find which program made the run.
  if (opt.program == "chiextract") variant = chiextract::Variant::difference;
  if (opt.program == "chiextract_norm") variant = chiextract::Variant::normalised;
  const chiextract::FolderRun run = chiextract::folder_run(opt.dir, variant);
  const chiextract::Reduction& r = run.reduction;
  // A warning and not a refusal: the export goes on with the values read from the tables, and the
  // note says why they were not recomputed.
  if (!run.recomputed)
    std::cerr << "Warning: " << run.note
              << ": the export is made from the tables' 7 printed digits, so k x chi and the "
                 "final S may differ in their last digits from the run's own values\n";
  // The stem is kept apart from the name, because the provenance file is looked for under both.
  // For a spectrum cu.dat exported with -o foil, the stem is cu and the name is foil.
  const std::string stem = fs::path(run.spectrum).stem().string();
  const std::string name = opt.name.empty() ? stem : opt.name;
  // Happens when the run names no spectrum and -o is not given; the files would otherwise be
  // called just .chi and .chir.
  if (name.empty())
    throw chiextract::Refusal("Error: the run folder " + opt.dir.string() +
                              " does not name its spectrum file; give the export's name with -o NAME");

  // The provenance: as given, else the preparation's file for this spectrum when present.
  std::optional<fs::path> prep;
  if (!opt.prep.empty()) {
    // A path given by --prep is taken without a test that it exists, so a wrong one goes to
    // read_text_file and is not quietly passed over as a missing default would be.
    prep = opt.prep;
  } else {
    // The spectrum's own stem is tried before the export's name and the first file found wins:
    // cu.prep.json, then foil.prep.json. The error_code form makes a path that cannot be examined
    // count as absent instead of throwing.
    for (const std::string& candidate : {stem, name}) {
      std::error_code ec;
      if (!candidate.empty() && fs::is_regular_file(opt.dir / (candidate + ".prep.json"), ec)) {
        prep = opt.dir / (candidate + ".prep.json");
        break;
      }
    }
  }
  std::optional<std::string> provenance;
  // Read before write_export, so that a provenance file that cannot be read stops the export
  // before it starts.
  if (prep) provenance = read_text_file(prep->string(), prep->string());

  chiextract::ExportOptions options;
  options.variant = variant;
  chiextract::write_export(r, opt.dir, name, provenance, options);

  std::cout << "wrote " << (opt.dir / (name + ".chi")).string() << ": " << r.k.size()
            << " rows of k chi chik chik2 chik3 window\n"
            << "wrote " << (opt.dir / (name + ".chir")).string() << ": " << r.r.size()
            << " rows of r chir_re chir_im chir_mag\n"
            << (prep ? "provenance from " + prep->string()
                     : "no " + stem + ".prep.json in the folder: the header has no provenance")
            << '\n';
  return 0;
}

}  // namespace

// One program with two jobs: with --athena it packs several prepared folders into a project,
// otherwise it exports a single run folder. DIR is therefore parsed as a list, and its length is
// checked once the job is known.
int main(int argc, char** argv) {
  CLI::App app{"Writes a finished run folder's chi(k) and chi(R) as NAME.chi and NAME.chir, "
               "commented column files for fitting programs."};
  Options opt;
  std::vector<std::string> dirs;
  std::string athena;
  app.add_option("DIR", dirs, "the run folder (tables, HISTORY.DAT, PARFILE); default the current one. "
                 "With --athena: the folders written by chiextract-prep, one group each");
  app.add_option("--athena", athena, "write the prepared folders DIR... as the Athena project OUT.prj "
                 "(gzip-compressed), one mu(E) group each")->type_name("OUT.prj");
  app.add_option("-o,--name", opt.name, "the files' NAME (default: the spectrum file's base name)");
  app.add_option("--prep", opt.prep,
                 "the preparation's provenance (default: DIR/NAME.prep.json when present)");
  app.add_option("--program", opt.program,
                 "the program that made the run (default: told from the tables, by making the "
                 "run again with each)")
      ->check(CLI::IsMember({"chiextract", "chiextract_norm"}));
  app.set_version_flag("--version", std::string("chiextract-export ") +
                                        std::string(chiextract::version()));
  try {
    chiextract::cli::parse_command_line(app, argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and the version also arrive here as exceptions, with status 0. CLI11 has a different
    // code for each kind of error; all of them become 1.
    const int status = app.exit(e);
    return status == 0 ? 0 : 1;
  }
  // Both jobs run inside errors_said, so their refusals are reported in one place and its result
  // is the exit status.
  return chiextract::cli::errors_said(std::cerr, [&] {
    if (!athena.empty()) {
      // Without this the current folder would not be assumed, as it is for a run: a project needs
      // its folders named.
      if (dirs.empty()) throw chiextract::Refusal("Error: --athena " + athena + " needs the prepared folders DIR...");
      const std::vector<fs::path> folders(dirs.begin(), dirs.end());
      // The lines come back only when write_athena_project has returned, so nothing is printed
      // here if it throws.
      for (const std::string& line : chiextract::exporting::write_athena_project(folders, athena))
        std::cout << line << '\n';
      std::cout << "wrote " << athena << ": " << dirs.size() << (dirs.size() == 1 ? " group" : " groups")
                << " (Athena project, gzip-compressed)\n";
      return 0;
    }
    if (dirs.size() > 1)
      throw chiextract::Refusal("Error: give one run folder (several DIRs go only with --athena OUT.prj)");
    // An empty list means the current folder, the same default as Options has.
    opt.dir = dirs.empty() ? fs::path(".") : fs::path(dirs.front());
    return run_export(opt);
  });
}
