// chiextract-plot run on real runs of the bundled examples: the figures'
// files, their sizes and drawn panels, and the refusals.
#include <cairo.h>
#include <expat.h>

#include <map>
#include <memory>

#include "e2e_support.hpp"
#include "figures/figures.hpp"
#include "figures/xanes_figure.hpp"

namespace figures = chiextract::figures;

namespace {

using namespace e2e;

const Program kPlot{"chiextract-plot", CHIEXTRACT_PLOT_BIN};

// A run folder: an example's PARFILE (or the one given) and spectrum, and
// what the program left after running there.
void make_run(const Scratch& dir, const std::string& example, const Program& prog,
              const std::string& parfile = {}) {
  const fs::path ex = kExamplesDir / example;
  dir.copy_in(ex / (example + ".dat"));
  if (parfile.empty())
    dir.copy_in(ex / "PARFILE");
  else
    dir.write("PARFILE", parfile);
  const RunResult r = run(dir, prog);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

struct Png {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // RGB24, row by row
};

Png read_png(const fs::path& p) {
  Png png;
  cairo_surface_t* s = cairo_image_surface_create_from_png(p.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    png.width = cairo_image_surface_get_width(s);
    png.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < png.height; ++y)
      for (int x = 0; x < png.width; ++x)
        png.pixels.push_back(
            *reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x) & 0xffffff);
  }
  cairo_surface_destroy(s);
  return png;
}

// The share of the columns inside a box (its frame line excluded) that
// hold a dark pixel: curves, markers, text in black or the strong colours,
// not the greys of the analysis band and the zero lines. A legend alone
// covers about half of a panel's width at most; the curves span more (the
// narrowest, As chi(k) from 2.8 to 11.4 of 12 1/A, 72 %).
double drawn_columns(const Png& png, const figures::Box& b) {
  int columns = 0, drawn = 0;
  for (int x = static_cast<int>(b.x) + 3; x < static_cast<int>(b.x + b.w) - 3; ++x) {
    ++columns;
    for (int y = static_cast<int>(b.y) + 3; y < static_cast<int>(b.y + b.h) - 3; ++y) {
      const std::uint32_t p = png.pixels[static_cast<std::size_t>(y * png.width + x)];
      if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 3 * 120) {
        ++drawn;
        break;
      }
    }
  }
  return columns > 0 ? double(drawn) / columns : 0;
}

// Well-formedness by expat, and the panels: each a <g> of its own that the
// page places once with <use> (how cairo writes a group).
struct SvgShape {
  bool well_formed = false;
  std::map<std::string, std::string> element_of_id;
  std::vector<std::string> used;
};

SvgShape read_svg(const std::string& text) {
  SvgShape shape;
  const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                       XML_ParserFree);
  XML_SetUserData(parser.get(), &shape);
  XML_SetStartElementHandler(parser.get(), [](void* data, const XML_Char* name,
                                              const XML_Char** attributes) {
    auto* s = static_cast<SvgShape*>(data);
    for (int i = 0; attributes[i] != nullptr; i += 2) {
      const std::string key = attributes[i], value = attributes[i + 1];
      if (key == "id") s->element_of_id[value] = name;
      if (key == "xlink:href" && std::string(name) == "use" && value.starts_with("#"))
        s->used.push_back(value.substr(1));
    }
  });
  shape.well_formed = XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()),
                                XML_TRUE) == XML_STATUS_OK;
  return shape;
}

int used_groups(const SvgShape& svg) {
  int n = 0;
  for (const std::string& id : svg.used) {
    const auto it = svg.element_of_id.find(id);
    if (it != svg.element_of_id.end() && it->second == "g") ++n;
  }
  return n;
}

bool no_figure_left(const Scratch& dir) {
  for (const std::string& name : dir.listing())
    if (name.starts_with("chiextract.") || name.ends_with(".part")) return false;
  return true;
}

struct FigureCase {
  const char* what;
  const char* example;
  const Program* program;
  const char* parfile;  // empty: the example's own (a search)
  bool search;
};

const FigureCase kFigureCases[] = {
    {"FeO searched", "feo", &kChiextract, "", true},
    {"FeO fixed S, normalised", "feo", &kChiextractNorm, "'feo.dat' 30 850 50 800 0.5 2 0.3\n",
     false},
    {"Cu 10 K searched, normalised (S and 0.02*D not printed)", "cu10k", &kChiextractNorm, "",
     true},
    {"As fluorescence fixed S (absorption of 0.025)", "as_fluo", &kChiextract,
     "'as_fluo.dat' 30 500 50 450 0.5 2 0.00004\n", false},
};

TEST(Plot, EveryFormatOfRealRuns) {
  for (const auto& c : kFigureCases) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    make_run(dir, c.example, *c.program, c.parfile);
    const RunResult r = run(dir, kPlot, {"--format", "png,svg", "--format", "pdf", "--size",
                                         "900x750", "-o", "fig"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote fig.png\nwrote fig.svg\nwrote fig.pdf\n");
    EXPECT_EQ(r.err, "");

    const Png png = read_png(dir.file("fig.png"));
    ASSERT_EQ(png.width, 900);
    ASSERT_EQ(png.height, 750);
    const auto frames = figures::panel_frames({900, 750}, c.search);
    ASSERT_EQ(frames.size(), c.search ? 6u : 4u);
    for (std::size_t i = 0; i < frames.size(); ++i)
      EXPECT_GT(drawn_columns(png, frames[i]), 0.65) << "panel " << i << " looks empty";

    const SvgShape svg = read_svg(dir.read("fig.svg"));
    EXPECT_TRUE(svg.well_formed);
    EXPECT_EQ(used_groups(svg), static_cast<int>(frames.size()));
    EXPECT_TRUE(contains(dir.read("fig.svg"), "width=\"900pt\" height=\"750pt\""));

    const std::string pdf = dir.read("fig.pdf");
    EXPECT_TRUE(pdf.starts_with("%PDF-"));
    EXPECT_EQ(count_of(pdf, "/Type /Page\n") + count_of(pdf, "/Type /Page "), 1);
    EXPECT_TRUE(contains(pdf, "/Count 1"));
  }
}

TEST(Plot, DefaultsToAPngInTheRunFolder) {
  Scratch dir;
  make_run(dir, "feo", kChiextract);
  const RunResult r = run(dir, kPlot);
  ASSERT_EQ(r.status, 0) << r.err;
  const Png png = read_png(dir.file("chiextract.png"));
  EXPECT_EQ(png.width, figures::kDefaultPixelsWide);
  EXPECT_EQ(png.height, figures::kDefaultPixelsHigh);

  // The folder named from elsewhere, and the format from the name.
  const RunResult named = run(dir, kPlot, {"-o", "../other.svg", "."});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(fs::exists(dir.base() / "other.svg"));
  EXPECT_FALSE(fs::exists(dir.base() / "other.png"));
}

// The fraction of a frame's width, from its left edge, of the rightmost
// column holding a black pixel (the curves are black; the window, the
// range lines and the zero line are coloured or grey) in the frame's lower
// part, below the legend and above the ticks.
double rightmost_black(const Png& png, const figures::Box& b) {
  for (int x = static_cast<int>(b.x + b.w) - 3; x > static_cast<int>(b.x) + 3; --x)
    for (int y = static_cast<int>(b.y + 0.4 * b.h); y < static_cast<int>(b.y + 0.9 * b.h); ++y) {
      const std::uint32_t p = png.pixels[static_cast<std::size_t>(y * png.width + x)];
      if (((p >> 16) & 0xff) < 60 && ((p >> 8) & 0xff) < 60 && (p & 0xff) < 60)
        return (x - b.x) / b.w;
    }
  return 0;
}

// CHIKN.DAT has NR rows from k = 0, so for FeO it ends at 12.06 1/A while
// the window runs to 14.49: the weighted panel (c) must still run on to
// the window's end, as far as chi(k) in panel (b), which shares its k axis
// and ends at the analysis range's end (14.875). With a window past the
// analysis range, (c) goes on over the zeros to the window's end.
TEST(Plot, WeightedPanelRunsOverTheWholeWindow) {
  struct Case {
    const char* what;
    const char* parfile;
    double lo, hi;  // where (c)'s curve ends, less (b)'s end, in fractions of the width
  };
  const Case cases[] = {
      {"window inside the range", "'feo.dat' 30 850 50 800 0.5 2 0.3\n", -0.04, 0.0},
      {"window past the range", "'feo.dat' 30 500 50 800 0.5 2 0.3\n", 0.1, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    make_run(dir, "feo", kChiextract, c.parfile);
    ASSERT_EQ(run(dir, kPlot, {"-o", "fig.png", "--size", "900x750"}).status, 0);
    const Png png = read_png(dir.file("fig.png"));
    ASSERT_EQ(png.width, 900);
    const auto frames = figures::panel_frames({900, 750}, false);
    const double chi_end = rightmost_black(png, frames[1]);
    const double weighted_end = rightmost_black(png, frames[2]);
    EXPECT_GT(weighted_end - chi_end, c.lo) << weighted_end << " against " << chi_end;
    EXPECT_LT(weighted_end - chi_end, c.hi) << weighted_end << " against " << chi_end;
  }
}

struct RefusalCase {
  const char* what;
  void (*spoil)(const Scratch&);
  const char* named;  // the file the message must name
};

TEST(Plot, RefusalsNameTheFileAndLeaveNoFigure) {
  const RefusalCase cases[] = {
      {"a run that refused: log, no tables",
       [](const Scratch& d) {
         d.write("PARFILE", "'feo.dat' 30 31 50 800 0.5 2 0\n");  // range of fewer than 3 points
         for (const char* t : kTables) fs::remove(d.file(t));
         ASSERT_EQ(run(d, kChiextract).status, 1);
         ASSERT_TRUE(d.exists("HISTORY.DAT"));
       },
       "FT.DAT"},
      {"no log", [](const Scratch& d) { fs::remove(d.file("HISTORY.DAT")); }, "HISTORY.DAT"},
      {"one table missing", [](const Scratch& d) { fs::remove(d.file("BGR.DAT")); }, "BGR.DAT"},
      {"a row of the wrong width",
       [](const Scratch& d) { d.write("CHI.DAT", d.read("CHI.DAT") + "  1.0  2.0  3.0\n"); },
       "CHI.DAT"},
      {"tables of different lengths",
       [](const Scratch& d) {
         const std::string t = d.read("CHIKN.DAT");
         d.write("CHIKN.DAT", t.substr(0, t.rfind('\n', t.size() - 2) + 1));
       },
       "CHIKN.DAT"},
      {"unreadable spectrum", [](const Scratch& d) { d.write("feo.dat", "no title\n1 2\n"); },
       "feo.dat"},
      {"spectrum missing", [](const Scratch& d) { fs::remove(d.file("feo.dat")); }, "feo.dat"},
      {"no PARFILE", [](const Scratch& d) { fs::remove(d.file("PARFILE")); }, "PARFILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    make_run(dir, "feo", kChiextract);
    c.spoil(dir);
    const RunResult r = run(dir, kPlot, {"--format", "png,svg,pdf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.named)) << r.err;
    EXPECT_TRUE(no_figure_left(dir)) << "a figure file was left";
  }
}

TEST(Plot, BadOptionsExitWithStatusOne) {
  Scratch dir;
  make_run(dir, "feo", kChiextract);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--size", "100x100"}, {"--size", "big"}, {"--format", "gif"},
        {"no-such-folder"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = run(dir, kPlot, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err + r.out, "");
    EXPECT_TRUE(no_figure_left(dir));
  }
  // A name whose extension is no format of ours is refused before anything
  // is read, rather than written as fig.jpg.png.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", "fig.jpg"}, {"-o", "fig.jpg", "--format", "png"}}) {
    const RunResult jpg = run(dir, kPlot, args);
    EXPECT_EQ(jpg.status, 1);
    EXPECT_TRUE(contains(jpg.err, "fig.jpg") && contains(jpg.err, "png, svg, pdf")) << jpg.err;
    EXPECT_FALSE(dir.exists("fig.jpg.png"));
    EXPECT_FALSE(dir.exists("fig.jpg"));
  }
  const RunResult unwritable = run(dir, kPlot, {"-o", "no-such-folder/fig"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_TRUE(contains(unwritable.err, "no-such-folder/fig.png")) << unwritable.err;
  EXPECT_EQ(run(dir, kPlot, {"--version"}).out, "chiextract-plot 1.0.0\n");
}

const Program kPrep{"chiextract-prep", CHIEXTRACT_PREP_BIN};

// The mean row of the pixels of one colour (within a tolerance) in the
// columns [x0, x1) of a frame, below the legend (its top quarter) and above
// the ticks, or -1 when there are none.
double mean_row(const Png& png, const figures::Box& b, double x0, double x1, std::uint32_t colour) {
  double sum = 0;
  int n = 0;
  for (int x = static_cast<int>(b.x + x0 * b.w); x < static_cast<int>(b.x + x1 * b.w); ++x)
    for (int y = static_cast<int>(b.y + 0.25 * b.h); y < static_cast<int>(b.y + 0.9 * b.h); ++y) {
      const std::uint32_t p = png.pixels[static_cast<std::size_t>(y * png.width + x)];
      int far = 0;
      for (const int shift : {16, 8, 0}) far = std::max(far, std::abs(int((p >> shift) & 0xff) - int((colour >> shift) & 0xff)));
      if (far < 40) sum += y, ++n;
    }
  return n > 0 ? sum / n : -1;
}

constexpr std::uint32_t kBlackPixel = 0x000000, kBluePixel = 0x0072b2, kVermillionPixel = 0xd55e00;

// A folder chiextract-prep wrote, with no run in it yet, is drawn as its
// normalisation: (a) mu with the pre-edge line (blue, left of E0) and the
// post-edge curve (vermillion, right of it); (b) the normalised mu (black)
// and the flattened mu (blue), which at the end of FeO's scan lies at 1,
// above the normalised mu that follows the post-edge bend down to 0.8.
// Also for a XANES file, prepared without a spectrum or PARFILE.
TEST(Plot, APreparationsFolderShowsItsNormalisation) {
  struct Case {
    const char* what;
    double cut;  // the scan cut at this energy, eV; 0: whole
    bool bend;   // the flattened mu lies visibly above the normalised at the end
  };
  for (const Case& c : {Case{"the whole FeO scan", 0, true}, Case{"FeO cut 20 eV above its edge", 7143, false}}) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    std::string raw;
    for (const std::string& line : split_lines(read_file(fs::path(RAW_DIR) / "feo_rt1.xdi")))
      if (c.cut == 0 || line.starts_with("#") || std::stod(line) < c.cut) raw += line + "\n";
    dir.write("feo.xdi", raw);
    ASSERT_EQ(run(dir, kPrep, {"--dir", "p", "feo.xdi"}).status, 0);
    const RunResult r = run(dir, kPlot, {"p", "--size", "900x750", "--format", "png,svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote p/feo_xanes.png\nwrote p/feo_xanes.svg\n");
    EXPECT_EQ(used_groups(read_svg(dir.read("p/feo_xanes.svg"))), 2);
    const Png png = read_png(dir.file("p/feo_xanes.png"));
    ASSERT_EQ(png.width, 900);
    const auto frames = figures::xanes_panel_frames({900, 750});
    ASSERT_EQ(frames.size(), 2u);
    for (const auto& f : frames) EXPECT_GT(drawn_columns(png, f), 0.65);
    if (!c.bend) continue;
    EXPECT_GT(mean_row(png, frames[0], 0.0, 0.15, kBluePixel), 0) << "no pre-edge line on the left";
    EXPECT_GT(mean_row(png, frames[0], 0.5, 0.85, kVermillionPixel), 0) << "no post-edge curve on the right";
    const double flat = mean_row(png, frames[1], 0.85, 0.88, kBluePixel);
    const double norm = mean_row(png, frames[1], 0.85, 0.88, kBlackPixel);
    ASSERT_GT(flat, 0);
    ASSERT_GT(norm, 0);
    EXPECT_LT(flat + 0.05 * frames[1].h, norm) << "the flattened mu should lie above the normalised";
  }
}

// --xanes on a folder without NAME.nor, a folder of two, a damaged NAME.nor:
// exit 1, the file named, no figure.
TEST(Plot, XanesRefusalsNameTheFileAndLeaveNoFigure) {
  const std::string good = "# XANES of x, from chiextract-prep\n# E0: 7000.00 eV  edge step: 1\n"
                           "# energy mu pre_edge post_edge norm flat dflat\n"
                           "6990 0 0 1 0 0 0\n7010 1 0 1 1 1 0\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {"--xanes and no NAME.nor", {}, {"--xanes"}, "holds no NAME.nor"},
      {"two NAME.nor", {{"a.nor", good}, {"b.nor", good}}, {}, "several XANES files (a.nor, b.nor)"},
      {"a row of six values", {{"a.nor", good + "7020 1 0 1 1 1\n"}}, {}, "a.nor: line 6: 6 values"},
      {"no E0", {{"a.nor", good.substr(good.find("# energy"))}}, {}, "a.nor: its header holds no E0"},
      {"energies not ascending", {{"a.nor", good + "7000 1 0 1 1 1 0\n"}}, {}, "line 6: the energy does not ascend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    for (const auto& [name, text] : c.files) dir.write(name, text);
    const RunResult r = run(dir, kPlot, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.said)) << r.err;
    for (const std::string& f : dir.listing()) EXPECT_FALSE(f.ends_with(".png")) << f;
  }
}

}  // namespace
