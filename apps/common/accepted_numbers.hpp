#pragma once
// Checks of the companions' numeric options that say plainly what they
// accept. CLI11 alone reads "-1" into an unsigned option as
// 18446744073709551615, and its PositiveNumber names its range
// "0.000000 to 179769313486231570814527...".
#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <system_error>

namespace chiextract::cli {

// A whole number of the option's type T, `least` or more. `help` is what
// --help adds to the option's type ("" for nothing).
template <class T>
CLI::Validator whole_number(T least, const std::string& help = "") {
  const std::string accepted = "give a whole number, " + std::to_string(least) + " or more";
  return CLI::Validator(
      [least, accepted](std::string& text) -> std::string {
        unsigned long long v = 0;
        const char* end = text.data() + text.size();
        const auto [at, ec] = std::from_chars(text.data(), end, v);
        if (ec == std::errc::result_out_of_range || (ec == std::errc() && at == end && v > std::numeric_limits<T>::max()))
          return text + " is too large: " + accepted + ", at most " + std::to_string(std::numeric_limits<T>::max());
        if (ec != std::errc() || at != end || v < static_cast<unsigned long long>(least))
          return text + " is not accepted: " + accepted;
        return "";
      },
      help);
}

// A finite number for which `holds(v)`, said as `accepted` ("a number above 0").
inline CLI::Validator number_where(std::function<bool(double)> holds, const std::string& accepted,
                                   const std::string& help) {
  return CLI::Validator(
      [holds, accepted](std::string& text) -> std::string {
        double v = 0;
        if (!CLI::detail::lexical_cast(text, v) || !std::isfinite(v) || !holds(v))
          return text + " is not accepted: give " + accepted;
        return "";
      },
      help);
}

inline CLI::Validator positive_number() {
  return number_where([](double v) { return v > 0; }, "a number above 0", "POSITIVE");
}
inline CLI::Validator non_negative_number() {
  return number_where([](double v) { return v >= 0; }, "a number, 0 or more", "NONNEGATIVE");
}

}  // namespace chiextract::cli
