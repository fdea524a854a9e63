// Athena projects in chiextract-prep: one group prepared, and every group
// of mu(E) data prepared into folders of their own.
#include <algorithm>
#include <set>

#include "readers/athena/choice.hpp"
#include "readers/athena/listing.hpp"
#include "readers/athena/project_file.hpp"
#include "readers/athena/source.hpp"
#include "readers/numbers.hpp"
#include "prep/prepare_scan.hpp"
#include "prep/text.hpp"
#include "chiextract/athena.hpp"

namespace chiextract {

namespace {

namespace athena = beamline::athena;

// A label without the extension of the file it was read from (".dat",
// ".xmu": a dot and one to four letters at its end), so that NAME.dat is
// no "cu010k.dat.dat"; a scan's number (".001") stays.
std::string_view without_extension(std::string_view label) {
  constexpr std::size_t kLongestExtension = 4;
  const std::size_t dot = label.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || label.size() - dot - 1 > kLongestExtension ||
      dot + 1 == label.size())
    return label;
  for (const char c : label.substr(dot + 1))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return label;
  return label.substr(0, dot);
}

// NAME for a group: its label's letters, digits, '-', '_' and '.' (blanks
// around it and a file's extension aside), the rest as '_', cut to the 12
// characters NAME may hold (no '.' or '_' left at either end); "group_N"
// when nothing is left; unique (without regard to case) among `taken` by a
// suffix _2, _3, ...
std::string safe_name(const athena::Group& g, std::set<std::string>* taken) {
  std::string base;
  for (const char c : without_extension(beamline::trim(g.label))) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    base += keep ? c : '_';
  }
  while (!base.empty() && (base.front() == '.' || base.front() == '_')) base.erase(0, 1);
  if (base.empty()) base = "group_" + std::to_string(g.number);
  base.resize(std::min(base.size(), static_cast<std::size_t>(beamline::kNameKept)));
  while (base.size() > 1 && (base.back() == '.' || base.back() == '_')) base.pop_back();
  if (!taken) return base;
  std::string name = base;
  for (int n = 2; taken->contains(beamline::lower(name)); ++n) {
    const std::string suffix = "_" + std::to_string(n);
    name = base.substr(0, std::min(base.size(), static_cast<std::size_t>(beamline::kNameKept) - suffix.size())) +
           suffix;
  }
  taken->insert(beamline::lower(name));
  return name;
}

// A refusal's message without its "Error: file F: " (or "Error reading
// file F ...: ") lead, as the reason of a group passed over.
std::string without_file(std::string_view message, const std::string& file) {
  for (const std::string& lead : {"Error: file " + file + ": ", "Error reading file " + file + ": "})
    if (message.starts_with(lead)) return std::string(message.substr(lead.size()));
  if (message.starts_with("Error: ")) message.remove_prefix(7);
  return std::string(message);
}

beamline::PreparedRecord prepare_one(const beamline::Scan& scan, const beamline::ScanOrigin& origin,
                                     const athena::Group& g, PrepOptions options, std::set<std::string>* taken) {
  if (options.name.empty()) options.name = safe_name(g, taken);
  // The summary's "Read" line names the group.
  beamline::ScanOrigin named = origin;
  named.format_text += ", " + g.named();
  return beamline::prepare_scan_record(&scan, named, options);
}

}  // namespace

Prepared AthenaProject::prepare(const std::string& group, const PrepOptions& options) const {
  const std::string file = read_->source.path.string();
  const athena::Project& project = read_->project;
  const std::size_t i = athena::asked_group(project, group, file);
  const beamline::ScanSource src = beamline::project_scans(project, read_->source);
  const beamline::Scan& scan = src.scans[i];
  if (scan.problem) throw Refusal("Error: file " + file + ": " + *scan.problem);
  beamline::PreparedRecord pr =
      prepare_one(scan, beamline::origin_of(src, read_->source), project.groups[i], options, nullptr);
  pr.prepared.provenance = beamline::provenance_text(pr.record);
  return std::move(pr.prepared);
}

AthenaPrepared AthenaProject::prepare_all(const PrepOptions& options, const std::vector<int>& only) const {
  const std::string file = read_->source.path.string();
  const athena::Project& project = read_->project;
  const beamline::ScanSource src = beamline::project_scans(project, read_->source);
  const beamline::ScanOrigin origin = beamline::origin_of(src, read_->source);
  if (!options.name.empty())
    throw Refusal("Error: --name does not go with several groups: each group is named by its label");
  std::vector<std::size_t> order;
  for (std::size_t at = 0; at < only.size(); ++at) order.push_back(athena::numbered_group(src, only, at, file));
  if (only.empty())
    for (std::size_t i = 0; i < project.groups.size(); ++i) order.push_back(i);
  AthenaPrepared out;
  std::set<std::string> taken;
  std::string refused;  // each group's reason, for a refusal of them all
  for (const std::size_t i : order) {
    const athena::Group& g = project.groups[i];
    const beamline::Scan& scan = src.scans[i];
    AthenaOutcome o{g.number, g.label, athena::kind_name(g.kind), "skipped", "", ""};
    if (scan.problem) {
      o.reason = athena::has_energies(g) ? "no mu(E) data to prepare (kind " + o.kind + ")"
                                         : "it holds chi(k), not mu(E) data to prepare";
    } else {
      try {
        beamline::PreparedRecord pr = prepare_one(scan, origin, g, options, &taken);
        pr.prepared.provenance = beamline::provenance_text(pr.record);
        for (std::string& w : pr.prepared.warnings)
          w = "Warning: " + g.named() + ": " + w.substr(w.rfind("Warning: ", 0) == 0 ? 9 : 0);
        o.folder = pr.prepared.name;
        o.status = pr.prepared.exafs_refused ? "xanes" : "ok";
        o.reason = pr.prepared.exafs_refused.value_or("");
        PreparedScan one;
        one.folder = pr.prepared.name;
        one.prepared.prepared = std::move(pr.prepared);
        out.groups.push_back(std::move(one));
      } catch (const Refusal& e) {
        if (!only.empty()) throw;  // groups named one by one are each refused as alone
        o.reason = without_file(e.what(), file);
      }
    }
    if (o.status == "skipped") refused += "; " + g.named() + ": " + o.reason;
    out.outcomes.push_back(std::move(o));
  }
  if (out.groups.empty())
    throw Refusal("Error: file " + file + ": no group could be prepared" + refused +
                  " (--list shows the kinds)");
  return out;
}

Prepared prepare_athena_group(const std::filesystem::path& file, const std::string& group,
                              const PrepOptions& options) {
  return AthenaProject(file).prepare(group, options);
}

AthenaPrepared prepare_athena_all(const std::filesystem::path& file, const PrepOptions& options,
                                  const std::vector<int>& only) {
  return AthenaProject(file).prepare_all(options, only);
}

}  // namespace chiextract
