// NAME.prep.json read back: the members its readers use, each typed. A
// member absent or null is left empty, one of another type is refused, so
// a damaged record is noticed rather than half-read.
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "provenance/provenance.hpp"

namespace chiextract::beamline {

namespace {

using nlohmann::json;

// Marked [[noreturn]] because callers go straight on to use the value they have just checked;
// throwing here is what keeps that later code from running on a bad value.
[[noreturn]] void refuse(const std::string& detail) { throw ProvenanceProblem(detail); }

// An integer of the record that fits an int.
int whole_of(const json& v, std::string_view key) {
  // The parser stores a non-negative integer as unsigned and a negative one as signed, so each is
  // compared in its own 64-bit type; read as signed, a value above 2^63 would turn negative and
  // could pass. For example 3000000000 is unsigned and beyond 2147483647, so it is refused, while
  // -5 takes the signed branch and fits.
  const bool fits = v.is_number_unsigned()
                        ? v.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<int>::max()}
                        : v.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                              v.get<std::int64_t>() <= std::numeric_limits<int>::max();
  if (!fits) refuse("\"" + std::string(key) + "\" is beyond the whole numbers it may hold");
  // get<int>() narrows without checking, so it must stay after the range test.
  return v.get<int>();
}

// The members of one JSON object, by key and type.
class Members {
 public:
  // Keeps a reference and copies nothing: the JSON document must outlive this object and each
  // Members that record() makes from it. In read_provenance the document is a local that lives
  // until the return.
  explicit Members(const json& object) : object_(object) {}

  std::optional<std::string> text(const char* key) const {
    const json* v = member(key, json::value_t::string, "a text");
    return v ? std::optional(v->get<std::string>()) : std::nullopt;
  }
  std::optional<double> number(const char* key) const {
    const json* v = member(key, json::value_t::number_float, "a number");
    return v ? std::optional(v->get<double>()) : std::nullopt;
  }
  // Two checks in turn: member() refuses 2.5 for its type, and whole_of() refuses an integer too
  // large or too small for an int.
  std::optional<int> whole(const char* key) const {
    const json* v = member(key, json::value_t::number_integer, "a whole number");
    return v ? std::optional(whole_of(*v, key)) : std::nullopt;
  }
  std::optional<bool> flag(const char* key) const {
    const json* v = member(key, json::value_t::boolean, "true or false");
    return v ? std::optional(v->get<bool>()) : std::nullopt;
  }
  std::optional<Members> record(const char* key) const {
    const json* v = member(key, json::value_t::object, "a record");
    return v ? std::optional(Members(*v)) : std::nullopt;
  }
  // The items of an array, each checked by `fits` (empty when absent).
  std::vector<const json*> items(const char* key, bool (json::*fits)() const noexcept, const char* what) const {
    // The pointers returned lead into the document, not to copies, so they hold only while it
    // lives. One bad item refuses the whole list; none is skipped.
    std::vector<const json*> out;
    const json* v = member(key, json::value_t::array, "a list");
    if (!v) return out;
    for (const json& item : *v) {
      if (!(item.*fits)()) refuse(std::string("\"") + key + "\" holds an item that is not " + what);
      out.push_back(&item);
    }
    return out;
  }
  std::vector<double> numbers(const char* key) const {
    std::vector<double> out;
    for (const json* item : items(key, &json::is_number, "a number")) out.push_back(item->get<double>());
    return out;
  }
  // For members whose presence matters apart from their content. It does not look at the type, so
  // the caller must still read the value through something that checks it.
  bool has(const char* key) const {
    const auto it = object_.find(key);
    return it != object_.end() && !it->is_null();
  }

 private:
  // The one place where a member is looked up and its type tested. Null means absent or JSON null;
  // a value of another type throws, so a pointer that is not null can be read as `type` without a
  // further test.
  const json* member(const char* key, json::value_t type, const char* what) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    // Two of the types stand for a family: number_float admits any number, so 7112 is read as well
    // as 7112.0, and number_integer admits signed and unsigned. Comparing exactly with
    // number_integer would refuse 3, which the parser stores as unsigned.
    const bool fits = type == json::value_t::number_float     ? it->is_number()
                      : type == json::value_t::number_integer ? it->is_number_integer()
                                                              : it->type() == type;
    if (!fits) refuse(std::string("\"") + key + "\" is not " + what);
    return &*it;
  }

  const json& object_;
};

// Only the range is read back; points, at_e0 and slope keep their zeros and must not be taken for
// the fit's figures.
ProvenancePreEdge pre_edge_of(const Members& m) {
  ProvenancePreEdge e;
  e.from = m.number("from").value_or(0.0);
  e.to = m.number("to").value_or(0.0);
  return e;
}

ProvenancePostEdge post_edge_of(const Members& m) {
  ProvenancePostEdge e;
  e.from = m.number("from").value_or(0.0);
  e.to = m.number("to").value_or(0.0);
  // A missing degree leaves the struct's own default of 2. The coefficients and the point count
  // are not read.
  e.degree = m.whole("degree").value_or(e.degree);
  return e;
}

// [FNAME, X1, X2, XX1, XX2, FLAT, KPOWER, S], as written.
ProvenanceParfile parfile_of(const json& a) {
  constexpr std::size_t kValues = 8;
  const auto refuse_it = [] { refuse("\"parfile\" is not the eight values of a PARFILE line"); };
  // The size is tested before any element is touched, as indexing a const array beyond its end is
  // undefined; the || stops at the first failure.
  if (!a.is_array() || a.size() != kValues || !a[0].is_string() || !a[6].is_number_integer()) refuse_it();
  // The places left over from the text at 0 and the whole number at 6. A value that was not finite
  // was written as null, so it is refused here too.
  for (const std::size_t i : {1, 2, 3, 4, 5, 7})
    if (!a[i].is_number()) refuse_it();
  ProvenanceParfile p;
  p.FNAME = a[0].get<std::string>();
  p.X1 = a[1].get<double>();
  p.X2 = a[2].get<double>();
  p.XX1 = a[3].get<double>();
  p.XX2 = a[4].get<double>();
  p.FLAT = a[5].get<double>();
  p.KPOWER = whole_of(a[6], "parfile");
  p.S = a[7].get<double>();
  return p;
}

ProvenanceNormalisation normalisation_of(const Members& m) {
  ProvenanceNormalisation n;
  // Each value_or names the member's present value, so what the record lacks keeps the default
  // declared in the struct.
  n.nnorm = m.whole("nnorm").value_or(n.nnorm);
  n.flatten = m.flag("flatten").value_or(n.flatten);
  n.fitted_step = m.number("fitted_step").value_or(n.fitted_step);
  n.program = m.text("program");
  if (const auto from = m.record("from")) {
    ProvenanceNormalisation::From& f = n.from;
    // Pairs each key with a pointer to the string it fills, so one loop reads them all in place; a
    // new origin needs its pair here and its line in normalisation_record.
    for (auto [key, value] : {std::pair{"e0", &f.e0}, {"pre_edge", &f.pre_edge}, {"post_edge", &f.post_edge},
                              {"nnorm", &f.nnorm}, {"step", &f.step}, {"flatten", &f.flatten},
                              {"program", &f.program}})
      *value = from->text(key).value_or(*value);
  }
  return n;
}

ProvenanceScan scan_of(const Members& m) {
  ProvenanceScan s;
  s.source = m.text("source");
  s.sha256 = m.text("sha256");
  s.scan = m.whole("scan");
  s.e0_found = m.number("e0_found");
  s.e0_ref = m.number("e0_ref");
  s.energy_shift = m.number("energy_shift").value_or(s.energy_shift);
  s.deviation = m.number("deviation");
  s.outlier = m.flag("outlier").value_or(s.outlier);
  s.used = m.flag("used").value_or(s.used);
  s.glitches = m.numbers("glitches");
  s.removed = m.numbers("removed");
  s.deglitched = m.flag("deglitched").value_or(s.deglitched);
  return s;
}

}  // namespace

Provenance read_provenance(std::string_view text) {
  // The false turns exceptions off: bad text gives a discarded value, which the next line turns
  // into a ProvenanceProblem, the type callers are told to expect.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) refuse("it is not a JSON document");
  if (!doc.is_object()) refuse("it is not a JSON object");
  const Members m(doc);
  Provenance r;
  r.source = m.text("source");
  r.sha256 = m.text("sha256");
  // Read before the facts because their key is made from it: "HDF5" looks under "hdf5".
  r.format = m.text("format").value_or("");
  // A format's own facts, under its name ("athena").
  // (A format of no facts may share its key with another member: "columns".)
  if (const auto it = doc.find(format_key(r.format)); it != doc.end() && it->is_object()) r.format_facts = *it;
  r.formula = m.text("formula");
  r.e0 = m.number("e0");
  r.e0_found = m.number("e0_found");
  r.edge_step = m.number("edge_step");
  if (const auto e = m.record("pre_edge")) r.pre_edge = pre_edge_of(*e);
  if (const auto e = m.record("post_edge")) r.post_edge = post_edge_of(*e);
  r.normalized = m.flag("normalized");
  if (const auto c = m.record("calibration")) {
    ProvenanceCalibration& k = r.calibration.emplace();
    k.reference_edge = c->number("reference_edge").value_or(0.0);
    k.energy_shift = c->number("energy_shift").value_or(0.0);
    k.edge_at = c->number("edge_at");
  }
  if (const auto n = m.record("normalisation")) r.normalisation = normalisation_of(*n);
  r.title = m.text("title").value_or("");
  r.xanes = m.text("xanes").value_or("");
  // The value goes to parfile_of unchecked, since Members has no reader for a list of mixed types;
  // one that is not a list is refused there.
  if (m.has("parfile")) r.parfile = parfile_of(doc.at("parfile"));
  r.exafs_refused = m.text("exafs_refused");
  // An empty list gives a vector with no scans, while an absent or null member leaves r.scans
  // without a value, so a series of none stays distinct from no series.
  if (m.has("scans")) {
    r.scans.emplace();
    for (const json* item : m.items("scans", &json::is_object, "a record")) r.scans->push_back(scan_of(Members(*item)));
  }
  r.scans_used = m.whole("scans_used");
  r.points_dropped = m.whole("points_dropped");
  return r;
}

std::string format_key(std::string_view format) {
  std::string key(format);
  // Only A to Z are lowered, by arithmetic and not by locale, so other bytes, UTF-8 among them,
  // pass unchanged. The writer and the reader both take the key from here and so agree on it.
  for (char& c : key) c = c == ' ' ? '_' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return key;
}

std::vector<std::filesystem::path> records_in(const std::filesystem::path& folder, std::error_code& error) {
  std::vector<std::filesystem::path> found;
  // When the folder cannot be opened, this constructor sets `error` and yields the end iterator,
  // so the loop does not run and the list stays empty.
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = e.path().filename().string();
    // The strict size test leaves out a file called just ".prep.json", which has no NAME before
    // the suffix.
    if (name.size() > kRecordSuffix.size() && name.ends_with(kRecordSuffix)) found.push_back(e.path());
  }
  return found;
}

}  // namespace chiextract::beamline
