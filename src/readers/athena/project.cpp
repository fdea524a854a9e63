// Groups from the statements of the Perl form or the members of the JSON
// form.
#include "readers/athena/project.hpp"


#include "readers/athena/gzip.hpp"
#include "readers/athena/json_form.hpp"
#include "readers/athena/perl_form.hpp"
#include "readers/numbers.hpp"

namespace chiextract::beamline::athena {

namespace {

constexpr std::size_t kSniffBytes = 500;  // where Athena's first line is looked for
constexpr std::string_view kBlanks = " \t\r\n";  // what may stand before the JSON form's first '{' or '['
constexpr std::string_view kHeaderMark = "Athena project file";
constexpr std::string_view kJsonHeaderPrefix = "_____";

// The fallback is used only when the key is missing. A value that is present but not a number
// counts as false, as does 0.
bool flag(const Group& g, std::string_view key, bool otherwise) {
  const Value* v = g.arg(key);
  if (!v) return otherwise;
  const std::optional<double> n = v->number();
  return n && *n != 0;
}

// The order settles groups that carry several flags: with both is_chi and is_xmu set to 1 the
// result is chi. An is_xmu that is present decides on its own, so is_xmu 0 gives other whatever
// datatype says. A group with none of these keys is mu.
GroupKind kind_of(const Group& g) {
  for (const char* f : kOtherFlags)
    if (flag(g, f, false)) return GroupKind::other;
  if (flag(g, "is_chi", false)) return GroupKind::chi;
  if (flag(g, "is_xanes", false)) return GroupKind::xanes;
  if (g.arg("is_xmu")) return flag(g, "is_xmu", false) ? GroupKind::mu : GroupKind::other;
  if (const Value* t = g.arg("datatype"); t && t->kind == Value::Kind::string) {
    const std::string type = lower(trim(t->text));
    if (type == "chi") return GroupKind::chi;
    if (type == "xanes") return GroupKind::xanes;
    // A datatype of "xmu" falls through to mu, and an unknown one is other.
    if (type != "xmu") return GroupKind::other;
  }
  return GroupKind::mu;
}

// A list of key/value items (a Perl @args, a JSON args object) as pairs.
void take_args(Group& g, Value&& list) {
  if (list.kind != Value::Kind::list) throw ProjectError(g.named() + ": its args are not a list");
  if (list.items.size() % 2 != 0)
    throw ProjectError(g.named() + ": its args hold an odd number of items (" +
                       std::to_string(list.items.size()) + "), not keys and values");
  for (std::size_t i = 0; i < list.items.size(); i += 2) {
    // The even count checked above makes item i + 1 exist for every key.
    Value& key = list.items[i];
    if (key.kind != Value::Kind::string && key.kind != Value::Kind::number)
      throw ProjectError(g.named() + ": item " + std::to_string(i + 1) + " of its args is not a key");
    // Repeated keys are all kept in order, and Group::arg returns the first of them.
    g.args.emplace_back(std::move(key.text), std::move(list.items[i + 1]));
  }
  // A missing, empty or list label leaves the one already set from the group's id or member name.
  if (const Value* label = g.arg("label"); label && label->kind != Value::Kind::list && !label->text.empty())
    g.label = label->text;
}

// One bad item refuses the whole list instead of being skipped, since a skipped value would pair
// every later x with the wrong y. Items are counted from 1 in the message.
std::vector<double> numbers_of(const Group& g, const std::string& name, const Value& list) {
  if (list.kind != Value::Kind::list) throw ProjectError(g.named() + ": its " + name + " is not a list of numbers");
  std::vector<double> out;
  out.reserve(list.items.size());
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const std::optional<double> v = list.items[i].number();
    if (!v)
      throw ProjectError(g.named() + ": item " + std::to_string(i + 1) + " of its " + name + " (" +
                         (list.items[i].kind == Value::Kind::list ? std::string("a list")
                                                                   : shown(list.items[i].text, 20)) +
                         ") is not a finite number");
    out.push_back(*v);
  }
  return out;
}

// The checks of a complete group, and its kind.
void finish(Group& g, bool has_x, bool has_y) {
  if (!has_x) throw ProjectError(g.named() + ": it holds no x (energies)");
  if (!has_y) throw ProjectError(g.named() + ": it holds no y (mu)");
  if (g.x.size() != g.y.size())
    throw ProjectError(g.named() + ": its x and y differ in length (" + std::to_string(g.x.size()) + " and " +
                       std::to_string(g.y.size()) + " values)");
  // project_listing takes x.front() and x.back() without a check and relies on this one.
  if (g.x.empty()) throw ProjectError(g.named() + ": its x and y are empty");
  g.kind = kind_of(g);
}

// Collects one group at a time from the statements. The first part seen opens a group, later parts
// fill it in any order, and [record] checks it and moves it into the project. end must be called
// after the last statement to catch a group left open.
class PerlGroups {
 public:
  explicit PerlGroups(Project& p) : p_(p) {}

  void take(PerlStatement&& s) {
    if (s.record) {
      if (!open_) throw ProjectError("line " + std::to_string(s.line) + ": [record] closes no group");
      finish(g_, has_x_, has_y_);
      p_.groups.push_back(std::move(g_));
      open_ = false;
      return;
    }
    const bool group_part = (s.sigil == '$' && s.name == "old_group") ||
                            (s.sigil == '@' && (s.name == "args" || s.name == "x" || s.name == "y"));
    if (!group_part) return;  // @journal, %lcf_data, @i0, @signal, ...: not used
    // An open group with no id yet may have begun with its @args or data, so its $old_group joins
    // it. A second name means that the [record] between two groups is absent.
    if (open_ && s.name == "old_group" && !g_.id.empty())
      throw ProjectError(g_.named() + ": a new $old_group at line " + std::to_string(s.line) +
                         " before its [record]");
    if (!open_) begin(s.line);
    if (s.name == "old_group") {
      if (s.value.kind == Value::Kind::list)
        throw ProjectError("line " + std::to_string(s.line) + ": $old_group is not a name");
      g_.id = s.value.text;
      // A label from the args wins in either order: if they came first it is kept here, and if
      // they come later take_args replaces the id.
      if (g_.label.empty() || !g_.arg("label")) g_.label = g_.id;
    } else if (s.name == "args") {
      take_args(g_, std::move(s.value));
    } else if (s.name == "x") {
      g_.x = numbers_of(g_, "x", s.value);
      has_x_ = true;
    } else {
      g_.y = numbers_of(g_, "y", s.value);
      has_y_ = true;
    }
  }

  void end() const {
    if (open_) throw ProjectError(g_.named() + ": the file ends inside it, with no [record] line (a cut file?)");
  }

 private:
  void begin(int line) {
    g_ = Group{};
    // Counted from 1 over the groups already stored, so with two stored the next is number 3.
    g_.number = static_cast<int>(p_.groups.size()) + 1;
    g_.line = line;
    open_ = true;
    // These are kept apart from the vectors' sizes, so that finish can tell an x that was never
    // given from one given as an empty list.
    has_x_ = has_y_ = false;
  }

  Project& p_;
  Group g_;
  bool open_ = false, has_x_ = false, has_y_ = false;
};

void read_perl(std::string_view text, Project& p) {
  // The header: the comment lines before the first statement.
  std::size_t at = 0;
  while (at < text.size()) {
    // find gives npos on a last line without a line end, and min turns that into the text's size.
    // at then lands one past the end and the loop stops.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Empty lines are passed over and do not end the header.
    if (!line.empty() && line.front() != '#') break;
    if (!line.empty()) p.header.emplace_back(line);
    at = end + 1;
  }
  PerlGroups groups(p);
  // The whole text is read again from its start. The header lines are comments to that reader, and
  // its line numbers then match the file's.
  read_perl_statements(text, [&](PerlStatement&& s) { groups.take(std::move(s)); });
  groups.end();
}

void read_json(std::string_view text, Project& p) {
  p.form = ProjectForm::json;
  read_json_members(text, [&](std::string&& name, Value&& v) {
    // Members with this prefix never become groups. Only those that start with "_____head" and
    // hold a string are kept, as header lines.
    if (name.rfind(kJsonHeaderPrefix, 0) == 0) {
      if (name.rfind("_____head", 0) == 0 && v.kind == Value::Kind::string) p.header.push_back(v.text);
      return;
    }
    Group g;
    g.number = static_cast<int>(p.groups.size()) + 1;
    g.id = name;
    g.label = name;
    if (!v.is_hash()) throw ProjectError(g.named() + ": it is not a JSON object");
    bool has_x = false, has_y = false;
    // Keys stand at even positions with their values right after them, as Members stores an
    // object. Members other than args, x and y are ignored.
    for (std::size_t i = 0; i + 1 < v.items.size(); i += 2) {
      const std::string& key = v.items[i].text;
      Value& member = v.items[i + 1];
      if (key == "args") {
        take_args(g, std::move(member));
      } else if (key == "x") {
        g.x = numbers_of(g, "x", member);
        has_x = true;
      } else if (key == "y") {
        g.y = numbers_of(g, "y", member);
        has_y = true;
      }
    }
    finish(g, has_x, has_y);
    p.groups.push_back(std::move(g));
  });
}

std::string_view without_bom(std::string_view text) {
  // The mark is not among kBlanks, so left in place it would hide the first '{' from starts_json
  // and send a JSON project to the Perl reader.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// An array counts as JSON too, so that the JSON reader can refuse it with a message of its own.
bool starts_json(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

}  // namespace

const char* kind_name(GroupKind kind) {
  switch (kind) {
    case GroupKind::mu: return "mu";
    case GroupKind::xanes: return "xanes";
    case GroupKind::chi: return "chi";
    case GroupKind::other: break;
  }
  return "other";
}

// The pointer leads into args and holds only until args changes. The search is linear.
const Value* Group::arg(std::string_view key) const {
  for (const auto& [k, v] : args)
    if (k == key) return &v;
  return nullptr;
}

bool Group::flagged(std::string_view key) const { return flag(*this, key, false); }

// A missing key and a value that is not a number both give nullopt.
std::optional<double> Group::number_arg(std::string_view key) const {
  const Value* v = arg(key);
  return v ? v->number() : std::nullopt;
}

std::string Group::named() const {
  return "group " + std::to_string(number) + (label.empty() ? std::string() : " (" + shown(label) + ")");
}

// Any gzip data is accepted by its first two bytes, without inflating it. In plain text the header
// mark must lie wholly within the first kSniffBytes.
bool looks_like_project(std::string_view bytes) {
  if (is_gzip(bytes)) return true;
  const std::string_view text = without_bom(bytes);
  return text.substr(0, kSniffBytes).find(kHeaderMark) != std::string_view::npos || starts_json(text);
}

// True once more bytes could not change the answer of looks_like_project for plain text: the
// sniffed span is full and the first character that is not blank is known. A head of 499 bytes, or
// one of 600 blanks, is not enough.
bool decides_project(std::string_view head) {
  const std::string_view text = without_bom(head);
  return text.size() >= kSniffBytes && text.find_first_not_of(kBlanks) != std::string_view::npos;
}

Project read_project(std::string_view bytes) {
  Project p;
  // text becomes a view into this string, so it is declared outside the if and lives until the
  // parse is done.
  std::string inflated;
  std::string_view text = bytes;
  if (is_gzip(bytes)) {
    inflated = gunzip(bytes);
    text = inflated;
    p.compressed = true;
  }
  text = without_bom(text);
  if (starts_json(text))
    read_json(text, p);
  else
    read_perl(text, p);
  // Empty text ends up here as well: it goes through the Perl reader, which finds no statements in
  // it.
  if (p.groups.empty()) throw ProjectError("it holds no group of data");
  return p;
}

}  // namespace chiextract::beamline::athena
