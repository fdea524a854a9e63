// The Perl form written: one statement per line, which is how Athena and
// the other readers of the format (line by line) take it.
#include "readers/athena/write.hpp"

#include "io/fields.hpp"

namespace chiextract::beamline::athena {

using detail::shortest_text;

namespace {

// The version Athena 0.9 checks in the first line; the format has not
// changed since.
constexpr std::string_view kFirstLine = "# Athena project file -- Demeter version 0.9.26";
constexpr std::size_t kIdLetters = 5;

std::string quoted(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    // A line end would break the one-statement-per-line layout.
    out += c == '\n' || c == '\r' ? ' ' : c;
  }
  return out + "'";
}

void numbers(std::string& out, std::string_view name, const std::vector<double>& v) {
  out += "@";
  out += name;
  out += " = (";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out += ',';
    out += '\'';
    out += shortest_text(v[i]);
    out += '\'';
  }
  out += ");\n";
}

}  // namespace

std::string group_id(std::size_t n) {
  std::string id(kIdLetters, 'a');
  for (std::size_t i = kIdLetters; i-- > 0 && n > 0; n /= 26) id[i] = static_cast<char>('a' + n % 26);
  return id;
}

std::string perl_form_text(const std::vector<GroupToWrite>& groups, std::string_view written_by) {
  std::string out(kFirstLine);
  out += "\n# This file was written by ";
  out += written_by;
  out += "\n# -------------------------------------------------------------------------\n\n";
  for (const GroupToWrite& g : groups) {
    out += "$old_group = " + quoted(g.id) + ";\n@args = (";
    for (std::size_t i = 0; i < g.args.size(); ++i) {
      if (i > 0) out += ',';
      out += quoted(g.args[i].first) + "," + quoted(g.args[i].second);
    }
    out += ");\n";
    numbers(out, "x", g.x);
    numbers(out, "y", g.y);
    out += "[record]   # create object and set arrays in slots\n\n";
  }
  out += "@journal = ();\n\n1;\n\n\n# Local Variables:\n# truncate-lines: t\n# End:\n";
  return out;
}

}  // namespace chiextract::beamline::athena
