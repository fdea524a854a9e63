#pragma once
// SHA-256 (FIPS 180-4) of a byte string, for the provenance record.
#include <string>
#include <string_view>

namespace chiextract::beamline {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace chiextract::beamline
