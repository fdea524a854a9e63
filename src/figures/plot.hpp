#pragma once
// The drawing of one panel on a cairo context: a frame with its axes and
// ticks, curves, markers, labels and a legend, in data coordinates. Used for
// every output format alike (the surface decides PNG, SVG or PDF).
#include <cairo.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "figures/axis.hpp"

namespace chiextract::figures {

inline constexpr const char* kFontFamily = "DejaVu Sans";  // fonts-dejavu-core

struct Box {
  double x = 0, y = 0, w = 0, h = 0;  // device units, y down
};

struct Colour {
  double r = 0, g = 0, b = 0;
};

// The Okabe-Ito colours (told apart by colour-blind readers), and greys;
// every curve also differs in width or dash, so greyscale prints keep them
// apart.
inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kVermillion{0.835, 0.369, 0.0};
inline constexpr Colour kBlue{0.0, 0.447, 0.698};
inline constexpr Colour kGrey{0.6, 0.6, 0.6};
inline constexpr Colour kLightGrey{0.86, 0.86, 0.86};

enum class Dash { solid, dashed, dotted };
enum class Mark { none, circle, triangle };

struct Pen {
  Colour colour = kBlack;
  double width = 1;  // in units of the figure's line unit
  Dash dash = Dash::solid;
  Mark mark = Mark::none;
  bool filled = true;  // markers
};

struct LegendEntry {
  std::string text;
  Pen pen;
};

// Sizes that scale with the figure: fonts and line widths in device units.
struct Scale {
  double font = 14;  // tick labels; other texts are multiples of it
  double line = 1;
};

class Panel {
 public:
  Panel(cairo_t* cr, Box frame, Axis x, Axis y, Scale scale);

  // Device coordinates of a data point (log axes take the value itself).
  double px(double x) const;
  double py(double y) const;

  // A polyline through the finite points, broken where a point is not
  // finite (or, on a log axis, not above 0). Clipped to the frame.
  void curve(std::span<const float> x, std::span<const float> y, const Pen& pen);
  void segment(double x0, double y0, double x1, double y1, const Pen& pen);
  void vertical(double x, const Pen& pen);
  void horizontal(double y, const Pen& pen);
  void mark(double x, double y, const Pen& pen);
  // A marker at device height `y_device` (e.g. a frame edge) above data x.
  void mark_at_height(double x, double y_device, const Pen& pen);
  // A band between x0 and x1 over the whole height, filled in `colour`.
  void band(double x0, double x1, Colour colour);
  // Text at a data point; `ax`, `ay` in 0..1 place the point along the
  // text's width and height (0, 0: the point is the text's top left).
  void label(double x, double y, std::string_view text, double ax, double ay,
             Colour colour = kBlack);
  // The same at device height `y_device` above data x.
  void label_at_height(double x, double y_device, std::string_view text, double ax, double ay,
                       Colour colour = kBlack);

  // The frame, ticks, tick labels, axis titles and the panel's heading.
  void axes(std::string_view x_title, std::string_view y_title, std::string_view heading);
  // A legend inside the frame, in the corner (or edge middle) where it hides
  // the fewest of the points drawn so far (draw it after the curves).
  void legend(std::span<const LegendEntry> entries);

  const Box& frame() const { return frame_; }

 private:
  void stroke(const Pen& pen);
  // Notes points along a drawn line, for the legend's placement.
  void trace(double x0, double y0, double x1, double y1);
  void draw_mark(double dx, double dy, const Pen& pen);
  void text_at(double dx, double dy, std::string_view text, double ax, double ay, Colour colour);

  cairo_t* cr_;
  Box frame_;
  Axis x_, y_;
  Scale scale_;
  std::vector<std::array<double, 2>> drawn_;  // device points of curves and markers
};

// Text helpers shared with the figure's title.
void set_font(cairo_t* cr, double size, bool bold = false);
double text_width(cairo_t* cr, std::string_view text);
void show_text(cairo_t* cr, double x, double y, std::string_view text, double ax, double ay);

// "k²" style: a digit string with its sign in superscript characters.
std::string superscript(int n);

}  // namespace chiextract::figures
