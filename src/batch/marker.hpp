#pragma once
// The record a run folder gets last: the hash of the run's inputs, its
// summary row and the points of its small figure. A folder without it, or
// whose hash differs from that of the inputs now, holds no complete result.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/summary.hpp"
#include "chiextract/chiextract.hpp"

namespace chiextract::batch {

inline constexpr int kThumbnailPoints = 81;  // points of each curve of the small figure

// The curves of the small figure: |FT| against R (the largest modulus of
// each stretch of rows, so that no peak is lost) and k^KPOWER chi(k)
// against k, thinned to about kThumbnailPoints points.
struct Thumbnail {
  std::vector<float> r, ft;
  std::vector<float> k, chi;
  int kpower = 0;
};

Thumbnail thumbnail_of(const chiextract::Reduction& r);

// 64-bit FNV-1a of the texts, each followed by a NUL.
std::uint64_t inputs_hash(std::span<const std::string_view> texts);
std::uint64_t inputs_hash(std::initializer_list<std::string_view> texts);

struct Marker {
  std::uint64_t hash = 0;
  Row row;
  Thumbnail thumbnail;  // empty for a refused run
};

std::string marker_text(const Marker& m);

// The marker of a marker file's text; empty when it is not of that shape.
std::optional<Marker> marker_of(std::string_view text);

// The marker of a run folder; empty when there is none or it is not whole.
std::optional<Marker> read_marker(const std::filesystem::path& dir);

}  // namespace chiextract::batch
