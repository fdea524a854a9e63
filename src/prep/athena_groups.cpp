// Athena projects in chiextract-prep: the listing, one group prepared, and
// every group of mu(E) data prepared into folders of their own.
#include <algorithm>
#include <cmath>
#include <set>

#include "readers/athena/project.hpp"
#include "readers/athena/source.hpp"
#include "readers/numbers.hpp"
#include "prep/scan.hpp"
#include "prep/text.hpp"
#include "provenance/json.hpp"
#include "chiextract/athena.hpp"
#include "io/fields.hpp"
#include "io/input_files.hpp"

namespace chiextract {

using detail::fixed_text;
using detail::general_text;
using detail::read_text_file;

namespace {

namespace athena = beamline::athena;
using beamline::Record;

constexpr std::size_t kListLabelWidth = 24;  // the listing's label column
constexpr int kListStepDigits = 5;           // the stored step's significant digits

// A file's bytes and the view of them that the readers take; not to be
// copied or moved, so the view stays on its own bytes.
struct Read {
  explicit Read(const std::filesystem::path& file)
      : bytes(read_text_file(file.string(), file.string())), source{file, bytes} {}
  Read(const Read&) = delete;
  Read& operator=(const Read&) = delete;

  const std::string bytes;
  const beamline::SourceBytes source;
};

std::string text_or_dash(const std::optional<double>& v, int decimals) {
  return v ? fixed_text(*v, decimals) : std::string("-");
}

bool has_energies(const athena::Group& g) { return g.kind != athena::GroupKind::chi; }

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

// The scan of the group asked for: by number, else by label (both without
// their leading and trailing blanks).
const beamline::Scan& pick(const beamline::ScanSource& src, const athena::Project& project,
                           const std::string& group, const std::string& file) {
  const auto labels = [&] {
    std::string all;
    for (const athena::Group& g : project.groups)
      all += (all.empty() ? "" : ", ") + std::to_string(g.number) + " " + beamline::shown(g.label);
    return all;
  };
  const std::string_view asked = beamline::trim(group);
  bool digits = !asked.empty();
  for (const char c : asked) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    const std::size_t n = asked.size() > 6 ? 0 : std::stoul(std::string(asked));
    if (n < 1 || n > src.scans.size())
      throw Refusal("Error: --group " + std::string(asked) + ": " + file + " holds " +
                    std::to_string(src.scans.size()) + " group(s), numbered from 1: " + labels());
    return src.scans[n - 1];
  }
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < project.groups.size(); ++i)
    if (beamline::trim(project.groups[i].label) == asked) found.push_back(i);
  if (found.empty())
    throw Refusal("Error: --group " + beamline::shown(asked) + ": no group of " + file +
                  " is labelled so; the groups are: " + labels());
  if (found.size() > 1) {
    std::string numbers;
    for (const std::size_t i : found) numbers += (numbers.empty() ? "" : ", ") + std::to_string(i + 1);
    throw Refusal("Error: --group " + beamline::shown(asked) + ": " + std::to_string(found.size()) +
                  " groups of " + file + " share that label (groups " + numbers + "); give the number of one");
  }
  return src.scans[found.front()];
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

bool is_athena_project(const std::filesystem::path& file) {
  if (beamline::lower(file.extension().string()) == ".prj") return true;
  try {
    const Read r(file);
    return beamline::athena_recognises(r.bytes);
  } catch (const Refusal&) {
    return false;
  }
}

std::vector<AthenaGroup> read_athena(const std::filesystem::path& file) {
  const Read r(file);
  const athena::Project project = beamline::read_athena_project(r.source);
  std::vector<AthenaGroup> out;
  for (const athena::Group& g : project.groups) {
    AthenaGroup a;
    a.index = g.number;
    a.label = g.label;
    a.id = g.id;
    a.kind = athena::kind_name(g.kind);
    a.e0 = g.e0();
    a.eshift = g.eshift();
    a.step = g.step();
    a.fixstep = g.step_fixed();
    a.nnorm = g.number_arg("bkg_nnorm");
    a.energy = g.x;
    if (has_energies(g))
      for (double& e : a.energy) e += a.eshift;
    a.mu = g.y;
    a.args_json = beamline::args_record(g).dump();
    out.push_back(std::move(a));
  }
  return out;
}

std::string athena_listing(const std::filesystem::path& file, bool json) {
  const Read r(file);
  const athena::Project project = beamline::read_athena_project(r.source);
  if (json) {
    Record a = Record::array();
    for (const athena::Group& g : project.groups) {
      Record o;
      const bool e = has_energies(g);
      o["index"] = g.number;
      o["label"] = g.label;
      o["kind"] = athena::kind_name(g.kind);
      o["points"] = g.x.size();
      o["e0"] = beamline::record_number(g.e0());
      o["eshift"] = beamline::record_number(g.eshift());
      o["energy_first"] = e ? beamline::record_number(g.x.front() + g.eshift()) : Record(nullptr);
      o["energy_last"] = e ? beamline::record_number(g.x.back() + g.eshift()) : Record(nullptr);
      o["step"] = beamline::record_number(g.step());
      o["fixstep"] = g.step_fixed();
      o["nnorm"] = beamline::record_number(g.number_arg("bkg_nnorm"));
      a.push_back(std::move(o));
    }
    return beamline::record_text(a);
  }
  std::string out = "  #  " + std::string("label").append(kListLabelWidth - 5, ' ') +
                    " kind   points          E0        step   eshift       first        last\n";
  for (const athena::Group& g : project.groups) {
    const bool e = has_energies(g);
    std::string label = g.label;
    if (label.size() < kListLabelWidth) label.append(kListLabelWidth - label.size(), ' ');
    std::string line = std::to_string(g.number);
    line.insert(0, line.size() < 3 ? 3 - line.size() : 0, ' ');
    line += "  " + label + " " + athena::kind_name(g.kind);
    line.append(7 - std::string_view(athena::kind_name(g.kind)).size(), ' ');
    const auto right = [&](const std::string& s, std::size_t w) {
      line.append(s.size() < w ? w - s.size() : 1, ' ');
      line += s;
    };
    right(std::to_string(g.x.size()), 6);
    right(text_or_dash(g.e0(), 2), 12);
    right(g.step() ? general_text(*g.step(), kListStepDigits) : "-", 12);
    right(fixed_text(g.eshift(), 2), 9);
    right(e ? fixed_text(g.x.front() + g.eshift(), 2) : "-", 12);
    right(e ? fixed_text(g.x.back() + g.eshift(), 2) : "-", 12);
    if (g.step_fixed()) line += "  (step fixed)";
    out += line + "\n";
  }
  return out;
}

Prepared prepare_athena_group(const std::filesystem::path& file, const std::string& group,
                              const PrepOptions& options) {
  const Read r(file);
  const athena::Project project = beamline::read_athena_project(r.source);
  const beamline::ScanSource src = beamline::project_scans(project, r.source);
  const beamline::Scan& scan = pick(src, project, group, file.string());
  if (scan.problem) throw Refusal("Error: file " + file.string() + ": " + *scan.problem);
  const athena::Group& g = project.groups[static_cast<std::size_t>(scan.number - 1)];
  beamline::PreparedRecord pr = prepare_one(scan, beamline::origin_of(src, r.source), g, options, nullptr);
  pr.prepared.provenance = beamline::provenance_text(pr.record);
  return std::move(pr.prepared);
}

AthenaPrepared prepare_athena_all(const std::filesystem::path& file, const PrepOptions& options,
                                  const std::vector<int>& only) {
  const Read r(file);
  const athena::Project project = beamline::read_athena_project(r.source);
  const beamline::ScanSource src = beamline::project_scans(project, r.source);
  const beamline::ScanOrigin origin = beamline::origin_of(src, r.source);
  if (!options.name.empty())
    throw Refusal("Error: --name does not go with several groups: each group is named by its label");
  std::vector<std::size_t> order;
  for (const int n : only) {
    if (n < 1 || n > static_cast<int>(project.groups.size()))
      throw Refusal("Error: --group " + std::to_string(n) + ": " + file.string() + " holds " +
                    std::to_string(project.groups.size()) + " group(s), numbered from 1");
    const std::size_t i = static_cast<std::size_t>(n - 1);
    if (std::find(order.begin(), order.end(), i) != order.end())
      throw Refusal("Error: --group names group " + std::to_string(n) + " twice");
    if (src.scans[i].problem) throw Refusal("Error: file " + file.string() + ": " + *src.scans[i].problem);
    order.push_back(i);
  }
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
      o.reason = has_energies(g) ? "no mu(E) data to prepare (kind " + o.kind + ")"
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
        o.reason = without_file(e.what(), file.string());
      }
    }
    if (o.status == "skipped") refused += "; " + g.named() + ": " + o.reason;
    out.outcomes.push_back(std::move(o));
  }
  if (out.groups.empty())
    throw Refusal("Error: file " + file.string() + ": no group could be prepared" + refused +
                  " (--list shows the kinds)");
  return out;
}

}  // namespace chiextract
