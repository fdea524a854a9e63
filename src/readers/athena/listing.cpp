/*
 * Turns the groups of a project that has been read into AthenaGroup values, a text table or a JSON
 * array, and implements the public AthenaProject class over them. AthenaProject reads the file
 * once in its constructor and keeps the result in read_, from which its accessors answer. The two
 * free functions at the end build a temporary AthenaProject for a single question. Energies are
 * stored unshifted, so each output adds the energy shift itself, except for chi groups.
 */
#include "readers/athena/listing.hpp"

#include <algorithm>

#include "io/fields.hpp"
#include "provenance/json.hpp"
#include "readers/athena/project_file.hpp"
#include "readers/athena/source.hpp"

namespace chiextract::beamline::athena {

using detail::fixed_text;
using detail::general_text;

namespace {

constexpr std::size_t kListLabelWidth = 24;  // the listing's label column, at least
constexpr int kListStepDigits = 5;           // the stored step's significant digits

std::string text_or_dash(const std::optional<double>& v, int decimals) {
  return v ? fixed_text(*v, decimals) : std::string("-");
}

}  // namespace

bool has_energies(const Group& g) { return g.kind != GroupKind::chi; }

std::vector<AthenaGroup> library_groups(const Project& project) {
  std::vector<AthenaGroup> out;
  for (const Group& g : project.groups) {
    AthenaGroup a;
    a.index = g.number;
    a.label = g.label;
    a.id = g.id;
    a.kind = kind_name(g.kind);
    a.e0 = g.e0();
    a.eshift = g.eshift();
    a.step = g.step();
    a.fixstep = g.step_fixed();
    a.nnorm = g.number_arg("bkg_nnorm");
    // The shift is added to the copy, and the group's own x stays as stored.
    a.energy = g.x;
    if (has_energies(g))
      for (double& e : a.energy) e += a.eshift;
    a.mu = g.y;
    a.args_json = args_record(g).dump();
    out.push_back(std::move(a));
  }
  return out;
}

std::string project_listing(const Project& project, bool json) {
  if (json) {
    Json a = Json::array();
    for (const Group& g : project.groups) {
      Json o;
      const bool e = has_energies(g);
      o["index"] = g.number;
      o["label"] = g.label;
      o["kind"] = kind_name(g.kind);
      o["points"] = g.x.size();
      o["e0"] = record_number(g.e0());
      o["eshift"] = record_number(g.eshift());
      // A chi group's x is k, so its energy ends are null here and "-" in the table.
      o["energy_first"] = e ? record_number(g.x.front() + g.eshift()) : Json(nullptr);
      o["energy_last"] = e ? record_number(g.x.back() + g.eshift()) : Json(nullptr);
      o["step"] = record_number(g.step());
      o["fixstep"] = g.step_fixed();
      o["nnorm"] = record_number(g.number_arg("bkg_nnorm"));
      a.push_back(std::move(o));
    }
    return record_text(a);
  }
  // As wide as the longest label, so that every row's columns stay under the header's.
  std::size_t width = kListLabelWidth;
  for (const Group& g : project.groups) width = std::max(width, g.label.size());
  // The word "label" takes 5 of the column's characters: at the least width, 24, 19 blanks follow.
  // The minimum also keeps width - 5 from wrapping below zero.
  std::string out = "  #  " + std::string("label").append(width - 5, ' ') +
                    " kind   points          E0        step   eshift       first        last\n";
  for (const Group& g : project.groups) {
    const bool e = has_energies(g);
    std::string label = g.label;
    // width is at least every label's size, so this subtraction cannot wrap.
    label.append(width - label.size(), ' ');
    std::string line = std::to_string(g.number);
    // Right-aligned in three places: 7 gets two blanks, and 1000 gets none.
    line.insert(0, line.size() < 3 ? 3 - line.size() : 0, ' ');
    line += "  " + label + " " + kind_name(g.kind);
    // The longest kind name, "xanes", has 5 characters, so 7 leaves at least two blanks.
    line.append(7 - std::string_view(kind_name(g.kind)).size(), ' ');
    // Text that fills its column or overruns it still gets one blank before it, so neighbouring
    // values never run together.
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

}  // namespace chiextract::beamline::athena

namespace chiextract {

namespace athena = beamline::athena;

AthenaProject::AthenaProject(const std::filesystem::path& file)
    : read_(std::make_unique<const athena::ProjectFile>(file)) {}
// The moves and the destructor are defaulted here, where ProjectFile is a complete type, as
// deleting it through read_ requires.
AthenaProject::AthenaProject(AthenaProject&&) noexcept = default;
AthenaProject& AthenaProject::operator=(AthenaProject&&) noexcept = default;
AthenaProject::~AthenaProject() = default;

// A moved-from object has a null read_, so this and the other accessors must not be called on it.
const std::filesystem::path& AthenaProject::file() const { return read_->source.path; }

std::size_t AthenaProject::size() const { return read_->project.groups.size(); }

std::vector<AthenaGroup> AthenaProject::groups() const { return athena::library_groups(read_->project); }

std::string AthenaProject::listing(bool json) const { return athena::project_listing(read_->project, json); }

std::vector<AthenaGroup> read_athena(const std::filesystem::path& file) { return AthenaProject(file).groups(); }

std::string athena_listing(const std::filesystem::path& file, bool json) {
  return AthenaProject(file).listing(json);
}

}  // namespace chiextract
