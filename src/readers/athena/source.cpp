// Groups into scans: Athena's own choices become the preparation's.
#include "readers/athena/source.hpp"

#include <cctype>
#include <cmath>
#include <optional>

#include "readers/numbers.hpp"
#include "io/sha256.hpp"
#include "chiextract/chiextract.hpp"

namespace chiextract::beamline {

namespace {

// A value as the record keeps it: numbers as numbers (whole ones as
// integers), strings as strings, undef as null, lists as arrays.
Json json_of(const athena::Value& v) {
  // The scalar kinds return here; a list falls out of the switch to the array below.
  switch (v.kind) {
    case athena::Value::Kind::string: return v.text;
    case athena::Value::Kind::undef: return nullptr;
    case athena::Value::Kind::number: {
      const std::optional<double> n = v.number();
      // Text that gives no finite number is kept as written rather than lost.
      if (!n) return v.text;
      // The text decides as well as the value: 7112 is recorded as an integer, while 7112.0 and
      // 1e3 stay floating point. The bound of 1e15 keeps the cast in range and within the integers
      // a double holds exactly.
      if (std::trunc(*n) == *n && std::fabs(*n) < 1e15 && v.text.find_first_of(".eE") == std::string::npos)
        return static_cast<long long>(*n);
      return *n;
    }
    case athena::Value::Kind::list: break;
  }
  Json a = Json::array();
  // A hash comes out as a flat array too, its keys and values alternating as they do in items.
  for (const athena::Value& item : v.items) a.push_back(json_of(item));
  return a;
}

// Both ends or nothing: a range with one end absent or not a number counts as not given.
std::optional<std::array<double, 2>> pair_of(const athena::Group& g, const char* a, const char* b) {
  const std::optional<double> lo = g.number_arg(a), hi = g.number_arg(b);
  if (!lo || !hi) return std::nullopt;
  return std::array<double, 2>{*lo, *hi};
}

// The owner's normalisation beyond E0 and the ranges: the post-edge
// curve's terms (bkg_nnorm), a step fixed by hand (bkg_fixstep with
// bkg_step; a step of 1 for mu normalised already, is_nor) and the
// flattening (bkg_flatten).
void take_normalisation(const athena::Group& g, OwnerChoices& owner) {
  owner.post_terms = g.number_arg("bkg_nnorm");
  // step() tries is_nor before bkg_step, so a group flagged is_nor with a bkg_step of 0.8 gets a
  // step of 1, and step_keys names is_nor as its source.
  if (g.step_fixed()) {
    owner.step = g.step().value_or(0.0);
    owner.normalised = g.flagged("is_nor");
    owner.step_keys = owner.normalised ? "is_nor: its mu is normalised already" : "bkg_fixstep and bkg_step";
  } else {
    // A step that is not fixed goes into a field of its own, so that it is not mistaken for one
    // the owner set.
    owner.found_step = g.step();
  }
  // Without the argument, owner.flatten keeps its default; 0 turns flattening off and another
  // number turns it on.
  if (const std::optional<double> flatten = g.number_arg("bkg_flatten")) owner.flatten = *flatten != 0;
}

// The program that fitted the project's normalisations, as its header
// names it: Athena says "using Larch" where Larch made its fits (and Larch
// writing a project "Using Larch version"), "using Ifeffit" or nothing
// where it made them itself.
OwnerProgram program_of(const athena::Project& project) {
  for (const std::string& line : project.header) {
    std::string lower(line);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes beyond ASCII give where char is signed.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.find("using larch") != std::string::npos) return OwnerProgram::athena_larch;
  }
  return OwnerProgram::athena;
}

// The text that refuses a group holding no mu(E). project_scans calls it just for kinds chi and
// other, so whatever is not chi is described as other.
std::string why_not(const athena::Group& g) {
  if (g.kind == athena::GroupKind::chi)
    return g.named() + " holds chi(k), not mu(E): it has no absorption to fit; give a group of kind mu "
                       "(--list shows the kinds)";
  std::string flags;
  // Lists every flag that is set, not just the one that decided the kind: is_bkg and is_diff
  // together read "flagged is_bkg, is_diff". With none set, the message below blames is_xmu or the
  // datatype instead.
  for (const char* f : athena::kOtherFlags)
    if (g.flagged(f)) flags += (flags.empty() ? "" : ", ") + std::string(f);
  return g.named() + " is of kind other (" + (flags.empty() ? "is_xmu 0 or its datatype" : "flagged " + flags) +
         ": a background, a difference, a detector or a similar derived group), not mu(E) data; give a "
         "group of kind mu (--list shows the kinds)";
}

}  // namespace

bool athena_recognises(std::string_view bytes) { return athena::looks_like_project(bytes); }

void refuse_several_groups(const ScanSource& source, const std::string& file) {
  // The count takes in groups of every kind, so one mu group beside one chi group is refused as
  // well; a project of a single group passes.
  if (source.format != "Athena" || source.scans.size() <= 1) return;
  throw Refusal("Error: file " + file + " is an Athena project of " + std::to_string(source.scans.size()) +
                " groups: prepare it by itself with --group N, LABEL or all (chiextract-prep " + file +
                " --list lists them)");
}

// Turns the parser's ProjectError into a Refusal that adds the file's path, since the parser sees
// only bytes and can name just a line or a group.
athena::Project read_athena_project(const SourceBytes& source) {
  try {
    return athena::read_project(source.bytes);
  } catch (const athena::ProjectError& e) {
    throw Refusal("Error reading file " + source.path.string() + " (Athena project): " + e.what());
  }
}

Json args_record(const athena::Group& g) {
  Json args = Json::object();
  // Skipping a key already present keeps the first value, the same one Group::arg returns, so the
  // record agrees with the choices taken from the group.
  for (const auto& [key, value] : g.args)
    if (!args.contains(key)) args[key] = json_of(value);
  return args;
}

// Only the file's name is recorded, without its directory. The digest comes from the caller, which
// can then hash the file once for all its groups.
Json athena_record(const SourceBytes& source, const std::string& sha256, const athena::Group& g) {
  Json o;
  o["file"] = source.path.filename().string();
  o["sha256"] = sha256;
  o["group"] = g.number;
  o["label"] = g.label;
  o["id"] = g.id;
  o["kind"] = athena::kind_name(g.kind);
  o["args"] = args_record(g);
  return o;
}

ScanSource read_athena(const SourceBytes& source) { return project_scans(read_athena_project(source), source); }

ScanSource project_scans(const athena::Project& project, const SourceBytes& source) {
  ScanSource out;
  out.format = "Athena";
  out.format_text = std::string("Athena project, ") + (project.form == athena::ProjectForm::json ? "JSON" : "Perl") +
                    " form" + (project.compressed ? ", gzip" : "");
  out.numbered = true;
  // Computed once before the loop, as every group's record carries the same digest of the whole
  // file.
  const std::string sha256 = sha256_hex(source.bytes);
  const OwnerProgram program = program_of(project);
  for (const athena::Group& g : project.groups) {
    Scan s;
    s.columns = 2;
    s.values.reserve(2 * g.x.size());
    const double shift = g.eshift();
    // Indexing y by the length of x relies on read_project having refused arrays of different
    // lengths. Values are stored row by row: with a shift of 1.5, a point of 8979 and 0.2 is
    // appended as 8980.5, 0.2.
    for (std::size_t i = 0; i < g.x.size(); ++i) {
      s.values.push_back(g.x[i] + shift);
      s.values.push_back(g.y[i]);
      // The point's place in its array, from 1, stands in for a line number.
      s.lines.push_back(static_cast<int>(i) + 1);
    }
    s.labels = {"energy", "mu"};
    s.units = {"eV", ""};
    s.mu_column = 1;
    s.number = g.number;
    s.name = g.label;
    s.title = g.label;
    // The group stays among the scans with its problem attached, so it can still be listed and the
    // others keep their places. A xanes group passes, as it holds mu(E) too.
    if (g.kind != athena::GroupKind::mu && g.kind != athena::GroupKind::xanes) s.problem = why_not(g);
    const std::string where = "the project's " + g.named();
    // Without a numeric bkg_e0 both the scan's edge and the owner's E0 stay unset. The value is
    // taken as stored, with no shift added.
    if (const std::optional<double> e0 = g.e0()) {
      s.edge = StatedEdge{*e0, "bkg_e0 of " + g.named()};
      s.owner.e0 = e0;
    }
    s.owner.pre_edge = pair_of(g, "bkg_pre1", "bkg_pre2");
    s.owner.post_edge = pair_of(g, "bkg_nor1", "bkg_nor2");
    if (const auto k = pair_of(g, "fft_kmin", "fft_kmax"))
      s.owner.k_range = std::array<double, 2>{(*k)[0], (*k)[1]};
    take_normalisation(g, s.owner);
    s.owner.program = program;
    s.owner.where = where;
    s.extras = athena_record(source, sha256, g);
    // Must follow the assignment of extras above, which would overwrite it. A shift of 0 leaves no
    // entry.
    if (shift != 0) s.extras["energy_shift"] = shift;
    out.scans.push_back(std::move(s));
  }
  return out;
}

}  // namespace chiextract::beamline
