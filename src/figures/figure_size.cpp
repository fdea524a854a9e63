/*
 * Gives each figure format its file extension and its size with defaults filled in.
 */
#include "figures/figure_size.hpp"

namespace chiextract::figures {

std::string_view extension(Format format) {
  switch (format) {
    case Format::svg:
      return "svg";
    case Format::pdf:
      return "pdf";
    case Format::png:
      break;
  }
  return "png";
}

// Each side falls back separately: a PNG of width 800 and height 0 becomes 800 x 1000.
FigureSize figure_size(const FigureOptions& o) {
  const bool pixels = o.format == Format::png;
  return FigureSize{double(o.width > 0 ? o.width : pixels ? kDefaultPixelsWide : kDefaultPointsWide),
                    double(o.height > 0 ? o.height : pixels ? kDefaultPixelsHigh : kDefaultPointsHigh)};
}

}  // namespace chiextract::figures
