#pragma once
// The one place a program's errors end: its main runs the program through
// errors_said(), which says what was thrown and sets the exit status.
#include <exception>
#include <iostream>
#include <ostream>

#include "chiextract/chiextract.hpp"

namespace chiextract::cli {

// Runs `body` and returns its status. An error it throws is said on `out`,
// after what standard output holds, and gives 1: a Refusal, or an error of
// one of the types `Whole` (whose messages are whole sentences), as its
// message; any other exception as "Error: " and its text.
template <class... Whole, class Body>
int errors_said(std::ostream& out, Body&& body) {
  try {
    return body();
  } catch (const chiextract::Refusal& e) {
    std::cout.flush();
    out << e.what() << '\n';
  } catch (const std::exception& e) {
    std::cout.flush();
    const bool whole = (false || ... || (dynamic_cast<const Whole*>(&e) != nullptr));
    out << (whole ? "" : "Error: ") << e.what() << '\n';
  }
  out.flush();
  return 1;
}

}  // namespace chiextract::cli
