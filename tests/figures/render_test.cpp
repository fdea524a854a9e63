// The figure drawn from runs whose values a table or log can hold but no
// sane run has: every format is drawn whole, the PNG at its size.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "chiextract/chiextract.hpp"
#include "figures/figures.hpp"

namespace figures = chiextract::figures;

namespace {

using chiextract::Reduction;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kBig = 3.4e38f;

// A small run of n analysis points, every table filled with `value`.
Reduction constant_run(int n, float value, bool searched) {
  Reduction r;
  r.title = std::string(128, ' ');
  r.window_header = r.title + " HANN. WIN.: 3.623- 6.341,11.775-14.493/A  PWR = 2";
  r.window = {3.623f, 6.341f, 11.775f, 14.493f};
  r.kmin = 2.8f;
  r.kmax = 2.8f + 0.0625f * static_cast<float>(n);
  r.NR = n;
  for (int i = 0; i < n; ++i) {
    r.k.push_back(2.8f + 0.0625f * static_cast<float>(i));
    r.k_grid.push_back(0.0625f * static_cast<float>(i));
  }
  r.chi = r.background = r.chikw = std::vector<float>(static_cast<std::size_t>(n), value);
  for (int i = 0; i < chiextract::kFtRows; ++i) r.r.push_back(static_cast<float>(i) * 0.0245437f);
  r.ft_re = r.ft_im = r.ft_mod = std::vector<float>(chiextract::kFtRows, value);
  r.searched = searched;
  r.S = value;
  chiextract::Pass p;
  p.transformed = true;
  p.S = p.B = p.DLIM = p.HR = p.HM = p.HN = value;
  r.passes = {p, p};
  return r;
}

struct HostileCase {
  const char* what;
  Reduction run;
};

int png_width(const std::string& bytes, int& height) {
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&bytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        r->bytes->copy(reinterpret_cast<char*>(data), length, r->at);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  const int width = cairo_image_surface_get_width(s);
  height = cairo_image_surface_get_height(s);
  cairo_surface_destroy(s);
  return width;
}

// The fonts cairo loads stay for the whole test program; freed at its end so
// that the leak checker of the sanitizer build sees only real leaks.
class ReleaseFonts : public testing::Environment {
 public:
  void TearDown() override { figures::release_font_caches(); }
};
testing::Environment* const kReleaseFonts = testing::AddGlobalTestEnvironment(new ReleaseFonts);

TEST(RenderRunFigure, DrawsRunsOfValuesNoRealRunHas) {
  HostileCase cases[] = {
      {"every value 0", constant_run(3, 0, true)},
      {"every value NaN (asterisks)", constant_run(3, kNaN, true)},
      {"every value the largest float", constant_run(3, kBig, true)},
      {"every value the smallest negative float", constant_run(3, -kBig, false)},
      {"one analysis point", constant_run(1, 1, true)},
      {"a denormal", constant_run(3, 1e-44f, true)},
  };
  cases[4].run.passes.clear();  // a search without a pass: no search panels
  Reduction mixed = constant_run(5, 1, true);
  mixed.chi = {kNaN, kBig, -kBig, 0, 1e-30f};
  mixed.window = {kNaN, 1, 0, kNaN};  // corners out of order or unreadable
  mixed.window_header = "short header";
  mixed.passes[0].S = -1;  // no place on a log axis
  cases[5].run = mixed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const figures::Format f : {figures::Format::png, figures::Format::svg,
                                    figures::Format::pdf}) {
      const std::string bytes = figures::render_run_figure(c.run, nullptr, {f, 400, 300});
      ASSERT_FALSE(bytes.empty());
      if (f == figures::Format::png) {
        int height = 0;
        EXPECT_EQ(png_width(bytes, height), 400);
        EXPECT_EQ(height, 300);
      }
    }
  }
}

struct TitleCase {
  float S;
  bool searched;
  std::optional<chiextract::Variant> variant;
  const char* expected;
};

TEST(TitleText, NamesTheProgramAndTheFinalS) {
  const TitleCase cases[] = {
      {0.3f, false, chiextract::Variant::difference,
       "FeO   \u00b7   chiextract: \u03c7 = \u03bc \u2212 background   \u00b7   "
       "S = 0.30000, fixed"},
      {0.00004f, true, chiextract::Variant::normalised,
       "FeO   \u00b7   chiextract_norm: \u03c7 = (\u03bc \u2212 background) / background   "
       "\u00b7   S = 0.00004, searched"},
      {2.81808f, true, std::nullopt,  // S above 1: a digit before the point already
       "FeO   \u00b7   variant not told   \u00b7   S = 2.81808, searched"},
      {kNaN, true, std::nullopt,  // BGR.DAT prints asterisks from 10 on
       "FeO   \u00b7   variant not told   \u00b7   S \u2265 10 (not printed), searched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Reduction run = constant_run(3, 1, c.searched);
    run.title = "FeO" + std::string(125, ' ');
    run.S = c.S;
    EXPECT_EQ(figures::title_text(run, c.variant), c.expected);
  }
}

TEST(RenderRunFigure, RefusesSizesItCannotLayOut) {
  const Reduction run = constant_run(3, 1, false);
  for (const auto& [w, h] : {std::pair{199, 300}, std::pair{300, 10001}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    EXPECT_THROW(figures::render_run_figure(run, nullptr, {figures::Format::png, w, h}),
                 chiextract::Refusal);
  }
}

}  // namespace
