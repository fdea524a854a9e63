// The formatted lines: parameter echo, search and measures lines, and the
// two table headers, checked against lines of the golden runs.
#include "io/lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "io/input_files.hpp"

namespace chiextract::detail {

namespace {

// Copies at most as many characters as FNAME holds. A shorter name relies on a new record having a
// blank FNAME, since nothing is filled in behind it.
ParameterRecord parameters(std::string_view name, float x1, float x2, float xx1, float xx2, float flat,
                      int kpower, double s) {
  ParameterRecord p;
  std::copy_n(name.begin(), std::min(name.size(), p.FNAME.size()), p.FNAME.begin());
  p.X1 = x1;
  p.X2 = x2;
  p.XX = {xx1, xx2};
  p.FLAT = flat;
  p.KPOWER = kpower;
  p.S = s;
  return p;
}

// Starts from blanks and overwrites the front, so a short title is padded and one beyond 128
// characters is cut.
std::array<char, kTitleLength> title(std::string_view text) {
  auto t = blank_text<kTitleLength>();
  std::copy_n(text.begin(), std::min(text.size(), t.size()), t.begin());
  return t;
}

// Fills with blanks up to n. The resize would also cut a longer text, but the titles used here are
// shorter than 128.
std::string pad(std::string_view text, std::size_t n) {
  std::string s(text);
  s.resize(n, ' ');
  return s;
}

struct EchoCase {
  ParameterRecord par;
  const char* line;
};

TEST(EchoLine, AllEightParametersIn112Characters) {
  // Fields have a fixed width, and a value that does not fit becomes asterisks instead of widening
  // the line. X1 has four places with one decimal: 30.0 fits, 100.0 needs five. The last field has
  // five places with four decimals, so 0.3 fits only because the zero before the point is dropped,
  // and 1.5000 needs six.
  const EchoCase cases[] = {
      // The golden runs.
      {parameters("feo.dat", 30, 850, 50, 800, 0.5f, 2, 0.3),
       "FNAME=feo.dat      X1=30.0  X2= 850.0  XX1=  50.0  XX2= 800.0  FLAT= .50  POWER OF K=  2"
       "  INIT. PARAMETER =.3000"},
      {parameters("kscale.dat", 2.5f, 14, 3, 13.5f, 0.5f, 3, 0),
       "FNAME=kscale.dat   X1= 2.5  X2=  14.0  XX1=   3.0  XX2=  13.5  FLAT= .50  POWER OF K=  3"
       "  INIT. PARAMETER =.0000"},
      {parameters("cu10k.dat", 30, 1200, 50, 1150, 0.6f, 2, 0),
       "FNAME=cu10k.dat    X1=30.0  X2=1200.0  XX1=  50.0  XX2=1150.0  FLAT= .60  POWER OF K=  2"
       "  INIT. PARAMETER =.0000"},
      // A 14-character name shows 11; X1 = 100 and S = 1.5 do not fit.
      {parameters("abcdefghijklmn", 100, 850, 50, 800, 0.5f, -2, 1.5),
       "FNAME=abcdefghijk  X1=****  X2= 850.0  XX1=  50.0  XX2= 800.0  FLAT= .50  POWER OF K= -2"
       "  INIT. PARAMETER =*****"},
      // A blank name, S = 5E-4, KPOWER beyond three digits, FLAT = 1.
      {parameters("", 30, 850, 50, 800, 1, 1000, 5E-4),
       "FNAME=             X1=30.0  X2= 850.0  XX1=  50.0  XX2= 800.0  FLAT=1.00  POWER OF K=***"
       "  INIT. PARAMETER =.0005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The last parameter is passed as a float beside the record, which holds it as a double.
    const std::string line = echo_line(c.par, static_cast<float>(c.par.S));
    EXPECT_EQ(line.size(), 112u);
    EXPECT_EQ(line, c.line);
  }
}

struct SearchCase {
  int l, j;
  double s;
  float b, dlim;
  const char* line;
};

TEST(SearchLine, GoldenLinesIn48Characters) {
  // S has seven places with six decimals, enough for .300001 but not for 1.000000. B and DLIM have
  // seven with five decimals: 4.10741 fits, while 12.50000 needs eight and 123.00000 nine. L has
  // two places and J one.
  const SearchCase cases[] = {
      {1, 1, 0.000001, 123.0f, 1.88031f, " L= 1  J=1  S=.000001  B=*******  0.02*D=1.88031"},
      {4, 1, 0.300001, 4.10741f, 1.88031f, " L= 4  J=1  S=.300001  B=4.10741  0.02*D=1.88031"},
      {5, 1, 0.400001, 0.13486f, 1.88031f, " L= 5  J=1  S=.400001  B= .13486  0.02*D=1.88031"},
      {10, 2, 0.340001, 1.21921f, 1.88031f, " L=10  J=2  S=.340001  B=1.21921  0.02*D=1.88031"},
      {34, 6, 0.365461, 0.38943f, 1.88031f, " L=34  J=6  S=.365461  B= .38943  0.02*D=1.88031"},
      // S of 1 or more and a large DLIM fill their fields with asterisks.
      {55, 6, 1.0, 1.18674f, 12.5f, " L=55  J=6  S=*******  B=1.18674  0.02*D=*******"},
      // L = 100 and a J beyond one digit.
      {100, 10, 0.5, 0.0f, 0.0f, " L=**  J=*  S=.500000  B= .00000  0.02*D= .00000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = search_line(c.l, c.j, static_cast<float>(c.s), c.b, c.dlim);
    EXPECT_EQ(line.size(), 48u);
    EXPECT_EQ(line, c.line);
  }
}

struct MeasuresCase {
  float hr, hm, hn, hmlim, hrdif;
  const char* line;
};

TEST(MeasuresLine, GoldenLinesIn67Characters) {
  // The limit and the difference are printed as passed, not worked out from the other values. In
  // the second case 36.933 - 0.401 would give 36.532, yet the line must show the 36.531 handed in.
  // A minus sign takes a place of its own, and the zero before the point is dropped after it too:
  // -.648.
  const MeasuresCase cases[] = {
      {0.355f, 3.72f, 0.055f, 0.186f, 0.3f,
       " HR=   .355  HM=  3.720  HN=   .055  0.05*HM=   .186  HR-HN=   .300"},
      {36.933f, 81.354f, 0.401f, 4.068f, 36.531f,
       " HR= 36.933  HM= 81.354  HN=   .401  0.05*HM=  4.068  HR-HN= 36.531"},
      {0.181f, 54.074f, 1.926f, 2.704f, -1.746f,
       " HR=   .181  HM= 54.074  HN=  1.926  0.05*HM=  2.704  HR-HN= -1.746"},
      {0.064f, 19.218f, 0.712f, 0.961f, -0.648f,
       " HR=   .064  HM= 19.218  HN=   .712  0.05*HM=   .961  HR-HN=  -.648"},
      // 1000 needs eight characters with three decimals.
      {0.5f, 1000.0f, 0.0f, 50.0f, 0.5f,
       " HR=   .500  HM=*******  HN=   .000  0.05*HM= 50.000  HR-HN=   .500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = measures_line(c.hr, c.hm, c.hn, c.hmlim, c.hrdif);
    EXPECT_EQ(line.size(), 67u);
    EXPECT_EQ(line, c.line);
  }
}

TEST(WindowHeader, TitleThenCornersAndPower) {
  struct WindowCase {
    const char* title;
    std::array<float, 4> win;
    int kpower;
    const char* tail;  // what follows the title padded to 128
  };
  // Each corner has six places with three decimals, so 13.000 fills its field and 100.000
  // overflows it. The power has a single place, which is why both 10 and -1 become an asterisk.
  const WindowCase cases[] = {
      {"twenty characters...", {3, 4, 12, 13}, 3, " HANN. WIN.: 3.000- 4.000,12.000-13.000/A  PWR = 3"},
      {"Synthetic two-shell signal on the k scale", {3, 5.625f, 10.875f, 13.5f}, 3,
       " HANN. WIN.: 3.000- 5.625,10.875-13.500/A  PWR = 3"},  // golden kscale_search
      {"t", {3, 4, 12, 13}, 10, " HANN. WIN.: 3.000- 4.000,12.000-13.000/A  PWR = *"},
      {"t", {3, 4, 12, 13}, -1, " HANN. WIN.: 3.000- 4.000,12.000-13.000/A  PWR = *"},
      {"t", {0, 0.5f, 100, 120}, 0, " HANN. WIN.:  .000-  .500,******-******/A  PWR = 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::string header = window_header(title(c.title), c.win, c.kpower);
    // The title takes 128 characters and the tail 50: 12 for the label, 27 for the four corners
    // and their separators, 11 for the unit and the power.
    EXPECT_EQ(header.size(), 178u);
    EXPECT_EQ(header, pad(c.title, kTitleLength) + c.tail);
  }
  // A title of 20 characters, then 108 blanks; the label starts at column 129.
  const std::string header = window_header(title("twenty characters..."), {3, 4, 12, 13}, 3);
  EXPECT_EQ(header.substr(20, 108), std::string(108, ' '));
  EXPECT_EQ(header.find(" HANN. WIN.:"), 128u);
}

TEST(WindowHeader, GoldenFeoHeaderFromTheConvertedCorners) {
  // The corners as the set-up forms them from XX1 = 50, XX2 = 800 eV and
  // FLAT = 0.5, all in float.
  const float win1 = 0.51239f * std::sqrt(50.0f);
  const float win4 = 0.51239f * std::sqrt(800.0f);
  const float width = win4 - win1;
  // FLAT is the part of the window that is flat, and the rest is shared by the two tapers: the
  // width is about 10.869, so each taper is about 2.717. The second corner comes to about
  // 6.340503, barely above the halfway point 6.3405, and prints as 6.341. A small change in the
  // arithmetic could turn it into 6.340.
  const float taper = (width - width * 0.5f) / 2.0f;
  const std::array<float, 4> win = {win1, win1 + taper, win4 - taper, win4};
  EXPECT_EQ(window_header(title("FeO powder RT transmission"), win, 2),
            pad("FeO powder RT transmission", kTitleLength) +
                " HANN. WIN.: 3.623- 6.341,11.775-14.493/A  PWR = 2");
}

TEST(RangeHeader, GoldenFeoHeaderIn172Characters) {
  // KMIN, KMAX from X1 = 30, X2 = 850 eV; S = 0.3 as its float copy.
  const float kmin = 0.51239f * std::sqrt(30.0f);
  const float kmax = 0.51239f * std::sqrt(850.0f);
  const std::string header =
      range_header(title("FeO powder RT transmission"), kmin, kmax, static_cast<float>(0.3));
  // 128 characters of title and 44 of range and S.
  EXPECT_EQ(header.size(), 172u);
  EXPECT_EQ(header, pad("FeO powder RT transmission", kTitleLength) +
                        " SMOOTHED RANGE: 2.806-14.939 1/A  S= .30000");
  EXPECT_EQ(header.find(" SMOOTHED RANGE:"), 128u);
}

TEST(RangeHeader, FieldsThatDoNotFit) {
  // Both upper values are just too large: 100.000 needs seven characters where six are free, and
  // 10.00000 needs eight where seven are. The zero still fits and prints as .000 behind two
  // blanks.
  const std::string header = range_header(title("t"), 0.0f, 100.0f, 10.0f);
  EXPECT_EQ(header.substr(128), " SMOOTHED RANGE:  .000-****** 1/A  S=*******");
}

}  // namespace

}  // namespace chiextract::detail
