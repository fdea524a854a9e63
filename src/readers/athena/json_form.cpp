// The JSON form through nlohmann-json's event parser, which keeps its own
// stack: the values are built here, bounded in depth, and duplicate member
// names are all kept.
#include "readers/athena/json_form.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace chiextract::beamline::athena {

namespace {

// Builds values from the parser's events. open_ holds the containers not yet closed, with the top
// object at the bottom, and a finished value goes to take_ or into the list above it. A callback
// that returns false stops the parse.
class Members : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Members(const std::function<void(std::string&&, Value&&)>& take) : take_(take) {}

  bool null() override { return scalar(Value::Kind::undef, {}); }
  bool boolean(bool v) override { return scalar(Value::Kind::number, v ? "1" : "0"); }
  bool number_integer(number_integer_t v) override { return scalar(Value::Kind::number, std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Value::Kind::number, std::to_string(v)); }
  // Keeps the number as the file spells it. The parsed double is ignored, so no digits are lost to
  // rounding.
  bool number_float(number_float_t, const string_t& s) override { return scalar(Value::Kind::number, s); }
  bool string(string_t& s) override { return scalar(Value::Kind::string, std::move(s)); }
  bool binary(binary_t&) override { return fail("binary values are not JSON text"); }
  bool start_object(std::size_t) override { return open('{'); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (open_.empty()) return fail("the project is a JSON array, not an object of groups");
    return open('[');
  }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    // With only the top object open, the key names a member and waits in name_ for its value.
    // Deeper keys become string items, so {"a":1} inside a group is the list "a", "1".
    if (open_.size() == 1) {
      name_ = std::move(k);
      return true;
    }
    Value v;
    v.kind = Value::Kind::string;
    v.text = std::move(k);
    open_.back().items.push_back(std::move(v));
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string what = e.what();
    // Drops the library's own tag, such as "[json.exception.parse_error.101] ", and leaves the
    // readable part of the message.
    if (const std::size_t end = what.find("] "); what.rfind("[json.exception", 0) == 0 && end != std::string::npos)
      what.erase(0, end + 2);
    return fail("not valid JSON: " + what);
  }

  const std::string& problem() const { return problem_; }

 private:
  bool fail(std::string detail) {
    // The first reason is kept, as it is the one that stopped the parse.
    if (problem_.empty()) problem_ = std::move(detail);
    return false;
  }
  bool scalar(Value::Kind kind, std::string text) {
    if (open_.empty()) return fail("the project is a lone JSON value, not an object of groups");
    Value v;
    v.kind = kind;
    v.text = std::move(text);
    return put(std::move(v));
  }
  bool open(char bracket) {
    // The top object itself is not kept: its members go to take_.
    if (open_.size() > static_cast<std::size_t>(kMaxNesting))
      return fail("lists nested more than " + std::to_string(kMaxNesting) + " deep");
    Value list;
    list.kind = Value::Kind::list;
    list.bracket = bracket;
    open_.push_back(std::move(list));
    return true;
  }
  bool close() {
    Value done = std::move(open_.back());
    // Popped before put runs, so that put sees the enclosing list at the back and measures the
    // right depth.
    open_.pop_back();
    if (open_.empty()) return true;
    return put(std::move(done));
  }
  bool put(Value&& v) {
    if (open_.size() == 1) {
      take_(std::move(name_), std::move(v));
      name_.clear();
      return true;
    }
    open_.back().items.push_back(std::move(v));
    return true;
  }

  // Only a reference, so the function must outlive this object. In read_json_members it is the
  // caller's argument, which lasts through the parse.
  const std::function<void(std::string&&, Value&&)>& take_;
  std::vector<Value> open_;
  std::string name_;
  std::string problem_;
};

}  // namespace

void read_json_members(std::string_view text, const std::function<void(std::string&& name, Value&& value)>& take) {
  Members members(take);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &members);
  if (!ok) throw ProjectError(members.problem().empty() ? "not valid JSON" : members.problem());
}

}  // namespace chiextract::beamline::athena
