#pragma once
// The one error of the results room: a results file or part that cannot be
// written or read, the message naming the file and the object.
#include <stdexcept>
#include <string>

namespace chiextract::results {

struct ResultsError : std::runtime_error {
  explicit ResultsError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace chiextract::results
