#pragma once
// SHA-256 (FIPS 180-4) of a byte string, for the provenance record.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace chiextract::beamline {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The digest of a whole file, read a megabyte at a time; empty when it
// cannot be read.
std::optional<std::string> sha256_file_hex(const std::filesystem::path& file);

}  // namespace chiextract::beamline
