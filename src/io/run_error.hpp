#pragma once
// The one error of a run: a run that cannot go on. Readers, set-up checks
// and writers throw it; the library hands it to its caller as
// chiextract::Refusal, and only a program's main prints it and sets the
// exit status.
#include <string_view>

#include "chiextract/chiextract.hpp"

namespace chiextract::detail {

using RunError = chiextract::Refusal;

// "Error <operation> file <file>: <detail>", e.g. opening, reading, writing.
RunError file_error(std::string_view operation, std::string_view file,
                    std::string_view detail);

}  // namespace chiextract::detail
