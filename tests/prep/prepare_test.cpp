// prepare() on small synthetic files: one row for each column-label rule
// and each kind of file it reads, one row for each refusal.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "readers/numbers.hpp"
#include "prep/text.hpp"
#include "synthetic.hpp"

namespace chiextract::beamline {
namespace {

using synthetic::format;
using synthetic::Row;

// Columns are given as text, so a test may pass a label or a number counted from 1, the energy
// being column 1. The incident intensity comes first: "2" and "3" on the six-column file mean
// ln(i0/it).
PrepOptions trans(const char* i0, const char* it) {
  PrepOptions o;
  o.trans = std::array<std::string, 2>{i0, it};
  return o;
}
// Here the numerator comes first and I0 second, the reverse of trans(). The numerator may be a sum
// joined by plus signs, so "4+5" over "2" gives (if1+if2)/i0.
PrepOptions fluo(const char* f, const char* i0) {
  PrepOptions o;
  o.fluo = std::array<std::string, 2>{f, i0};
  return o;
}
// The column is taken as mu itself, with no logarithm and no division by I0.
PrepOptions mu_column(const char* c) {
  PrepOptions o;
  o.mu = c;
  return o;
}
// The options come in by value, so the edit changes a copy, and a table row can state its base
// options and its changes in a single expression.
template <class Edit>
PrepOptions with(PrepOptions o, Edit edit) {
  edit(o);
  return o;
}

// The header must end with a newline and, for labels to apply, hold a line of six words, because
// the rows that follow have six columns.
std::string plain(const std::string& header) { return synthetic::file(header, synthetic::plain_line); }

// The synthetic scan as a Bragg angle of Si(111) in degrees.
constexpr double kSi111 = 3.13555;
// Bragg's law: the wavelength is 12398.4198 / E in Angstrom, and sin(theta) is that over 2d. At
// 7112 eV the sine is 12398.4198 / (6.2711 x 7112) = 0.27799, so theta is about 16.14 degrees. The
// angle falls as the energy rises, so these rows reach the reader in descending energy. Seven
// decimals keep the energy to better than 0.001 eV.
std::string angle_line(const Row& r) {
  const double theta = std::asin(12398.4198 / (2 * kSi111 * r.energy)) * 180 / 3.141592653589793;
  return format("%.7f %.3f %.3f", theta, r.i0, r.it);
}

// One file that must be prepared. points_read counts every data row, repeated energies included;
// points_merged counts the rows that disappear when equal energies become one point.
struct ReadCase {
  const char* what;
  std::string text;
  PrepOptions options;
  const char* formula;
  int points_read;
  int points_merged = 0;
  double e0_tolerance = 0.5;  // eV: one step of the scan at the edge
};

// Each row pairs a text with the options it needs; empty options mean that the labels or the XDI
// header alone must lead to the formula. Expecting n points shows both that no header line was
// read as data and that no data row was lost.
std::vector<ReadCase> read_cases() {
  std::vector<ReadCase> c;
  const int n = static_cast<int>(synthetic::rows().size());
  c.push_back({"commented header", plain("# synthetic\n# energy i0 it if1 if2 mu\n"), trans("i0", "it"), "ln(i0/it)", n});
  c.push_back({"header not commented", plain("synthetic scan\nenergy i0 it if1 if2 mu\n"), trans("i0", "it"), "ln(i0/it)", n});
  // The formula keeps the file's own spelling, ln(I0/IT), although the options ask for i0 and it.
  c.push_back({"labels matched without regard to case", plain("# Energy I0 IT If1 If2 Mu\n"), trans("i0", "it"), "ln(I0/IT)", n});
  // Numbers are turned back into labels for the formula, so it reads the same as when the labels
  // are given.
  c.push_back({"columns by number", plain("# energy i0 it if1 if2 mu\n"), trans("2", "3"), "ln(i0/it)", n});
  // The header line "8 7 10 9 1 1" has six numbers, just like a data row. Taking it for one would
  // raise points_read above n, and its energy of 8 would lie far from the scan.
  c.push_back({"numbers in the header are not data",
               plain("# scan 12\nGains= 8 7 10\n8 7 10 9 1 1\n100 200\nenergy i0 it if1 if2 mu\n"),
               trans("i0", "it"), "ln(i0/it)", n});
  // The last header line has eleven words for six columns and is passed over. Of the two lines
  // with six words the later one wins; if the first did, the labels would be a to f and i0 would
  // not be found.
  c.push_back({"the last header line of as many words as columns gives the labels",
               plain("# a b c d e f\n# energy i0 it if1 if2 mu\n# 6 words but not these: 1 2 3 4 5 6\n"),
               trans("i0", "it"), "ln(i0/it)", n});
  // Separators with and without a blank after the comma stand in the same row, and neither may
  // produce an empty field.
  c.push_back({"commas", synthetic::file("energy, i0, it\n", [](const Row& r) {
                 return format("%.4f, %.3f,%.3f", r.energy, r.i0, r.it);
               }), trans("i0", "it"), "ln(i0/it)", n});
  // These labels must be split at the commas. Split at blanks they would give six words for three
  // columns, and no label "I0 (counts)" would exist to match the option.
  c.push_back({"comma-separated labels holding blanks",
               synthetic::file("# Energy (eV), I0 (counts), I1 (counts)\n", [](const Row& r) {
                 return format("%.4f, %.3f, %.3f", r.energy, r.i0, r.it);
               }), trans("I0 (counts)", "I1 (counts)"), "ln(I0 (counts)/I1 (counts))", n});
  // The carriage return ends up on the last field of each line. Left there, the last label would
  // be "it" with a stray character and would not match the option.
  c.push_back({"tabs and CR LF", synthetic::file("energy\ti0\tit\r\n", [](const Row& r) {
                 return format("%.4f\t%.3f\t%.3f\r", r.energy, r.i0, r.it);
               }), trans("i0", "it"), "ln(i0/it)", n});
  // Fortran writes double-precision exponents with a D, which the C number functions do not
  // accept: 7112 appears as 7.112000D+03. The only E in a row is that of an exponent, so replacing
  // the letter everywhere is enough.
  c.push_back({"D exponents", synthetic::file("# energy i0 it\n", [](const Row& r) {
                 std::string s = format("%.6E %.6E %.6E", r.energy, r.i0, r.it);
                 for (char& ch : s) if (ch == 'E') ch = 'D';
                 return s;
               }), trans("i0", "it"), "ln(i0/it)", n});
  // substr(1) drops the zero before the decimal point, which works as long as the energy is below
  // 10000 eV and the scaled number therefore starts with "0.".
  c.push_back({"leading-point numbers", synthetic::file("# energy mu\n", [](const Row& r) {
                 // .7112000E+04, as cu_10k.xmu writes them
                 return format("%.7f", r.energy / 1e4).substr(1) + "E+04  " + format("%.7E", r.mu);
               }), mu_column("mu"), "mu", n});
  // With no units stated, the size of the values decides: 7112 eV is written as 7.1120000 and has
  // to come back as 7112. Seven decimals keep 0.0001 eV, well within the tolerance on E0.
  c.push_back({"keV, stated by none: every energy below 100", synthetic::file("# energy i0 it\n", [](const Row& r) {
                 return format("%.7f %.3f %.3f", r.energy / 1000, r.i0, r.it);
               }), trans("i0", "it"), "ln(i0/it)", n});
  c.push_back({"degrees with --units and --dspacing", synthetic::file("# theta i0 it\n", angle_line),
               with(trans("i0", "it"), [](PrepOptions& o) { o.units = "deg"; o.dspacing = kSi111; }), "ln(i0/it)", n});
  c.push_back({"degrees with --units and the d spacing the header states",
               synthetic::file("# mono Si(111), D= 3.13555 A\n# theta i0 it\n", angle_line),
               with(trans("i0", "it"), [](PrepOptions& o) { o.units = "deg"; }), "ln(i0/it)", n});
  // The file also has i0 and it, from which a transmission could be formed, but the column
  // labelled mu settles the choice without any option.
  c.push_back({"a column labelled mu, taken as its label says", plain("# energy i0 it if1 if2 mu\n"), PrepOptions{}, "mu", n});
  c.push_back({"a column labelled NORM, taken as its label says", synthetic::file("# energy i0 NORM\n", [](const Row& r) {
                 return format("%.4f %.3f %.7f", r.energy, r.i0, r.mu);
               }), PrepOptions{}, "NORM", n});
  // Nothing is given on the command line: the header supplies the degrees through Column.1 and the
  // conversion through Mono.d_spacing, and the named columns supply the formula.
  c.push_back({"XDI in degrees with Mono.d_spacing",
               synthetic::file("# XDI/1.0\n# Column.1: angle degrees\n# Column.2: i0\n# Column.3: itrans\n"
                               "# Mono.d_spacing: 3.13555\n# ///\n#---\n# angle i0 itrans\n", angle_line),
               PrepOptions{}, "ln(i0/itrans)", n});
  c.push_back({"XDI in keV", synthetic::file("# XDI/1.0\n# Column.1: energy keV\n# Column.2: mutrans\n#----\n",
                                             [](const Row& r) { return format("%.7f %.7f", r.energy / 1000, r.mu); }),
               PrepOptions{}, "mutrans", n});
  c.push_back({"XDI: mutrans", synthetic::file("# XDI/1.0\n# Column.1: energy eV\n# Column.2: i0\n# Column.3: mutrans\n"
                                               "# Element.symbol: Fe\n# Element.edge: K\n#---\n",
                                               [](const Row& r) { return format("%.4f %.3f %.7f", r.energy, r.i0, r.mu); }),
               PrepOptions{}, "mutrans", n});
  // itrans stands before i0 here, so the result is right only if the names, not the positions,
  // decide which column goes on top.
  c.push_back({"XDI: i0 with itrans", synthetic::file("# XDI/1.0\n# Column.1: energy eV\n# Column.2: itrans\n# Column.3: i0\n#---\n",
                                                      [](const Row& r) { return format("%.4f %.3f %.3f", r.energy, r.it, r.i0); }),
               PrepOptions{}, "ln(i0/itrans)", n});
  c.push_back({"XDI: i0 with ifluor", synthetic::file("# XDI/1.0\n# Column.1: energy eV\n# Column.2: ifluor\n# Column.3: i0\n#---\n",
                                                      [](const Row& r) { return format("%.4f %.4f %.3f", r.energy, r.if1 + r.if2, r.i0); }),
               PrepOptions{}, "ifluor/i0", n});
  // XDI files name the chambers It, I1, If and mu xmu too, in any case.
  c.push_back({"XDI: I0 with It", synthetic::file("# XDI/1.0\n# Column.1: energy eV\n# Column.2: I0\n# Column.3: It\n#---\n",
                                                  [](const Row& r) { return format("%.4f %.3f %.3f", r.energy, r.i0, r.it); }),
               PrepOptions{}, "ln(I0/It)", n});
  c.push_back({"XDI: i0 with I1", synthetic::file("# XDI/1.0\n# Column.1: energy eV\n# Column.2: i0\n# Column.3: I1\n#---\n",
                                                  [](const Row& r) { return format("%.4f %.3f %.3f", r.energy, r.i0, r.it); }),
               PrepOptions{}, "ln(i0/I1)", n});
  c.push_back({"XDI: If over I0", synthetic::file("# XDI/1.0\n# Column.1: energy eV\n# Column.2: If\n# Column.3: I0\n#---\n",
                                                  [](const Row& r) { return format("%.4f %.4f %.3f", r.energy, r.if1 + r.if2, r.i0); }),
               PrepOptions{}, "If/I0", n});
  c.push_back({"XDI: XMU", synthetic::file("# XDI/1.0\n# Column.1: energy eV\n# Column.2: i0\n# Column.3: XMU\n#---\n",
                                           [](const Row& r) { return format("%.4f %.3f %.7f", r.energy, r.i0, r.mu); }),
               PrepOptions{}, "XMU", n});
  c.push_back({"a sum of fluorescence columns", plain("# energy i0 it if1 if2 mu\n"), fluo("if1+if2", "i0"), "(if1+if2)/i0", n});
  c.push_back({"a sum of fluorescence columns by number", plain("# energy i0 it if1 if2 mu\n"), fluo("4+5", "2"), "(if1+if2)/i0", n});
  // Both chambers are negative in every row, so their quotient, and with it mu, is unchanged. The
  // formula must show the reversed signs. A single negative value among positive ones is another
  // matter and is refused, as refusal_cases() shows.
  c.push_back({"negative polarity throughout: signs reversed", synthetic::file("# energy i0 it\n", [](const Row& r) {
                 return format("%.4f %.3f %.3f", r.energy, -r.i0, -r.it);
               }), trans("i0", "it"), "ln((-i0)/(-it))", n});
  std::string dup = plain("# energy i0 it if1 if2 mu\n");
  {
    // The first row three times and another twice, the rows out of order.
    const auto lines = [&] {
      // Splits the file into lines without their newlines. The loop only keeps lines that end in
      // one, so the text has to finish with a newline for its last row to be included. lines[0] is
      // the header and lines[1] the first data row.
      std::vector<std::string> l;
      std::size_t s = 0;
      for (std::size_t e; (e = dup.find('\n', s)) != std::string::npos; s = e + 1) l.push_back(dup.substr(s, e - s));
      return l;
    }();
    std::string text = lines[0] + "\n" + lines[1] + "\n" + lines[1] + "\n" + lines[1] + "\n";
    // The rest is written from the last row down to the second. The loop stops at 2 because
    // lines[1] already stands three times above. With lines[100] repeated below, the extra rows
    // are 2 + 1 = 3, hence n + 3 read and 3 merged.
    for (std::size_t i = lines.size() - 1; i >= 2; --i) text += lines[i] + "\n";
    text += lines[100] + "\n";
    c.push_back({"equal energies merged, descending rows sorted", text, trans("i0", "it"), "ln(i0/it)", n + 3, 3});
  }
  return c;
}

// Each file holds the same synthetic scan in another form, so a single set of expectations on E0,
// edge step and normalised ends fits all of them. Only the formula and the counts vary by row.
TEST(Prepare, EveryKindOfFileAndColumnLabelRule) {
  for (const ReadCase& c : read_cases()) {
    SCOPED_TRACE(c.what);
    Prepared p;
    try {
      p = prepare_text(c.text, "synthetic.txt", c.options);
    } catch (const Refusal& e) {
      // FAIL returns from the whole test, so the first file refused also ends the check of the
      // rows after it. The message of the refusal is printed under the name of its row.
      FAIL() << e.what();
    }
    EXPECT_EQ(p.formula, c.formula);
    EXPECT_EQ(p.points_read, c.points_read);
    EXPECT_EQ(p.points_merged, c.points_merged);
    // None of the rows gives an E0, so each must have one found in the data, which is then the one
    // used.
    ASSERT_TRUE(p.e0_found.has_value());
    EXPECT_NEAR(p.e0, synthetic::kEdge, c.e0_tolerance);
    EXPECT_TRUE(p.normalized);
    // Merging equal energies is the only way a point may be lost between reading and writing.
    EXPECT_EQ(p.points_written, c.points_read - c.points_merged);
    // Normalised: about 0 before the edge and 1 after it.
    EXPECT_NEAR(p.spectrum.mu.front(), 0.0, 0.02);
    EXPECT_NEAR(p.spectrum.mu.back(), 1.0, 0.1);
    // The fluorescence columns are 0.004 and 0.006 x i0 x mu.
    const bool fluorescence = lower(c.formula).find("if") != std::string::npos;
    // The step in a fluorescence sum is (0.004 + 0.006) = 0.01 times that of the transmission.
    // Such rows are recognised by the letters "if" in the formula, in any case, so a new row whose
    // formula holds them for another reason would be held to the wrong step.
    EXPECT_NEAR(p.edge_step, (fluorescence ? 0.01 : 1.0) * synthetic::kStep, 0.05 * p.edge_step);
    // The energies must rise strictly, which fails if rows are left unsorted or equal energies are
    // left unmerged.
    for (std::size_t i = 1; i < p.spectrum.x.size(); ++i) ASSERT_LT(p.spectrum.x[i - 1], p.spectrum.x[i]);
    EXPECT_EQ(p.parameters.FNAME, "synthetic.dat");
    EXPECT_THAT(p.provenance, testing::HasSubstr("\"formula\": \"" + std::string(c.formula) + "\""));
  }
}

// A stated E0 is reported beside the one found and does not replace it. The synthetic edge is
// found near 7112 eV, so 7110 and 7100 pass without a warning, while 7150, some 38 eV away, gets
// one.
TEST(Prepare, StatedEdgeEnergiesAreReportedAndFarOnesWarned) {
  const std::string body = "# energy i0 it if1 if2 mu\n";
  struct Case {
    const char* what;
    std::string header;
    std::optional<double> stated;
    bool warned;
  };
  // A value as small as 7.1 is taken as keV and reported as 7100 eV. The label must be E0 itself:
  // SE0 ends in the same letters but states no edge energy.
  const Case cases[] = {
      {"E0= line", "E0= 7110.00\n", 7110.0, false},
      {"E0: line", "# E0: 7.1\n", 7100.0, false},
      {"far from the one found", "# E0= 7150\n", 7150.0, true},
      {"none", "# SE0= 7150\n", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Prepared p = prepare_text(plain(c.header + body), "s.txt", trans("i0", "it"));
    EXPECT_EQ(p.e0_stated, c.stated);
    // Any warning counts here, not only the one on the edge energy, so the quiet rows also show
    // that an ordinary scan is prepared without remarks.
    EXPECT_EQ(!p.warnings.empty(), c.warned);
    if (c.warned) {
      EXPECT_THAT(p.warnings[0], testing::HasSubstr("differ by"));
    }
  }
  // In an XDI file the stated edge comes from its own header field, Scan.edge_energy, not from an
  // E0 line.
  const Prepared x = prepare_text(
      synthetic::file("# XDI/1.0\n# Column.1: energy eV\n# Column.2: mutrans\n# Scan.edge_energy: 7112.5\n#---\n",
                      [](const Row& r) { return format("%.4f %.7f", r.energy, r.mu); }),
      "s.xdi", {});
  EXPECT_EQ(x.e0_stated, 7112.5);
}

TEST(Prepare, UnitsAgainstWhatTheFileStatesAreWarned) {
  // eV stated, keV given: the edge comes out at 7 MeV, which no edge is,
  // and one point lies within 200 eV below it: no pre-edge line to fit.
  try {
    prepare_text(synthetic::file("# XDI/1.0\n# Column.1: energy eV\n# Column.2: mutrans\n#---\n",
                                 [](const Row& r) { return format("%.4f %.7f", r.energy, r.mu); }),
                 "s.xdi", with(PrepOptions{}, [](PrepOptions& o) { o.units = "keV"; }));
    FAIL() << "not refused";
  } catch (const Refusal& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("which holds 1 point of the scan"));
    EXPECT_THAT(e.what(), testing::HasSubstr("is no X-ray absorption edge: check the energy column and its units"));
    // A refusal leaves no Prepared whose warnings could be read, so the warning about the units
    // has to travel inside the refusal's message.
    EXPECT_THAT(e.what(), testing::HasSubstr("the preparation warned: the file states column 1 (energy) in 'eV'; "
                                             "taken in keV"));
    EXPECT_THAT(e.what(), testing::HasSubstr("outside the energies of X-ray absorption edges"));
  }
}

TEST(Prepare, DSpacingsTheHeaderStatesAreUsedForDegrees) {
  struct Case {
    const char* line;
    std::optional<double> d;  // Angstrom; none: the d spacing is asked for
  };
  // The forms a header may use: 0.313553 nm is multiplied by 10, 2D= 6.2711 is halved to 3.13555,
  // and HC/2D= 1977.260 gives 12398.4198 / 3954.52, about 3.1353. ID= and SID= merely end in D, 5
  // mm is no lattice spacing, and the last row holds a date; from those three nothing may be
  // taken.
  const Case cases[] = {
      {"# Si(111) D= 3.13551 A", 3.13551},
      {"# Mono.d_spacing: 3.13553", 3.13553},
      {"# d_spacing = 0.313553 nm", 3.13553},
      {"# 2-SI111 HC/2D= 1977.260 STPDEG=6400.", 12398.4198 / (2 * 1977.260)},
      {"# 2D= 6.2711", 3.13555},
      {"# ID= 5 SID= 3", std::nullopt},
      {"# D= 5 mm", std::nullopt},
      {"# d: 2019-07-09", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = synthetic::file(std::string(c.line) + "\n# theta i0 it\n", angle_line);
    const PrepOptions o = with(trans("i0", "it"), [](PrepOptions& p) { p.units = "deg"; });
    if (!c.d) {
      // The inner catch checks the wording and throws the refusal again, so that EXPECT_THROW
      // still sees it. Without the outer macro, a file that was wrongly accepted would pass
      // unnoticed.
      EXPECT_THROW(
          {
            try {
              prepare_text(text, "s.txt", o);
            } catch (const Refusal& e) {
              EXPECT_THAT(e.what(), testing::HasSubstr("needs the d spacing"));
              throw;
            }
          },
          Refusal);
      continue;
    }
    const Prepared p = prepare_text(text, "s.txt", o);
    // The spacing is compared through the record and not through E0, because the angles are always
    // made with 3.13555. A header that states a slightly different value shifts the energies a
    // little, and that is no error of the reading.
    EXPECT_NEAR(nlohmann::json::parse(p.provenance).at("dspacing").get<double>(), *c.d, 1e-9);
  }
}

// An E0 that is given is used as it stands and no search is made, so e0_found stays empty and the
// record says null. Raw mu skips the normalisation.
TEST(Prepare, GivenE0RawMuAndOverrides) {
  PrepOptions o = trans("i0", "it");
  o.e0 = 7110.0;
  o.raw = true;
  o.range = std::array<float, 2>{25.5f, 700};
  o.window = std::array<float, 2>{40, 650};
  o.flat = 0.3f;
  o.kpower = 1;
  o.s = 0.25;
  o.name = "my_scan";
  const Prepared p = prepare_text(plain("# energy i0 it if1 if2 mu\n"), "s.txt", o);
  EXPECT_EQ(p.e0, 7110.0);
  EXPECT_FALSE(p.e0_found.has_value());
  EXPECT_FALSE(p.normalized);
  // The order of the line is name, X1, X2, XX1, XX2, FLAT, KPOWER, S. FLAT is a 32-bit number and
  // must print as 0.3, not with the digits that widening it to a double would add.
  EXPECT_EQ(parfile_text(p.parameters), "'my_scan.dat' 25.5 700 40 650 0.3 1 0.25\n");
  // mu as measured: ln(i0/it) = the synthetic mu.
  EXPECT_NEAR(p.spectrum.mu.front(), synthetic::mu_of(-150), 1e-6);
  // The abscissa counts from the E0 that was given, 7110, not from the edge of the synthetic scan.
  // The difference is taken in double precision and only then rounded to 32 bits, which is why
  // equality can be asked for.
  EXPECT_EQ(p.spectrum.x.front(), static_cast<float>(synthetic::kEdge - 150 - 7110.0));
  EXPECT_THAT(p.provenance, testing::HasSubstr("\"e0_found\": null"));
  EXPECT_THAT(p.provenance, testing::HasSubstr("\"normalized\": false"));
}

// A scan that ends soon after its edge (45 rows, too few above E0 + 30 eV
// for the analysis) gives its XANES alone: no spectrum and no PARFILE,
// said in a warning and in the record, with NAME.nor's text.
TEST(Prepare, AXanesScanGivesTheXanesAloneAndSaysWhy) {
  const Prepared p = prepare_text(synthetic::file("# energy i0 it if1 if2 mu\n", synthetic::plain_line, 45),
                                  "s.txt", trans("i0", "it"));
  ASSERT_TRUE(p.exafs_refused.has_value());
  EXPECT_THAT(*p.exafs_refused, testing::HasSubstr("points lie above E0 + 30 eV"));
  EXPECT_THAT(*p.exafs_refused, testing::HasSubstr("needs at least 20"));
  EXPECT_TRUE(p.spectrum.x.empty());
  EXPECT_TRUE(p.parameters.FNAME.empty());
  // The edge step is still measured, since it belongs to the XANES and does not depend on the
  // refused part.
  EXPECT_GT(p.edge_step, 0);
  // The post-edge curve of 45 eV of data lies in the near-edge structure,
  // and the EXAFS part is refused: both said.
  ASSERT_EQ(p.warnings.size(), 2u);
  EXPECT_THAT(p.warnings[0], testing::HasSubstr("inside the near-edge structure"));
  EXPECT_THAT(p.warnings[1], testing::HasSubstr("no EXAFS part"));
  EXPECT_THAT(p.warnings[1], testing::HasSubstr("s.nor holds the XANES"));
  EXPECT_THAT(xanes_text(p), testing::HasSubstr("# energy mu pre_edge post_edge norm flat dflat\n"));
  EXPECT_THAT(p.provenance, testing::HasSubstr("\"parfile\": null"));
  EXPECT_THAT(p.provenance, testing::HasSubstr("\"exafs_refused\": \"only "));
  EXPECT_THAT(p.provenance, testing::HasSubstr("\"xanes\": \"s.nor\""));
  // A scan long enough for both has its spectrum and the same kind of XANES.
  const Prepared both = prepare_text(plain("# energy i0 it if1 if2 mu\n"), "s.txt", trans("i0", "it"));
  // The counterpart shows that the XANES is written for a full scan as well, not only in place of
  // a refused spectrum.
  EXPECT_FALSE(both.exafs_refused.has_value());
  EXPECT_FALSE(both.spectrum.x.empty());
  EXPECT_THAT(xanes_text(both), testing::HasSubstr("# E0: "));
}

// Dense data (0.2 eV apart) from E0 - 150 eV to E0 + `last` eV.
std::string dense_scan(double last) {
  std::string text = "# energy mu\n";
  // x is built by adding 0.2 again and again, so rounding decides whether the point at `last`
  // itself is written. Tests should not rely on the exact last point.
  for (double x = -150; x <= last; x += 0.2) text += format("%.3f %.7f\n", synthetic::kEdge + x, synthetic::mu_of(x));
  return text;
}

// However densely sampled, a scan ending less than 150 eV past its edge is
// a XANES scan, and so is one whose analysis range would be narrower than
// 3 1/A: NAME.nor and the record, no spectrum and no PARFILE, said why.
TEST(Prepare, AScanEndingBeforeItsExafsGivesTheXanesAlone) {
  struct Case {
    const char* what;
    std::string text;
    PrepOptions options;
    const char* why;  // nullptr: an EXAFS scan
  };
  // The scans are dense so that the rule on the number of points cannot be what refuses them: even
  // the shortest has about 28 points between E0 + 30 and E0 + 35.6 eV, where 20 are enough. The
  // message says 35.6 and not 36 because it counts from the E0 found in the data, not from kEdge.
  const Case cases[] = {
      {"dense to E0 + 36 eV", dense_scan(36), mu_column("mu"), "the data end at E0 + 35.6 eV"},
      {"dense to E0 + 140 eV", dense_scan(140), mu_column("mu"), "less than 150 eV past E0: a XANES scan"},
      {"dense to E0 + 170 eV", dense_scan(170), mu_column("mu"), nullptr},
      {"to E0 + 800 eV, the usual scan", plain("# energy i0 it if1 if2 mu\n"), trans("i0", "it"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Prepared p = prepare_text(c.text, "s.txt", c.options);
    if (!c.why) {
      // The message is only evaluated when the check fails, so the optional is never dereferenced
      // while it is empty.
      EXPECT_FALSE(p.exafs_refused.has_value()) << *p.exafs_refused;
      EXPECT_FALSE(p.spectrum.x.empty());
      continue;
    }
    ASSERT_TRUE(p.exafs_refused.has_value());
    EXPECT_THAT(*p.exafs_refused, testing::HasSubstr(c.why));
    EXPECT_TRUE(p.spectrum.x.empty());
    EXPECT_TRUE(p.parameters.FNAME.empty());
    EXPECT_FALSE(p.xanes.energy.empty());
    EXPECT_THAT(p.warnings.back(), testing::HasSubstr("no EXAFS part"));
    EXPECT_THAT(p.provenance, testing::HasSubstr("\"parfile\": null"));
  }
}

TEST(Prepare, TheRecordReadsBackWhereNamesAreNotUtf8) {
  // A quote and a byte that is no UTF-8 in the file's name and its title:
  // the record stays JSON, the byte reads back as U+FFFD. A 32-bit value
  // given reads back as the figure given.
  PrepOptions o = trans("i0", "it");
  o.flat = 0.3f;
  // A hexadecimal escape runs on for as long as hexadecimal digits follow. Here a blank and the
  // letter o end it, so each string holds the single byte 0xFF; a letter from a to f in that place
  // would change the byte.
  const Prepared p = prepare_text(plain("# Fe\xff \"oxide\"\n# energy i0 it if1 if2 mu\n"), "fe\"\xffo.txt", o);
  const nlohmann::json record = nlohmann::json::parse(p.provenance);
  EXPECT_EQ(record["source"], "fe\"\xEF\xBF\xBDo.txt");
  EXPECT_EQ(record["title"], "Fe\xEF\xBF\xBD \"oxide\"");
  // The comparison is with the double 0.3. A plain widening of 0.3f would store 0.300000012 and
  // fail, so the record must keep the shortest figure that gives the same 32-bit number. Entry 5
  // of the parfile below is FLAT as well, counted from 0 with the name first.
  EXPECT_EQ(record["options"]["flat"], 0.3);
  EXPECT_EQ(record["parfile"][5], 0.3);
}

TEST(Prepare, TheSpectrumTextReadsBackAsTheSameFloats) {
  // A rule of dashes and the scan log's file lines name nothing: the first line
  // that does is the title.
  for (const char* header : {"#F /data/user/run7/cu.dat\n#E 1700000000\n#D Sat Dec 26 2026\n# It's a title\n",
                             "#------------------\n# It's a title\n# ===== * =====\n"}) {
    SCOPED_TRACE(header);
    const Prepared t = prepare_text(plain(std::string(header) + "# energy i0 it if1 if2 mu\n"), "s.txt",
                                    trans("i0", "it"));
    EXPECT_EQ(t.spectrum.title, "It's a title");
  }
  // When the rule of dashes is the only other line, the label line is the first that names
  // something, and it becomes the title.
  const Prepared dashes = prepare_text(plain("# -------\n# energy i0 it if1 if2 mu\n"), "s.txt", trans("i0", "it"));
  EXPECT_EQ(dashes.spectrum.title, "energy i0 it if1 if2 mu");
  const Prepared p = prepare_text(plain("# It's a title\n# energy i0 it if1 if2 mu\n"), "s.txt", trans("i0", "it"));
  EXPECT_EQ(p.spectrum.title, "It's a title");
  const std::string text = spectrum_text(p.spectrum);
  // The title is written between single quotes, so a quote inside it is doubled, as in Fortran's
  // quoted strings. The title read back below must have it single again.
  EXPECT_EQ(text.substr(0, text.find('\n')), "'It''s a title'");
  // The process number keeps test programs that run at the same time from sharing a folder.
  const auto dir = std::filesystem::temp_directory_path() / ("chiextract-prep-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The stream is a temporary that is destroyed at the end of the statement, so the file is
    // flushed and closed before read_spectrum() opens it.
    std::ofstream(dir / "s.dat", std::ios::binary) << text;
  }
  const Spectrum back = read_spectrum(dir / "s.dat");
  // The folder is removed before the checks, because a failing ASSERT returns at once and would
  // leave it behind.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(back.title, p.spectrum.title);
  // The sizes have to agree before the loop, which indexes both spectra by the length of one. The
  // values are then compared for equality: the text must carry enough digits to restore every
  // 32-bit number exactly.
  ASSERT_EQ(back.x.size(), p.spectrum.x.size());
  for (std::size_t i = 0; i < back.x.size(); ++i) {
    ASSERT_EQ(back.x[i], p.spectrum.x[i]) << i;
    ASSERT_EQ(back.mu[i], p.spectrum.mu[i]) << i;
  }
}

// All parts in `message` must occur in the refusal, in any order, and none of those in `not_in`.
// The second list catches a message that is right in its wording but suggests a wrong column.
struct RefusalCase {
  const char* what;
  std::string text;
  PrepOptions options;
  std::vector<const char*> message;  // parts of the message
  std::vector<const char*> not_in = {};  // what it must not hold
};

std::string with_line(std::string text, int line, const std::string& replacement) {
  std::size_t s = 0;
  for (int i = 1; i < line; ++i) s = text.find('\n', s) + 1;
  const std::size_t e = text.find('\n', s);
  return text.replace(s, e - s, replacement);
}

std::vector<RefusalCase> refusal_cases() {
  const std::string header = "# energy i0 it if1 if2 mu\n";
  const std::string good = plain(header);
  std::vector<RefusalCase> c;
  c.push_back({"no data rows", "# energy i0 it\n# nothing measured\n", trans("i0", "it"), {"Error reading file s.txt", "no data rows"}});
  c.push_back({"an empty file", "", trans("i0", "it"), {"no data rows"}});
  c.push_back({"a row with fewer values", with_line(good, 50, "7100.5 1 2 3"), trans("i0", "it"),
               {"Error reading file s.txt", "line 50 has 4 values where the rows above it have 6"}});
  c.push_back({"a word in a row", with_line(good, 60, "7105.0 100000 abc 4 5 6"), trans("i0", "it"),
               {"line 60: 'abc' is not a number"}});
  c.push_back({"a word first in a row", with_line(good, 60, "x7105.0 100000 3 4 5 6"), trans("i0", "it"),
               {"line 60: 'x7105.0' is not a number"}});
  c.push_back({"NaN", with_line(good, 70, "7108.0 100000 NaN 4 5 6"), trans("i0", "it"), {"line 70: a NaN value"}});
  c.push_back({"infinity", with_line(good, 70, "7108.0 inf 3 4 5 6"), trans("i0", "it"), {"line 70: an infinite value"}});
  // 1e999 is beyond the range of a double, and it is reported like an infinity written in the
  // file.
  c.push_back({"overflow", with_line(good, 70, "7108.0 1e999 3 4 5 6"), trans("i0", "it"), {"line 70: an infinite value"}});
  c.push_back({"no such column number", good, trans("i0", "9"),
               {"--trans 9: there is no column 9", "1 energy, 2 i0, 3 it, 4 if1, 5 if2, 6 mu"}});
  c.push_back({"no such label", good, fluo("if1+if3", "i0"), {"--fluo if3: no column is labelled 'if3'", "2 i0"}});
  c.push_back({"no such energy column", good, with(trans("i0", "it"), [](PrepOptions& o) { o.energy = "E"; }),
               {"--energy E: no column is labelled 'E'"}});
  // Two columns share the label, and the reader must say so and not take the first. The way out
  // for the user is to give the column's number.
  c.push_back({"a label naming two columns", plain("# energy i0 i0 a b c\n"), trans("i0", "a"), {"names columns 2 and 3"}});
  // The example is a recipe tried on the data: here the mu column, whose
  // edge (1 less the pre-edge slope's share) is as clear as ln(i0/it).
  c.push_back({"a column file that does not say how mu is formed", plain("# energy i0 it if1 if2 absorbance\n"),
               PrepOptions{},
               {"does not say which columns make mu", "1 energy, 2 i0, 3 it",
                "chiextract-prep --mu absorbance s.txt (tried: mu = absorbance (edge step 0.97"}});
  // The label alone is not believed: the column only wavers by 0.0001 around 2, so the example has
  // to come from i0 and it, whose logarithm does show an edge.
  c.push_back({"a column labelled mu that shows no edge",
               synthetic::file("# energy i0 it mu\n", [](const synthetic::Row& r) {
                 return synthetic::format("%.4f %.3f %.3f %.6f", r.energy, r.i0, r.it, 2.0 + 1e-4 * std::sin(r.energy));
               }),
               PrepOptions{}, {"does not say which columns make mu", "e.g. chiextract-prep --trans i0 it s.txt"}});
  c.push_back({"columns without labels: the example names them by number",
               synthetic::file("", [](const synthetic::Row& r) {
                 return synthetic::format("%.4f %.3f %.3f", r.energy, r.i0, r.it);
               }),
               PrepOptions{}, {"e.g. chiextract-prep --trans 2 3 s.txt (tried: mu = ln(col2/col3)"}});
  c.push_back({"a label of two words, quoted in the example",
               synthetic::file("# energy,I zero,I one\n", [](const synthetic::Row& r) {
                 return synthetic::format("%.4f, %.3f, %.3f", r.energy, r.i0, r.it);
               }),
               PrepOptions{}, {"e.g. chiextract-prep --trans 'I zero' 'I one' s.txt"}});
  // The time rises by 1 for every 100 eV past the edge, so a ratio with it has a slope that could
  // be mistaken for signal. The excluded parts cover IntTime as mu, as first and as last column of
  // a pair.
  c.push_back({"a counting time that grows with k is no intensity",
               synthetic::file("# energy IntTime i0 it\n", [](const synthetic::Row& r) {
                 const double x = r.energy - synthetic::kEdge;
                 return synthetic::format("%.4f %.1f %.3f %.3f", r.energy, x > 0 ? 1.0 + x / 100 : 1.0, r.i0, r.it);
               }),
               PrepOptions{}, {"e.g. chiextract-prep --trans i0 it s.txt"}, {"IntTime s.txt", "--mu IntTime", "--trans IntTime"}});
  c.push_back({"a count time before the chambers",
               synthetic::file("# energy scaler_count_time i0 i1\n", [](const synthetic::Row& r) {
                 return synthetic::format("%.4f 1.0 %.3f %.3f", r.energy, r.i0, r.it);
               }),
               PrepOptions{}, {"e.g. chiextract-prep --trans i0 i1 s.txt (tried: mu = ln(i0/i1)"}});
  // ir is it squared over i0, so ln(i0/ir) is 2 mu: its step is twice that of ln(i0/it), and the
  // column also comes first. Choosing the largest step or the first column that works would
  // therefore suggest the reference foil.
  c.push_back({"the reference foil's chamber, which has an edge too",
               synthetic::file("# energy i0 ir it\n", [](const synthetic::Row& r) {
                 return synthetic::format("%.4f %.3f %.3f %.3f", r.energy, r.i0, r.it * r.it / r.i0, r.it);
               }),
               PrepOptions{}, {"e.g. chiextract-prep --trans i0 it s.txt"}});
  {
    // 55000 rows: the recipes judged on every third, the one chosen on all.
    std::string quick = "# energy it i0\n";
    // The scan runs from 200 eV below the edge to about 900 eV above it in steps of 0.02 eV. it is
    // made from i0 and mu, so ln(i0/it) gives mu back and the small ripple in i0 cancels. The file
    // has it before i0, so the example must also put the pair in the right order.
    for (int i = 0; i < 55000; ++i) {
      const double x = -200 + 0.02 * i;
      const double i0 = 1e5 * (1.0 + 0.001 * std::sin(x));
      quick += format("%.3f %.3f %.3f\n", synthetic::kEdge + x, i0 * std::exp(-synthetic::mu_of(x)), i0);
    }
    c.push_back({"a quick scan of 55000 rows", quick, PrepOptions{},
                 {"e.g. chiextract-prep --trans i0 it s.txt (tried: mu = ln(i0/it) (edge step 0.9"}});
  }
  // One column wavers by 0.0001 and the other is constant, so no recipe gives an edge. The refusal
  // then lists the columns and says what was tried, but prints no command.
  c.push_back({"columns without an edge: no guess",
               synthetic::file("# energy a b\n", [](const synthetic::Row& r) {
                 return synthetic::format("%.4f %.6f %.6f", r.energy, 2.0 + 1e-4 * std::sin(r.energy), 3.0);
               }),
               PrepOptions{}, {"1 energy, 2 a, 3 b. Say how mu is formed: --mu COL",
                               "no column as mu and no pair as a transmission, tried, gives a clear edge step"}});
  c.push_back({"a column file of energy and one column",
               synthetic::file("# energy signal\n", [](const synthetic::Row& r) {
                 return synthetic::format("%.4f %.7f", r.energy, r.mu);
               }),
               PrepOptions{},
               {"does not say which columns make mu", "1 energy, 2 signal", "chiextract-prep --mu signal s.txt"}});
  // Two rows are enough, because the refusal over the column names comes before anything that
  // needs a whole scan.
  c.push_back({"an XDI file with no known columns",
               "# XDI/1.0\n# Column.1: energy eV\n# Column.2: counts\n#---\n7000 1\n7001 2\n", PrepOptions{},
               {"names no column mutrans", "1 energy, 2 counts"}});
  c.push_back({"a zero count under the logarithm", with_line(good, 40, "7092.0000 100000 0 4 5 6"), trans("i0", "it"),
               {"column 3 (it) is 0 at 7092.0000 eV (line 40)", "ln(i0/it) needs it above zero"}});
  c.push_back({"a negative I0 under the division", with_line(good, 40, "7092.0000 -5 3 4 5 6"), fluo("if1+if2", "i0"),
               {"column 2 (i0) is -5 at 7092.0000 eV (line 40)", "(if1+if2)/i0 needs it above zero"}});
  c.push_back({"an analysis range of fewer than 3 grid steps", good,
               with(trans("i0", "it"), [](PrepOptions& o) { o.range = std::array<float, 2>{30, 33}; }),
               {"shorter than 3 steps of the programs' k grid"}});
  // 3 to 14 is a usual range in k, in 1/Angstrom, whereas the option takes energies in eV above
  // the edge.
  c.push_back({"a range on the k scale", good,
               with(trans("i0", "it"), [](PrepOptions& o) { o.range = std::array<float, 2>{3, 14}; }),
               {"ends at or below 25"}});
  c.push_back({"a window out of order", good,
               with(trans("i0", "it"), [](PrepOptions& o) { o.window = std::array<float, 2>{500, 100}; }),
               {"out of order"}});
  c.push_back({"a window starting below the edge", good,
               with(trans("i0", "it"), [](PrepOptions& o) { o.window = std::array<float, 2>{-10, 500}; }),
               {"XX1=-10", "must lie at or above the edge (0 eV)"}});
  c.push_back({"a negative power with the window from the edge", good, with(trans("i0", "it"), [](PrepOptions& o) {
                 o.window = std::array<float, 2>{0, 500};
                 o.kpower = -1;
               }),
               {"KPOWER=-1 is negative and the window starts at k = 0"}});
  c.push_back({"FLAT above 1", good, with(trans("i0", "it"), [](PrepOptions& o) { o.flat = 1.5f; }), {"FLAT=1.5 lies outside 0 to 1"}});
  c.push_back({"S not a number", good, with(trans("i0", "it"), [](PrepOptions& o) { o.s = std::nan(""); }), {"S=NaN is not a finite 32-bit number"}});
  c.push_back({"X2 beyond a 32-bit real", good, with(trans("i0", "it"), [](PrepOptions& o) { o.range = std::array<float, 2>{30.0f, std::numeric_limits<float>::infinity()}; }), {"X2=Infinity is not a finite"}});
  // mu falls by 0.001 for each eV over the whole scan, so its slope is nowhere positive and the
  // search for E0 has nothing to pick.
  c.push_back({"no rise", synthetic::file("# energy mu\n", [](const Row& r) {
                 return format("%.4f %.6f", r.energy, 5 - 0.001 * (r.energy - 7000));
               }), mu_column("mu"), {"no rise in the data, so no edge to find"}});
  // Here there is a rise, from 0 to 1 within 3 eV, so an E0 is found. mu then falls by 1 every 20
  // eV and stays at -1 from 43 eV past the edge, so the curve fitted after the edge lies below the
  // one before it.
  c.push_back({"an edge step below zero", synthetic::file("# energy mu\n", [](const Row& r) {
                 const double x = r.energy - synthetic::kEdge;
                 return format("%.4f %.6f", r.energy, x < 0 ? 0.0 : x < 3 ? x / 3 : std::max(-1.0, 1 - (x - 3) / 20));
               }), mu_column("mu"), {"the edge step at E0", "zero or below"}});
  c.push_back({"units it does not know", "# XDI/1.0\n# Column.1: energy steps\n# Column.2: mutrans\n#---\n7000 1\n7001 2\n",
               PrepOptions{}, {"column 1 (energy) is in 'steps'", "does not know", "--units"}});
  c.push_back({"--units it does not know", good, with(trans("i0", "it"), [](PrepOptions& o) { o.units = "furlongs"; }),
               {"--units furlongs"}});
  // The file states no d spacing, so no conversion can be tried and the message must hold no
  // example at all.
  c.push_back({"an angle with no units stated", synthetic::file("# theta i0 it\n", angle_line), trans("i0", "it"),
               {"column 1 (theta) holds 14.", "its label reads as a monochromator angle", "give --units deg and --dspacing D",
                "or --units eV or keV if it holds energies"},
               {"e.g."}});
  c.push_back({"an angle with no units stated and the header's d spacing",
               synthetic::file("# Si(111) D= 3.13555 A\n# theta i0 it\n", angle_line), PrepOptions{},
               {"its label reads as a monochromator angle", "(the d spacing 3.13555 A the header states converts it)",
                "e.g. chiextract-prep --units deg --trans i0 it s.txt (tried: mu = ln(i0/it)", "at E0 = 7112."}});
  // The angles, about 14 to 17, are below 100 and would pass as keV. Only trying both readings on
  // the data tells them apart: as an angle the scan has an edge, as keV it has none.
  c.push_back({"an angle labelled energy, read as keV: its values say it is an angle",
               synthetic::file("# Mono.d_spacing: 3.13555\n# energy i0 it\n", angle_line), PrepOptions{},
               {"column 1 (energy) holds 14.", "read as keV (the file states no units), mu shows no edge rising inside the "
                "scan, read as a monochromator angle in degrees it does", "e.g. chiextract-prep --units deg --trans i0 it s.txt"}});
  c.push_back({"an angle with no d spacing", synthetic::file("# theta i0 it\n", angle_line),
               with(trans("i0", "it"), [](PrepOptions& o) { o.units = "deg"; }), {"needs the d spacing", "--dspacing"}});
  // The sine of 95 degrees equals that of 85, so the conversion would give a believable energy.
  // The range of the angle must therefore be checked before the sine is taken.
  c.push_back({"an angle of 90 degrees or more", with_line(synthetic::file("# theta i0 it\n", angle_line), 10, "95 1 1"),
               with(trans("i0", "it"), [](PrepOptions& o) { o.units = "deg"; o.dspacing = kSi111; }),
               {"holds the angle 95 at line 10"}});
  c.push_back({"--e0 outside the scan", good, with(trans("i0", "it"), [](PrepOptions& o) { o.e0 = 9000; }),
               {"--e0 9000 lies outside the scan"}});
  // The name has 13 characters, one more than is allowed, so it tests the limit itself.
  c.push_back({"--name too long", good, with(trans("i0", "it"), [](PrepOptions& o) { o.name = "thirteen_char"; }),
               {"longer than 12 characters"}});
  c.push_back({"--name with a folder", good, with(trans("i0", "it"), [](PrepOptions& o) { o.name = "a/b"; }),
               {"is not a file name"}});
  c.push_back({"one column", "# energy\n1\n2\n3\n", PrepOptions{}, {"hold one value each"}});
  return c;
}

TEST(Prepare, EveryRefusalNamesTheProblem) {
  for (const RefusalCase& c : refusal_cases()) {
    SCOPED_TRACE(c.what);
    try {
      prepare_text(c.text, "s.txt", c.options);
      // This records the failure and goes on, unlike FAIL, so one run shows every row that is
      // wrongly accepted.
      ADD_FAILURE() << "not refused";
    } catch (const Refusal& e) {
      const std::string m = e.what();
      // Every refusal starts with "Error" and stays on a single line, whatever the file or the
      // options contain.
      EXPECT_EQ(m.rfind("Error", 0), 0u) << m;
      for (const char* part : c.message) EXPECT_THAT(m, testing::HasSubstr(part));
      for (const char* part : c.not_in) EXPECT_THAT(m, testing::Not(testing::HasSubstr(part)));
      EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
  }
}

// The preparation refuses the values the run would refuse, and only those:
// rows on either side of each of the run's limits (range, window, FLAT,
// KPOWER), each run on the prepared spectrum.
TEST(Prepare, RefusesTheParametersTheRunRefuses) {
  struct Values {
    const char* what;
    std::array<float, 2> range, window;
    float flat;
    int kpower;
  };
  // The rows lie in pairs around a limit where they can: 33 against 34 for the shortest range, 1
  // against 1.0001 for FLAT, 0 against 0.01 for a negative power. Negative zero has its own row
  // because it compares equal to 0 although its sign differs.
  const Values rows[] = {
      {"as the example", {30, 700}, {40, 650}, 0.5f, 2},
      {"two grid points", {30, 33}, {30, 33}, 0.5f, 2},
      {"three grid points", {30, 34}, {30, 34}, 0.5f, 2},
      {"X1 below the edge", {-5, 700}, {40, 650}, 0.5f, 2},
      {"XX2 below the edge", {30, 700}, {0, -1}, 0.5f, 2},
      {"window out of order", {30, 700}, {650, 40}, 0.5f, 2},
      {"window of one point", {30, 700}, {300, 300}, 0.5f, 2},
      {"FLAT 1", {30, 700}, {40, 650}, 1.0f, 2},
      {"FLAT past 1", {30, 700}, {40, 650}, 1.0001f, 2},
      {"negative power from the edge", {30, 700}, {0, 650}, 0.5f, -1},
      {"negative power from -0", {30, 700}, {-0.0f, 650}, 0.5f, -1},
      {"negative power above the edge", {30, 700}, {0.01f, 650}, 0.5f, -1},
  };
  const std::string text = plain("# energy i0 it if1 if2 mu\n");
  // The spectrum and the parameters come from a preparation that succeeds, so in each row below
  // the run can only object to the values put in.
  const Prepared base = prepare_text(text, "s.txt", trans("i0", "it"));
  for (const Values& v : rows) {
    SCOPED_TRACE(v.what);
    PrepOptions o = trans("i0", "it");
    o.range = v.range;
    o.window = v.window;
    o.flat = v.flat;
    o.kpower = v.kpower;
    bool prep_refused = false;
    try {
      prepare_text(text, "s.txt", o);
    } catch (const Refusal&) {
      prep_refused = true;
    }
    Parameters par = base.parameters;
    par.X1 = v.range[0];
    par.X2 = v.range[1];
    par.XX1 = v.window[0];
    par.XX2 = v.window[1];
    par.FLAT = v.flat;
    par.KPOWER = v.kpower;
    bool run_refused = false;
    try {
      // The same values now go straight to the reduction, past the checks of the preparation.
      reduce(par, base.spectrum, Variant::difference);
    } catch (const Refusal&) {
      run_refused = true;
    }
    // Only the two verdicts are compared, not the messages, and the table does not say which
    // verdict is right. A limit changed in one place alone fails here; one changed in both does
    // not.
    EXPECT_EQ(prep_refused, run_refused);
  }
}

TEST(Prepare, AFileAbove64MiBIsRefusedUnread) {
  const auto path = std::filesystem::temp_directory_path() / ("chiextract-prep-big-" + std::to_string(::getpid()));
  { std::ofstream(path, std::ios::binary) << "# energy mu\n"; }
  // The size is 64 x 1048576 + 1 = 67108865 bytes, the smallest that is over the limit. The stream
  // above is closed by then, so nothing is written after the resize.
  std::filesystem::resize_file(path, (std::uintmax_t{64} << 20) + 1);  // sparse: no disk used
  try {
    prepare(path, {});
    ADD_FAILURE() << "not refused";
  } catch (const Refusal& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("larger than 64 MiB"));
  }
  // The checks above do not return when they fail, so the file is removed in either case.
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace chiextract::beamline
