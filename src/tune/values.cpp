/*
 * Converts the control values between the page's JSON, their texts and the program's parameters.
 * Typed values are not parsed here: parameters_of() writes them as a PARFILE line and has
 * parse_parfile() read it, so they follow the file's own rules.
 */
#include "tune/values.hpp"

#include "io/fields.hpp"

namespace chiextract::tune {

using detail::shortest_text;

namespace {

// The characters of a number in free format: digits, sign, point, exponent.
bool number_characters(std::string_view text) {
  // A filter on characters, not a grammar: "1-2" passes and is left to the parser. It stops blanks
  // and separators, which could shift the fields after them.
  return !text.empty() &&
         text.find_first_not_of("0123456789+-.eEdD") == std::string_view::npos;
}

std::string text_of(const Json& object, std::string_view key) {
  const auto it = object.find(std::string(key));
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Controls controls_of(const Json& body) {
  Controls c;
  // Missing or mistyped fields stay empty texts; parfile_line() refuses an empty value by its
  // name.
  if (!body.is_object()) return c;
  if (const auto values = body.find("values"); values != body.end() && values->is_object())
    for (std::size_t i = 0; i < kValueNames.size(); ++i) c.values[i] = text_of(*values, kValueNames[i]);
  c.e0 = text_of(body, "e0");
  const auto pair = [&](std::string_view key, std::array<std::string, 2>& out) {
    const auto it = body.find(std::string(key));
    if (it == body.end() || !it->is_array() || it->size() != 2) return;
    for (std::size_t i = 0; i < 2; ++i)
      if ((*it)[i].is_string()) out[i] = (*it)[i].get<std::string>();
  };
  pair("pre", c.pre);
  pair("post", c.post);
  return c;
}

std::string parfile_line(std::string_view fname, const ValueTexts& texts) {
  std::string line = "'";
  for (const char c : fname) {
    // Doubles a quote inside the name: it's becomes 'it''s'.
    if (c == '\'') line += '\'';
    line += c;
  }
  line += '\'';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!number_characters(texts[i]))
      throw chiextract::Refusal(std::string(kValueNames[i]) + ": \"" + texts[i] +
                                "\" is not a number");
    line += ' ' + texts[i];
  }
  return line + '\n';
}

chiextract::Parameters parameters_of(std::string_view fname, const ValueTexts& texts) {
  chiextract::Parameters par = chiextract::parse_parfile(parfile_line(fname, texts), "PARFILE");
  // Restores the name exactly as given, whatever the parser made of it.
  par.FNAME = std::string(fname);
  return par;
}

ValueTexts texts_of(const chiextract::Parameters& par) {
  // The order must match kValueNames, since texts are paired with names by index.
  return {shortest_text(par.X1),   shortest_text(par.X2),   shortest_text(par.XX1),
          shortest_text(par.XX2),  shortest_text(par.FLAT), std::to_string(par.KPOWER),
          shortest_text(par.S)};
}

}  // namespace chiextract::tune
