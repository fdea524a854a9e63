/*
 * Draws one panel with cairo: values go through the axes to device units, are stroked or filled
 * there, and most of what is drawn also leaves points in `drawn_`. The legend counts those points
 * to find the place where it hides least, so it has to come after the curves, markers and labels
 * it should keep off. Text goes through shared helpers that place it by an anchor and measure it
 * in the font set last. Values an axis can't show, such as NaN or 0 on a log axis, are left out.
 */
#include "figures/plot.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <numbers>

namespace chiextract::figures {

namespace {

constexpr double kCapHeight = 0.73;  // DejaVu Sans capitals and digits, in ems
constexpr double kTickLength = 0.45;   // in fonts
constexpr double kMarkSize = 0.22;     // marker radius, in fonts
constexpr double kTraceSpacing = 0.3;  // fonts between the traced points of a line
constexpr double kMaxTraceSteps = 1000;  // a line is traced in at most this many steps
// A marker is a datum: the legend would rather hide a stretch of line.
constexpr std::size_t kMarkWeight = 10;

bool drawable(double v, const Axis& a) { return std::isfinite(v) && (!a.log || v > 0); }

// 0 at the axis's low end, 1 at its high end, beyond them outside. On a log axis the ends are
// exponents: with ends 0 and 4 the value 100 gives 0.5. The ends must differ.
double axis_fraction(double v, const Axis& a) {
  const double t = a.log ? std::log10(v) : v;
  return (t - a.lo) / (a.hi - a.lo);
}

}  // namespace

void set_font(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// The advance in the font currently set in `cr`, so call set_font first. cairo needs text ending
// in a zero byte, which a string_view doesn't promise, hence the copy.
double text_width(cairo_t* cr, std::string_view text) {
  const std::string s(text);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

// (x, y) is the anchor: `ax` runs from 0, the text's left end, to 1, its right end; `ay` from 0,
// the top of the capitals, to 1, the baseline. At font size 20 the capitals are 14.6 high, so ay =
// 0.5 puts the baseline 7.3 below y.
void show_text(cairo_t* cr, double x, double y, std::string_view text, double ax, double ay) {
  const std::string s(text);
  cairo_matrix_t m;
  cairo_get_font_matrix(cr, &m);
  const double cap = kCapHeight * m.yy;
  cairo_move_to(cr, x - ax * text_width(cr, text), y + (1 - ay) * cap);
  cairo_show_text(cr, s.c_str());
}

std::string superscript(int n) {
  static const char* const kDigits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                        "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string out = n < 0 ? "\u207b" : "";
  // Widened before the sign is turned, as the smallest int has no positive counterpart in int.
  for (const char c : std::to_string(n < 0 ? -static_cast<long long>(n) : n))
    out += kDigits[c - '0'];
  return out;
}

Panel::Panel(cairo_t* cr, Box frame, Axis x, Axis y, Scale scale)
    : cr_(cr), frame_(frame), x_(std::move(x)), y_(std::move(y)), scale_(scale) {}

double Panel::px(double x) const { return frame_.x + axis_fraction(x, x_) * frame_.w; }
// Turned over, because cairo's y grows downwards while the axis grows upwards.
double Panel::py(double y) const { return frame_.y + (1 - axis_fraction(y, y_)) * frame_.h; }

// Strokes the current path and clears it. A dashed or dotted pen needs a width above 0, since
// cairo treats a dash pattern of zeros as an error.
void Panel::stroke(const Pen& pen) {
  cairo_set_source_rgb(cr_, pen.colour.r, pen.colour.g, pen.colour.b);
  const double w = pen.width * scale_.line;
  cairo_set_line_width(cr_, w);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  const double dashed[] = {6 * w, 3.5 * w};
  // Round caps add half a width at both ends of a dash, so these show as dots 2.2 widths long with
  // gaps of 1.2.
  const double dotted[] = {1.2 * w, 2.2 * w};
  if (pen.dash == Dash::dashed) cairo_set_dash(cr_, dashed, 2, 0);
  if (pen.dash == Dash::dotted) cairo_set_dash(cr_, dotted, 2, 0);
  cairo_set_line_cap(cr_, pen.dash == Dash::dotted ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr_);
  // The dash stays in the cairo context, so it is taken back or the next solid line would inherit
  // it.
  cairo_set_dash(cr_, nullptr, 0, 0);
}

// Leaves points along a line for the legend's count, as a long line between two data points would
// otherwise seem to be empty space. With a font of 15 the spacing is 4.5, so a line of 100 units
// gets 23 points. The start isn't added, the end is; a line of no length adds none.
void Panel::trace(double x0, double y0, double x1, double y1) {
  const double spacing = kTraceSpacing * scale_.font;
  const double n = std::min(std::ceil(std::hypot(x1 - x0, y1 - y0) / spacing), kMaxTraceSteps);
  for (double i = 1; i <= n; i += 1)
    drawn_.push_back({x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n});
}

void Panel::draw_mark(double dx, double dy, const Pen& pen) {
  const double r = kMarkSize * scale_.font;
  switch (pen.mark) {
    case Mark::none:
      return;
    case Mark::circle:
      // Without a new sub-path cairo would join the arc to the current point by a straight line.
      cairo_new_sub_path(cr_);
      cairo_arc(cr_, dx, dy, r, 0, 2 * std::numbers::pi);
      break;
    case Mark::triangle:
      cairo_move_to(cr_, dx, dy - 1.2 * r);
      cairo_line_to(cr_, dx + 1.1 * r, dy + 0.8 * r);
      cairo_line_to(cr_, dx - 1.1 * r, dy + 0.8 * r);
      cairo_close_path(cr_);
      break;
  }
  // An open marker is filled white, which hides the curve under it.
  cairo_set_source_rgb(cr_, 1, 1, 1);
  if (pen.filled) cairo_set_source_rgb(cr_, pen.colour.r, pen.colour.g, pen.colour.b);
  // Keeps the path for the outline, which is solid and of fixed width whatever the pen's own line
  // looks like; a pen of width 0 can thus still show a marker.
  cairo_fill_preserve(cr_);
  stroke(Pen{pen.colour, 0.9, Dash::solid});
}

void Panel::curve(std::span<const float> x, std::span<const float> y, const Pen& pen) {
  const std::size_t n = std::min(x.size(), y.size());
  // The clip holds until the restore below; it cuts off what runs past the frame, and the stroke
  // has to come before it is lifted.
  cairo_save(cr_);
  cairo_rectangle(cr_, frame_.x, frame_.y, frame_.w, frame_.h);
  cairo_clip(cr_);
  bool open = false;
  for (std::size_t i = 0; i < n; ++i) {
    // A value that can't be drawn breaks the line: with y = 1, 2, NaN, 4, 5 the curve is two
    // separate pieces, with nothing drawn across the gap.
    if (!drawable(x[i], x_) || !drawable(y[i], y_)) {
      open = false;
      continue;
    }
    drawn_.push_back({px(x[i]), py(y[i])});
    if (open) {
      // `open` is set only when the point before was drawable, so i - 1 exists and has a place on
      // both axes.
      trace(px(x[i - 1]), py(y[i - 1]), px(x[i]), py(y[i]));
      cairo_line_to(cr_, px(x[i]), py(y[i]));
    } else {
      cairo_move_to(cr_, px(x[i]), py(y[i]));
    }
    open = true;
  }
  stroke(pen);
  cairo_restore(cr_);
}

void Panel::segment(double x0, double y0, double x1, double y1, const Pen& pen) {
  // One end that can't be placed drops the whole segment.
  if (!drawable(x0, x_) || !drawable(y0, y_) || !drawable(x1, x_) || !drawable(y1, y_)) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, frame_.x, frame_.y, frame_.w, frame_.h);
  cairo_clip(cr_);
  cairo_move_to(cr_, px(x0), py(y0));
  cairo_line_to(cr_, px(x1), py(y1));
  trace(px(x0), py(y0), px(x1), py(y1));
  stroke(pen);
  cairo_restore(cr_);
}

// Runs the full height of the frame and leaves no points in `drawn_`, so the legend may settle
// over it.
void Panel::vertical(double x, const Pen& pen) {
  if (!drawable(x, x_)) return;
  cairo_move_to(cr_, px(x), frame_.y);
  cairo_line_to(cr_, px(x), frame_.y + frame_.h);
  stroke(pen);
}

void Panel::horizontal(double y, const Pen& pen) {
  // Half a unit of tolerance keeps a line that lies on the frame's edge from being lost to
  // rounding.
  if (!drawable(y, y_) || py(y) < frame_.y - 0.5 || py(y) > frame_.y + frame_.h + 0.5) return;
  cairo_move_to(cr_, frame_.x, py(y));
  cairo_line_to(cr_, frame_.x + frame_.w, py(y));
  trace(frame_.x, py(y), frame_.x + frame_.w, py(y));
  stroke(pen);
}

void Panel::mark(double x, double y, const Pen& pen) {
  if (!drawable(x, x_) || !drawable(y, y_)) return;
  // Ten copies of one point make hiding a marker cost as much as hiding about ten trace steps, 45
  // units of line at a font of 15.
  drawn_.insert(drawn_.end(), kMarkWeight, {px(x), py(y)});
  draw_mark(px(x), py(y), pen);
}

// Takes its height in device units, past the y axis, so only x has to be drawable.
void Panel::mark_at_height(double x, double y_device, const Pen& pen) {
  if (!drawable(x, x_)) return;
  drawn_.insert(drawn_.end(), kMarkWeight, {px(x), y_device});
  draw_mark(px(x), y_device, pen);
}

void Panel::band(double x0, double x1, Colour colour) {
  if (!drawable(x0, x_) || !drawable(x1, x_)) return;
  // Limits beyond the axis are cut at the frame; a band wholly to one side of it shrinks to no
  // width. The fill is opaque, so draw a band before the curves it lies behind.
  const double a = std::clamp(px(x0), frame_.x, frame_.x + frame_.w);
  const double b = std::clamp(px(x1), frame_.x, frame_.x + frame_.w);
  cairo_rectangle(cr_, a, frame_.y, b - a, frame_.h);
  cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
  cairo_fill(cr_);
}

void Panel::label(double x, double y, std::string_view text, double ax, double ay,
                  Colour colour) {
  if (drawable(x, x_) && drawable(y, y_)) text_at(px(x), py(y), text, ax, ay, colour);
}

void Panel::label_at_height(double x, double y_device, std::string_view text, double ax,
                            double ay, Colour colour) {
  if (drawable(x, x_)) text_at(px(x), y_device, text, ax, ay, colour);
}

void Panel::text_at(double dx, double dy, std::string_view text, double ax, double ay,
                    Colour colour) {
  const double size = 0.9 * scale_.font;
  set_font(cr_, size);
  cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
  show_text(cr_, dx, dy, text, ax, ay);
  // The text's box counts as drawn, so that the legend keeps off it.
  const double w = text_width(cr_, text), h = kCapHeight * size;
  // The same anchor rule as in show_text, so the box matches the text drawn. Six points around it,
  // each with a marker's weight, stand for the label in the legend's count.
  const double left = dx - ax * w, top = dy - ay * h;
  for (const double fx : {0.0, 0.5, 1.0})
    for (const double fy : {0.0, 1.0})
      drawn_.insert(drawn_.end(), kMarkWeight, {left + fx * w, top + fy * h});
}

void Panel::axes(std::string_view x_title, std::string_view y_title, std::string_view heading) {
  const double f = scale_.font;
  const double tick = kTickLength * f;
  cairo_set_source_rgb(cr_, 0, 0, 0);
  set_font(cr_, f);
  double widest = 0;
  for (const double t : x_.ticks) {
    // Worked out here rather than by px, because the ticks of a log axis are exponents already and
    // px would take their logarithm again.
    const double x = frame_.x + (t - x_.lo) / (x_.hi - x_.lo) * frame_.w;
    cairo_move_to(cr_, x, frame_.y + frame_.h);
    cairo_line_to(cr_, x, frame_.y + frame_.h - tick);
    show_text(cr_, x, frame_.y + frame_.h + 0.5 * f,
              x_.log ? "10" + superscript(static_cast<int>(t)) : tick_label(t, x_.step), 0.5, 0);
  }
  const int e = label_exponent(y_);
  const double unit = std::pow(10.0, e);
  for (const double t : y_.ticks) {
    const double y = frame_.y + (1 - (t - y_.lo) / (y_.hi - y_.lo)) * frame_.h;
    cairo_move_to(cr_, frame_.x, y);
    cairo_line_to(cr_, frame_.x + tick, y);
    const std::string text =
        y_.log ? "10" + superscript(static_cast<int>(t)) : tick_label(t / unit, y_.step / unit);
    widest = std::max(widest, text_width(cr_, text));
    show_text(cr_, frame_.x - 0.4 * f, y, text, 1, 0.5);
  }
  cairo_rectangle(cr_, frame_.x, frame_.y, frame_.w, frame_.h);
  // The tick marks are still in the path, as showing text doesn't clear it, so this one stroke
  // draws them together with the frame.
  stroke(Pen{kBlack, 1.1});

  set_font(cr_, 1.05 * f);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  show_text(cr_, frame_.x + frame_.w / 2, frame_.y + frame_.h + 1.9 * f, x_title, 0.5, 0);
  cairo_save(cr_);
  // The tick labels end 0.4 f left of the frame and reach `widest` further, which leaves 0.8 f
  // between the widest one and the title's baseline. The title reads upwards, its letters rising
  // to the left.
  cairo_translate(cr_, frame_.x - widest - 1.2 * f, frame_.y + frame_.h / 2);
  cairo_rotate(cr_, -std::numbers::pi / 2);
  const std::string title =
      std::string(y_title) + (e != 0 ? "  [\u00d710" + superscript(e) + "]" : "");
  show_text(cr_, 0, 0, title, 0.5, 1);
  cairo_restore(cr_);
  set_font(cr_, 1.1 * f, true);
  show_text(cr_, frame_.x, frame_.y - 0.55 * f, heading, 0, 1);
}

void Panel::legend(std::span<const LegendEntry> entries) {
  if (entries.empty()) return;
  const double f = 0.9 * scale_.font;
  set_font(cr_, f);
  double widest = 0;
  for (const auto& e : entries) widest = std::max(widest, text_width(cr_, e.text));
  const double sample = 2.2 * f, pad = 0.5 * f, row = 1.35 * f;
  const double w = pad + sample + 0.5 * f + widest + pad;
  // The last row counts only its font height, not the gap below it: with f = 13.5 three entries
  // make a box 63.45 high.
  const double h = 2 * pad + row * static_cast<double>(entries.size()) - (row - f);
  // The place, a corner or the middle of an edge, that hides the fewest
  // drawn points (the first in this order on a tie).
  const double left = frame_.x + 0.6 * f, right = frame_.x + frame_.w - w - 0.6 * f;
  const double middle = frame_.x + (frame_.w - w) / 2;
  const double top = frame_.y + 0.6 * f, bottom = frame_.y + frame_.h - h - 0.6 * f;
  const double centre = frame_.y + (frame_.h - h) / 2;
  const std::array<std::array<double, 2>, 8> corners = {{{right, top},
                                                         {left, top},
                                                         {right, bottom},
                                                         {left, bottom},
                                                         {middle, top},
                                                         {middle, bottom},
                                                         {right, centre},
                                                         {left, centre}}};
  // Starts above any real count, so the first place is always taken at first, even where each
  // place hides something.
  std::size_t best = 0, fewest = SIZE_MAX;
  for (std::size_t c = 0; c < corners.size(); ++c) {
    const double cx = corners[c][0], cy = corners[c][1];
    const auto hidden = static_cast<std::size_t>(
        std::count_if(drawn_.begin(), drawn_.end(), [&](const std::array<double, 2>& d) {
          return d[0] >= cx && d[0] <= cx + w && d[1] >= cy && d[1] <= cy + h;
        }));
    if (hidden < fewest) {
      fewest = hidden;
      best = c;
    }
  }
  const auto [x, y] = corners[best];
  cairo_rectangle(cr_, x, y, w, h);
  // Slightly see-through, so that a curve the box has to cover can still be made out.
  cairo_set_source_rgba(cr_, 1, 1, 1, 0.85);
  cairo_fill_preserve(cr_);
  stroke(Pen{kGrey, 0.6});
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Pen& pen = entries[i].pen;
    const double cy = y + pad + row * static_cast<double>(i) + f * kCapHeight / 2;
    // A pen of width 0 stands for an entry with a marker alone; no sample line is drawn for it.
    if (pen.width > 0) {
      cairo_move_to(cr_, x + pad, cy);
      cairo_line_to(cr_, x + pad + sample, cy);
      stroke(pen);
    }
    if (pen.mark != Mark::none) draw_mark(x + pad + sample / 2, cy, pen);
    set_font(cr_, f);
    // The sample line and marker left their own colour in the context, so black is set again for
    // each text.
    cairo_set_source_rgb(cr_, 0, 0, 0);
    show_text(cr_, x + pad + sample + 0.5 * f, cy, entries[i].text, 0, 0.5);
  }
}

}  // namespace chiextract::figures
