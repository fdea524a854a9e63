// The literal syntax of an Athena project's Perl form, one pass over the
// text with an explicit stack of open lists, so that no nesting can reach
// the call stack.
#include "readers/athena/perl_form.hpp"

#include <vector>

namespace chiextract::beamline::athena {

namespace {

constexpr std::string_view kRecord = "[record]";

bool is_word_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9') || c == ':'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_char(char c) {
  return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-' || c == '_';
}

char closing(char open) { return open == '(' ? ')' : open == '[' ? ']' : '}'; }

class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  void statements(const std::function<void(PerlStatement&&)>& take);

 private:
  [[noreturn]] void fail(int line, const std::string& detail) const {
    throw ProjectError("line " + std::to_string(line) + ": " + detail);
  }
  bool at_end() const { return i_ >= t_.size(); }
  void skip_blanks();
  void skip_line();
  Value value(const std::string& of);
  std::string quoted();
  Value scalar();

  std::string_view t_;
  std::size_t i_ = 0;
  int line_ = 1;
  bool called_ = false;  // the word just read names a call: its list follows
};

// Blanks, line ends and comments.
void Reader::skip_blanks() {
  while (i_ < t_.size()) {
    const char c = t_[i_];
    if (c == '\n') {
      ++line_;
      ++i_;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i_;
    } else if (c == '#') {
      while (i_ < t_.size() && t_[i_] != '\n') ++i_;
    } else {
      return;
    }
  }
}

void Reader::skip_line() {
  while (i_ < t_.size() && t_[i_] != '\n') ++i_;
}

// A quoted string from its opening quote. In single quotes only \\ and \'
// are escapes; in double quotes \n, \t, \r, \e, \0 and any other character
// after a backslash stand for themselves, and $ and @ are not interpolated.
std::string Reader::quoted() {
  const char quote = t_[i_];
  const int opened = line_;
  ++i_;
  std::string s;
  while (i_ < t_.size()) {
    // The plain run up to the next quote, backslash or line end at once.
    std::size_t end = i_;
    while (end < t_.size() && t_[end] != quote && t_[end] != '\\' && t_[end] != '\n') ++end;
    s.append(t_.substr(i_, end - i_));
    i_ = end;
    if (i_ >= t_.size()) break;
    const char c = t_[i_];
    if (c == quote) {
      ++i_;
      return s;
    }
    if (c == '\n') ++line_;
    if (c == '\\' && i_ + 1 < t_.size()) {
      const char n = t_[i_ + 1];
      if (quote == '\'') {
        if (n == '\\' || n == '\'') {
          s += n;
          i_ += 2;
          continue;
        }
      } else {
        if (n == '\n') ++line_;
        s += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n == 'e' ? '\x1b' : n == '0' ? '\0' : n;
        i_ += 2;
        continue;
      }
    }
    s += c;
    ++i_;
  }
  fail(opened, std::string("the quote ") + quote + " opened here is never closed");
}

// A string, a number, undef or a bareword (called_ set when a '(' follows
// it).
Value Reader::scalar() {
  Value v;
  const char c = t_[i_];
  if (c == '\'' || c == '"') {
    v.kind = Value::Kind::string;
    v.text = quoted();
  } else if (is_digit(c) || ((c == '-' || c == '+' || c == '.') && i_ + 1 < t_.size() &&
                             (is_digit(t_[i_ + 1]) || t_[i_ + 1] == '.'))) {
    const std::size_t start = i_++;
    while (i_ < t_.size() && is_number_char(t_[i_])) ++i_;
    v.kind = Value::Kind::number;
    v.text = std::string(t_.substr(start, i_ - start));
  } else if (is_word_start(c)) {
    const std::size_t start = i_;
    while (i_ < t_.size() && is_word_char(t_[i_])) ++i_;
    const std::string_view word = t_.substr(start, i_ - start);
    std::size_t next = i_;
    while (next < t_.size() && (t_[next] == ' ' || t_[next] == '\t')) ++next;
    if (next < t_.size() && t_[next] == '(') {
      called_ = true;
    } else if (word != "undef") {
      v.kind = Value::Kind::string;
      v.text = std::string(word);
    }
  } else {
    fail(line_, "'" + std::string(1, c) + "' is not the start of a value");
  }
  return v;
}

// The value of the statement `of`, lists built on an explicit stack.
Value Reader::value(const std::string& of) {
  struct Open {
    Value list;
    int line;
  };
  std::vector<Open> open;
  for (;;) {
    skip_blanks();
    if (at_end()) {
      if (open.empty()) fail(line_, "the value of " + of + " is missing (the file ends)");
      fail(open.back().line, std::string("the '") + open.back().list.bracket + "' opened here is never closed");
    }
    const char c = t_[i_];
    Value done;
    if (c == '(' || c == '[' || c == '{') {
      if (open.size() >= static_cast<std::size_t>(kMaxNesting))
        fail(line_, "lists nested more than " + std::to_string(kMaxNesting) + " deep");
      Value list;
      list.kind = Value::Kind::list;
      list.bracket = c;
      open.push_back({std::move(list), line_});
      ++i_;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      if (open.empty()) fail(line_, std::string("'") + c + "' closes no list");
      if (c != closing(open.back().list.bracket))
        fail(line_, std::string("'") + c + "' closes the '" + open.back().list.bracket + "' opened at line " +
                        std::to_string(open.back().line));
      ++i_;
      done = std::move(open.back().list);
      open.pop_back();
    } else if (!open.empty() && (c == ',' || (c == '=' && i_ + 1 < t_.size() && t_[i_ + 1] == '>'))) {
      i_ += c == ',' ? 1 : 2;
      continue;
    } else if (c == ';' && !open.empty()) {
      fail(open.back().line, std::string("the '") + open.back().list.bracket + "' opened here is never closed");
    } else if (c == ';' || c == ',') {
      fail(line_, "the value of " + of + " is missing");
    } else {
      done = scalar();
      // A call, as Demeter writes `bless({...}, 'Xray::XDI')`: the name is
      // dropped and its arguments read as a list; nothing is called.
      if (called_) {
        called_ = false;
        continue;
      }
    }
    if (open.empty()) return done;
    open.back().list.items.push_back(std::move(done));
  }
}

void Reader::statements(const std::function<void(PerlStatement&&)>& take) {
  for (;;) {
    skip_blanks();
    if (at_end()) return;
    PerlStatement s;
    s.line = line_;
    const char c = t_[i_];
    if (t_.substr(i_, kRecord.size()) == kRecord) {
      s.record = true;
      skip_line();
      take(std::move(s));
      continue;
    }
    if ((c != '$' && c != '@' && c != '%') || i_ + 1 >= t_.size() || !is_word_start(t_[i_ + 1])) {
      skip_line();
      continue;
    }
    const std::size_t start = ++i_;
    while (i_ < t_.size() && is_word_char(t_[i_])) ++i_;
    s.sigil = c;
    s.name = std::string(t_.substr(start, i_ - start));
    skip_blanks();
    if (at_end() || t_[i_] != '=') {
      skip_line();
      continue;
    }
    ++i_;
    const std::string of = std::string(1, c) + s.name;
    s.value = value(of);
    skip_blanks();
    if (at_end() || t_[i_] != ';') fail(line_, "';' expected after the value of " + of);
    ++i_;
    take(std::move(s));
  }
}

}  // namespace

void read_perl_statements(std::string_view text, const std::function<void(PerlStatement&&)>& take) {
  Reader(text).statements(take);
}

}  // namespace chiextract::beamline::athena
