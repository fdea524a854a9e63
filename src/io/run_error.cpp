/*
 * Joins the pieces of a file message into one string and returns the error for callers to throw.
 */
#include "io/run_error.hpp"

namespace chiextract::detail {

RunError file_error(std::string_view operation, std::string_view file, std::string_view detail) {
  std::string message = "Error ";
  message.append(operation).append(" file ").append(file).append(": ").append(detail);
  return RunError(message);
}

}  // namespace chiextract::detail
