#pragma once
// Gzip streams through zlib, for Athena projects, which Athena writes
// compressed.
#include <cstddef>
#include <string>
#include <string_view>

namespace chiextract::beamline::athena {

// An inflated project larger than this is refused before it is all in
// memory: the largest real projects inflate to a few megabytes.
inline constexpr std::size_t kMaxInflated = std::size_t{256} << 20;

// True when `bytes` begin with the gzip magic number.
bool is_gzip(std::string_view bytes);

// The inflated bytes of a gzip file (one member or several in a row).
// Throws ProjectError when the stream is damaged or cut short, or when it
// would inflate past kMaxInflated.
std::string gunzip(std::string_view bytes);

// `bytes` as one gzip member, best compression, with no file name and a
// zero time stamp, so the same bytes always give the same file.
std::string gzip(std::string_view bytes);

}  // namespace chiextract::beamline::athena
