// chiextract-series: the components of a series in its results file (the
// principal components, the target test of standards, every spectrum's
// linear combination of standards), printed, written into the file as
// /entry/pca and /entry/lcf and drawn on its report page.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "batch/batch_error.hpp"
#include "chiextract/chiextract.hpp"
#include "components/run.hpp"
#include "errors_said.hpp"
#include "accepted_numbers.hpp"
#include "parse_command_line.hpp"
#include "results/results_error.hpp"

namespace components = chiextract::components;
using chiextract::results::Signal;

namespace {

// Exit status of every command line that cannot be run, whatever code CLI11 itself gives the
// error.
constexpr int kExitUsage = 2;

// Shown below the options in the help. The raw string ends at the first closing parenthesis
// followed by a double quote, so the text itself must not hold that pair.
constexpr const char* kFooter = R"(The spectra are those of OUT.h5, as chiextract-batch wrote them: the normalised
XANES of /entry/xanes on the series' one calibrated energy grid (flattened, or with
--norm as normalised), or k^n chi(k) of /entry/chi with --chi. Every
spectrum and standard is compared on the same absolute energies (or k), never each on
its own E0. Rows the batch refused, or without values over the range, are left out and
listed on standard error.

A standard (REF) is a folder chiextract-prep wrote (its NAME.nor), a group of an Athena
project (project.prj:LABEL, prepared as chiextract-prep --group prepares it), or a row
of the series (row:N, from 0); with --chi a folder or a group is reduced by the library
(its own PARFILE, or the one its preparation chooses). It is refused when its E0 is more than 20 eV from the
series' (another edge) or when it does not cover the range.

Examples:
  chiextract-series run_chi.h5 --pca                            how many species
  chiextract-series run_chi.h5 --pca --target row:0 row:2999    can these be among them
  chiextract-series run_chi.h5 --lcf row:0 row:2999 --sum-to-one --xanes -20 40
  chiextract-series run_chi.h5 --lcf cu_foil/ cu2o.prj:Cu2O --allow-negative
  chiextract-series run_chi.h5 --pca --chi 3 12 --kpower 2
)";

}  // namespace

// Binds the options to variables, checks the combinations CLI11 is not told about, translates the
// result into SeriesOptions and hands it to run_series. Options whose value needs no translation
// are bound straight to members of opt; the others go through the locals below.
int main(int argc, char** argv) {
  CLI::App app{"chiextract-series: the principal components, target test and linear combinations of "
               "a series of spectra in a results file (OUT.h5 of chiextract-batch --results)",
               "chiextract-series"};
  app.footer(kFooter);
  components::SeriesOptions opt;
  std::string file;
  // Empty means the option was not given. Since expected(2) asks for two values, a vector that is
  // not empty after parsing has both elements that are indexed further down.
  std::vector<double> xanes, chi;
  // Optional, so that "not given" stays distinct from any number and is passed on as such.
  std::optional<int> kpower;
  std::optional<std::size_t> keep;
  std::string rule = "ind";
  bool norm = false;
  app.add_option("OUT.h5", file, "the results file (read, and /entry/pca and /entry/lcf written into it)")->required();
  app.add_option("--xanes", xanes, "the range of the XANES, eV about the series' E0 (default -20 30)")
      ->expected(2)->type_name("E1 E2");
  app.add_option("--chi", chi, "fit k^n chi(k) over this k range (1/A) in place of the XANES")
      ->expected(2)->type_name("K1 K2");
  app.add_option("--kpower", kpower, "with --chi: chi(k) times k^N (default: the series' KPOWER)");
  app.add_option("--e0", opt.e0, "the series' E0 on the calibrated scale, eV (default: the first spectrum's)")
      ->type_name("EV");
  app.add_flag("--norm", norm, "fit the normalised XANES (default: the flattened XANES)");
  app.add_flag("--pca", opt.pca, "the principal components: singular values, variance, IND, F-test, "
               "components and scores, into /entry/pca");
  app.add_option("--rule", rule, "what decides the number of components: ind (the minimum of the "
                 "indicator function, default) or f (the F-test at 5 %)")->check(CLI::IsMember({"ind", "f"}));
  app.add_option("--components", keep, "keep N components, whatever the rule says")
      ->check(chiextract::cli::whole_number(std::size_t{1}))->type_name("N");
  app.add_option("--target", opt.targets, "test these standards against the significant components "
                 "(residual and SPOIL; computes the components)")->type_name("REF...");
  app.add_option("--lcf", opt.lcf, "fit every spectrum as a linear combination of these standards, "
                 "into /entry/lcf")->type_name("REF...");
  app.add_flag("--sum-to-one", opt.lcf_options.sum_to_one, "with --lcf: the weights add up to 1");
  app.add_flag("--allow-negative", opt.lcf_options.allow_negative, "with --lcf: weights may be below 0");
  bool no_report = false;
  app.add_flag("--no-report", no_report, "do not make OUT.report.html again");
  app.set_version_flag("--version", std::string("chiextract-series ") + std::string(chiextract::version()));
  // The checks after parsing throw CLI::ValidationError, which derives from CLI::ParseError, so
  // the handler below reports them just like a mistyped option. They must stay inside this try for
  // that.
  try {
    chiextract::cli::parse_command_line(app, argc, argv);
    if (!xanes.empty() && !chi.empty()) throw CLI::ValidationError("--xanes and --chi", "give one range");
    if (kpower && chi.empty()) throw CLI::ValidationError("--kpower", "goes with --chi");
    // An empty opt.lcf stands for a missing --lcf: "--pca --sum-to-one" is refused here, although
    // --pca alone would be enough to do.
    if ((opt.lcf_options.sum_to_one || opt.lcf_options.allow_negative) && opt.lcf.empty())
      throw CLI::ValidationError("--sum-to-one and --allow-negative", "go with --lcf");
    // Any one of the three is enough; --target alone passes without --pca.
    if (!opt.pca && opt.targets.empty() && opt.lcf.empty())
      throw CLI::ValidationError("nothing to do", "give --pca, --target REF... or --lcf REF...");
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version. app.exit prints the text and returns 0 for
    // those, which is kept; every other code becomes kExitUsage.
    const int status = app.exit(e);
    return status == 0 ? 0 : kExitUsage;
  }
  opt.file = file;
  opt.report = !no_report;
  // IsMember has let through only "ind" and "f", and the initial "ind" stands when --rule is
  // absent, so whatever is not "f" is the indicator function.
  opt.rule = rule == "f" ? components::Rule::f_test : components::Rule::ind;
  opt.keep = keep;
  // A given --chi selects the signal. Giving it together with --xanes was refused above, so
  // opt.range is set from one option at most.
  if (!chi.empty()) {
    opt.signal = Signal::chi;
    opt.kpower = kpower;
    opt.range = {chi[0], chi[1]};
  } else {
    opt.signal = norm ? Signal::norm : Signal::flat;
    // Without --xanes the range is left untouched, and the value that SeriesOptions starts with
    // applies.
    if (!xanes.empty()) opt.range = {xanes[0], xanes[1]};
  }
  // The command line as one string, program name included, with a space before each argument but
  // the first: "chiextract-series run_chi.h5 --pca".
  for (int i = 0; i < argc; ++i) opt.command += (i ? " " : "") + std::string(argv[i]);
  // The work runs inside the lambda, so that errors_said is around it and knows the two exception
  // types to expect; what it returns is the exit status.
  return chiextract::cli::errors_said<chiextract::batch::BatchError, chiextract::results::ResultsError>(
      std::cerr, [&] { return components::run_series(opt, std::cout, std::cerr); });
}
