/*
 * Builds, from the parsed options, the preparation that a series run asks for, and names the
 * report page that goes beside a results file. series_ask starts from the preparation options as
 * parsed and lays the separately kept strings and pairs over them, then checks the combinations
 * that need a reference foil. A refusal leaves as a BatchError, before the caller gets anything
 * back.
 */
#include "command_line.hpp"

#include <CLI/CLI.hpp>

#include "batch/batch_error.hpp"

namespace chiextract::batch_app {

namespace {

// Any count but two gives none, so an option left out reads as not asked for.
std::optional<std::array<std::string, 2>> pair_of(const std::vector<std::string>& v) {
  if (v.size() != 2) return std::nullopt;
  return std::array<std::string, 2>{v[0], v[1]};
}

}  // namespace

std::filesystem::path results_page(const std::filesystem::path& results) {
  // Only the last extension is replaced: run.1.h5 gives run.1.report.html.
  std::filesystem::path page = results;
  return page.replace_extension(".report.html");
}

batch::SeriesAsk series_ask(const CommandLine& cl, std::optional<chiextract::Parameters> parfile) {
  batch::SeriesAsk ask;
  chiextract::PrepOptions& opt = ask.options;
  opt = cl.prep;
  if (!cl.mu.empty()) opt.mu = cl.mu;
  opt.trans = pair_of(cl.trans);
  opt.fluo = pair_of(cl.fluo);
  // Zero is the field's default and stands for not given, so opt keeps its own value then.
  if (cl.dspacing > 0) opt.dspacing = cl.dspacing;
  // The two words are tested before the number, since lexical_cast would refuse them.
  if (cl.e0 == "first") {
    ask.e0 = chiextract::SeriesE0::first;
  } else if (cl.e0 == "ref") {
    ask.e0 = chiextract::SeriesE0::reference;
  } else if (!cl.e0.empty()) {
    double v = 0;
    if (!CLI::detail::lexical_cast(cl.e0, v))
      throw batch::BatchError("--e0 " + cl.e0 + ": give an energy in eV, first or ref");
    opt.e0 = v;
  }
  ask.parfile = std::move(parfile);
  ask.ref = pair_of(cl.ref);
  if (cl.ref_e0 && !ask.ref) throw batch::BatchError("--ref-e0 needs --ref A B, the reference foil's datasets or columns");
  ask.ref_e0 = cl.ref_e0;
  // Tested on ask.ref, not cl.ref: the pair must have come through pair_of for the foil to count
  // as given.
  if (ask.e0 == chiextract::SeriesE0::reference && !ask.ref)
    throw batch::BatchError("--e0 ref holds E0 on the reference foil's edge: give the foil with --ref A B");
  return ask;
}

}  // namespace chiextract::batch_app
