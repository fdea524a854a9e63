#pragma once
// The compression function of SHA-256 on whole 64-byte blocks, on either
// of its two implementations, so that tests can hold them to each other.
#include <array>
#include <cstddef>
#include <cstdint>

namespace chiextract::beamline {

// Whether this processor has the SHA extensions (and SSSE3 and SSE4.1).
bool sha_extensions_supported();

// Compresses `blocks` blocks at `data` into the state `h`, with the SHA
// extensions when `sha_extensions` (which the processor must support),
// else portably: the same state either way.
void compress_blocks(std::array<std::uint32_t, 8>& h, const unsigned char* data,
                     std::size_t blocks, bool sha_extensions);

}  // namespace chiextract::beamline
