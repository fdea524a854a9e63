#pragma once
// The page's controls as the programs would read them: the seven values
// typed or dragged are put into one PARFILE line and read by the programs'
// own PARFILE reader, so a value the program refuses (KPOWER 2.5, a word) is
// refused here with the program's message.
#include <array>
#include <string>
#include <string_view>

#include "chiextract/chiextract.hpp"
#include "tune/json.hpp"

namespace chiextract::tune {

// The controls' names, in PARFILE's order after FNAME.
inline constexpr std::array<std::string_view, 7> kValueNames = {"X1",   "X2",     "XX1", "XX2",
                                                                "FLAT", "KPOWER", "S"};

// The seven texts, in kValueNames order.
using ValueTexts = std::array<std::string, 7>;

// What the page sends: the seven control texts and, for a raw file, E0's
// and the pre- and post-edge ranges' (eV relative to E0).
struct Controls {
  ValueTexts values;
  std::string e0;  // "" for a prepared spectrum
  std::array<std::string, 2> pre{}, post{};  // "" for a prepared spectrum
};

// The controls of a request's JSON body, {"values": {"X1": "30", ...},
// "e0": "7112", "pre": ["-150", "-30"], "post": ["150", "800"]}: a text
// missing or not a string is "" (and refused as a value by parameters_of).
Controls controls_of(const Json& body);

// The PARFILE line of `fname` and the seven texts. Throws chiextract::Refusal
// naming the control when a text is empty or holds anything but a number's
// characters (a blank, comma, slash, apostrophe or asterisk would change
// how the line reads).
std::string parfile_line(std::string_view fname, const ValueTexts& texts);

// The parameters that line gives, through the programs' reader: throws
// chiextract::Refusal with the program's message ("Error reading file
// PARFILE: ...") when the program would refuse it.
chiextract::Parameters parameters_of(std::string_view fname, const ValueTexts& texts);

// The texts that show the parameters' values (the shortest that read back
// as the same values).
ValueTexts texts_of(const chiextract::Parameters& par);

}  // namespace chiextract::tune
