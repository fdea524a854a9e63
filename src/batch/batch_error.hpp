#pragma once
// The one error of the batch program itself: a usage error, a list that
// cannot be read or an output folder that cannot be written. A spectrum that
// a reduction refuses is not one: it becomes a row of the summary.
#include <stdexcept>
#include <string>

namespace chiextract::batch {

struct BatchError : std::runtime_error {
  explicit BatchError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace chiextract::batch
