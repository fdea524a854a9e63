#pragma once
// The file format of a figure and its size: pixels for PNG, points for SVG
// and PDF, each format's default where none is asked for.
#include <string_view>

namespace chiextract::figures {

enum class Format { png, svg, pdf };

inline constexpr int kDefaultPixelsWide = 1200;  // PNG, pixels
inline constexpr int kDefaultPixelsHigh = 1000;
inline constexpr int kDefaultPointsWide = 720;   // SVG and PDF, points (10 x 8.33 in)
inline constexpr int kDefaultPointsHigh = 600;
inline constexpr int kMinSide = 200;    // below it the texts overlap the panels
inline constexpr int kMaxSide = 10000;  // a cairo image stays well inside its limits

struct FigureOptions {
  Format format = Format::png;
  int width = 0, height = 0;  // pixels (PNG) or points; 0 or less takes the format's default
};

struct FigureSize {
  double width = 0, height = 0;
};

// The file name extension of a format, without the dot ("png").
std::string_view extension(Format format);
// The size the options ask for, defaults filled in.
FigureSize figure_size(const FigureOptions& options);

}  // namespace chiextract::figures
