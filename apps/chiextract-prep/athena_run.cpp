/*
 * Serves one Athena project in four ways: printing its groups, merging several into one spectrum,
 * preparing many each on its own, or preparing a single one. The request is checked first, then
 * the group argument is reduced to either the word `asked` or the numbers in `several`, and these
 * choose the branch. Each branch that writes prints its report to standard output and flushes it
 * before sending warnings to standard error, so the two keep their order on a shared terminal.
 */
#include "athena_run.hpp"

#include <iostream>
#include <optional>

#include "chiextract/athena.hpp"
#include "readers/numbers.hpp"
#include "written.hpp"

namespace chiextract::prep_app {

int run_athena(const std::vector<std::filesystem::path>& paths, bool lone_project, const std::string& group,
               bool list, bool json,
               const chiextract::PrepOptions& opt, chiextract::MergeOptions merge_options, bool merge) {
  // Comes before front() below, which needs a non-empty list.
  if (paths.size() != 1)
    throw chiextract::Refusal(std::string("Error: ") + (list ? "--list" : "--group") +
                              " reads one Athena project; " + std::to_string(paths.size()) + " files were given");
  const std::filesystem::path& file = paths.front();
  if (!lone_project)
    throw chiextract::Refusal("Error: file " + file.string() + " is not an Athena project: " +
                              (list ? "--list" : "--group") + " lists or takes the groups of one (.prj)");
  if (list) {
    if (!group.empty()) throw chiextract::Refusal("Error: --list writes nothing: leave out --group");
    std::cout << chiextract::AthenaProject(file).listing(json);
    return 0;
  }
  // Read once, when first needed: --merge reads the groups it merges itself.
  std::optional<chiextract::AthenaProject> project;
  std::string asked = group;
  // With no --group the project has to be opened to count its groups. A project of one group
  // continues as if --group 1 had been typed, so the code below has no special case for it.
  if (asked.empty()) {
    project.emplace(file);
    if (project->size() != 1)
      throw chiextract::Refusal("Error: file " + file.string() + " is an Athena project of " +
                                std::to_string(project->size()) + " groups: give --group N, LABEL or all (" +
                                "chiextract-prep " + file.string() + " --list lists them)");
    asked = "1";
  }
  std::vector<int> several;  // --group 1,3,5
  // A comma makes the argument a list of numbers, so a label that contains a comma is refused here
  // and has to be given by its group's number.
  if (asked.find(',') != std::string::npos) {
    for (const std::string_view piece : chiextract::beamline::split_on(asked, ',')) {
      const std::string part(piece);
      std::size_t used = 0;
      int n = 0;
      try {
        n = std::stoi(part, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // stoi stops at the first character it cannot use: for "3x" it returns 3 with `used` 1,
      // which differs from the length 2, so the piece is refused. Text without a number, or a
      // number too large for int, throws and ends up here with `used` 0. Repeated numbers are kept
      // as given.
      if (used == 0 || used != part.size() || n < 1)
        throw chiextract::Refusal("Error: --group " + asked + ": several groups are given by their numbers (from 1), "
                                  "as --list shows them");
      several.push_back(n);
    }
  }
  if (merge) {
    if (several.size() < 2)
      throw chiextract::Refusal("Error: --merge merges several groups: give them as --group 1,3,5");
    // merge_options was passed by value, so the caller's copy keeps its own groups. `project` is
    // still empty here, since a comma list skips the block that opens it.
    merge_options.groups = several;
    const chiextract::PreparedMerge merged = chiextract::prepare_merge({file}, opt, merge_options);
    const chiextract::Prepared& p = merged.prepared;
    report(p, chiextract::write_prepared(p, opt.dir, opt.force));
    std::cout.flush();
    for (const std::string& line : p.warnings) std::cerr << line << '\n';
    return 0;
  }
  if (!project) project.emplace(file);
  if (asked == "all" || !several.empty()) {
    // For "all" `several` is empty, which is how prepare_all is told to take no particular
    // numbers.
    const chiextract::AthenaPrepared all = project->prepare_all(opt, several);
    const std::vector<chiextract::PrepWritten> written = chiextract::write_each(all.groups, opt.dir, opt.force);
    // written[i] belongs to groups[i], so both must keep the same order and length.
    for (std::size_t i = 0; i < all.groups.size(); ++i) {
      std::cout << (i > 0 ? "\n" : "") << "== " << all.groups[i].folder << '\n';
      report(all.groups[i].prepared.prepared, written[i]);
    }
    std::size_t xanes = 0;
    std::string skipped;
    // The outcomes also cover groups that were skipped, so the totals below come from this list
    // and not from all.groups.
    for (const chiextract::AthenaOutcome& g : all.outcomes) {
      xanes += g.status == "xanes";
      if (g.status == "skipped") skipped += (skipped.empty() ? "" : ", ") + std::to_string(g.index);
    }
    std::cout << "\nPrepared " << all.groups.size() << " of the " << all.outcomes.size() << " groups each on its own";
    if (xanes > 0) std::cout << " (" << xanes << " as XANES alone)";
    if (!skipped.empty()) std::cout << "; skipped group(s) " << skipped;
    std::cout << "; " << write_group_list(all.outcomes, opt.dir).string()
              << " lists them for chiextract-batch --list\n";
    std::cout.flush();
    for (const chiextract::PreparedScan& s : all.groups)
      for (const std::string& line : s.prepared.prepared.warnings) std::cerr << line << '\n';
    for (const chiextract::AthenaOutcome& g : all.outcomes)
      if (g.status == "skipped")
        std::cerr << "Warning: group " << g.index << " (" << g.label << ", " << g.kind << "): skipped: " << g.reason
                  << '\n';
    return 0;
  }
  const chiextract::Prepared p = project->prepare(asked, opt);
  const chiextract::PrepWritten w = chiextract::write_prepared(p, opt.dir, opt.force);
  report(p, w);
  std::cout.flush();
  for (const std::string& line : p.warnings) std::cerr << line << '\n';
  return 0;
}

}  // namespace chiextract::prep_app
