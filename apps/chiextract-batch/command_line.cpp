/*
 * Turns the parsed texts and numbers into the preparation options the library takes, and derives
 * the report page's path from the results file's.
 */
#include "command_line.hpp"

#include <CLI/CLI.hpp>

#include "batch/batch_error.hpp"

namespace chiextract::batch_app {

namespace {

std::optional<std::array<std::string, 2>> pair_of(const std::vector<std::string>& v) {
  if (v.size() != 2) return std::nullopt;
  return std::array<std::string, 2>{v[0], v[1]};
}

}  // namespace

std::filesystem::path results_page(const std::filesystem::path& results) {
  std::filesystem::path page = results;
  // Only the last extension is replaced: `run.1.h5` gives `run.1.report.html`.
  return page.replace_extension(".report.html");
}

chiextract::PrepOptions prep_options(const CommandLine& cl, bool& e0_first) {
  chiextract::PrepOptions opt = cl.prep;
  if (!cl.mu.empty()) opt.mu = cl.mu;
  // An option not given is an empty vector, which leaves its pair unset.
  opt.trans = pair_of(cl.trans);
  opt.fluo = pair_of(cl.fluo);
  if (cl.dspacing > 0) opt.dspacing = cl.dspacing;
  e0_first = false;
  if (cl.e0 == "first") {
    e0_first = true;
  } else if (!cl.e0.empty()) {
    double v = 0;
    if (!CLI::detail::lexical_cast(cl.e0, v))
      throw batch::BatchError("--e0 " + cl.e0 + ": give an energy in eV, or first");
    opt.e0 = v;
  }
  return opt;
}

}  // namespace chiextract::batch_app
