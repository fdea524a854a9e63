// PARFILE, the spectrum file and the file loader.
#include "io/input_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "io/run_error.hpp"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::ThrowsMessage;

std::string padded(std::string_view text, std::size_t n) {
  std::string s(text.substr(0, n));
  s.resize(n, ' ');
  return s;
}

template <std::size_t N>
std::string as_string(const std::array<char, N>& text) {
  return std::string(text.data(), N);
}

void expect_parameters(const Parameters& p, const Parameters& q) {
  EXPECT_EQ(as_string(p.FNAME), as_string(q.FNAME));
  EXPECT_EQ(p.X1, q.X1);
  EXPECT_EQ(p.X2, q.X2);
  EXPECT_EQ(p.XX[0], q.XX[0]);
  EXPECT_EQ(p.XX[1], q.XX[1]);
  EXPECT_EQ(p.FLAT, q.FLAT);
  EXPECT_EQ(p.KPOWER, q.KPOWER);
  EXPECT_EQ(p.S, q.S);
}

Parameters feo_parameters() {
  Parameters p;
  const std::string name = padded("feo.dat", kNameLength);
  std::copy(name.begin(), name.end(), p.FNAME.begin());
  p.X1 = 30.0f;
  p.X2 = 850.0f;
  p.XX = {50.0f, 800.0f};
  p.FLAT = 0.5f;
  p.KPOWER = 2;
  p.S = 0.3;
  return p;
}

TEST(ReadParameters, SameValuesWhateverTheLayout) {
  const char* layouts[] = {
      "'feo.dat' 30 850 50 800 0.5 2 0.3\n",
      "'feo.dat'\n30\n850\n50\n800\n0.5\n2\n0.3\n",
      "'feo.dat',30,850,50,800,0.5,2,0.3",
      "'feo.dat', 30.0,\n850E0 5D1\t800.\r\n.5 +2 3d-1 99 'ignored'\nnot read\n",
  };
  for (const char* text : layouts) {
    SCOPED_TRACE(text);
    Parameters p;
    read_parameters(text, p);
    expect_parameters(p, feo_parameters());
  }
}

TEST(ReadParameters, NameIsCutOrPaddedToSixteen) {
  struct NameCase {
    const char* text;
    const char* fname;
  };
  const NameCase cases[] = {
      {"'abcdefghijklmnopqrst' 1 2 3 4 .5 2 0", "abcdefghijklmnop"},  // 20 chars keep 16
      {"'x.dat' 1 2 3 4 .5 2 0", "x.dat"},
      {"'my file''s.dat' 1 2 3 4 .5 2 0", "my file's.dat"},
      {"'' 1 2 3 4 .5 2 0", ""},
      {", 1 2 3 4 .5 2 0", ""},  // null: stays blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parameters p;
    read_parameters(c.text, p);
    EXPECT_EQ(as_string(p.FNAME), padded(c.fname, kNameLength));
    EXPECT_EQ(p.S, 0.0);
  }
}

TEST(ReadParameters, NullsAndSlashKeepWhatWasThere) {
  struct KeepCase {
    const char* text;
    const char* fname;
    float X1, X2;
    int KPOWER;
    double S;
  };
  const KeepCase cases[] = {
      {"'a',,850,50,800,0.5,2,0.3", "a", 7.0f, 850.0f, 2, 0.3},
      {",1 2 3 4 .5 2*", "old.dat", 1.0f, 2.0f, 9, -4.5},
      {"'a' 1/ 2 3 4 .5 2 0.3", "a", 1.0f, 8.0f, 9, -4.5},
      {"/", "old.dat", 7.0f, 8.0f, 9, -4.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parameters p;
    const std::string old_name = padded("old.dat", kNameLength);
    std::copy(old_name.begin(), old_name.end(), p.FNAME.begin());
    p.X1 = 7.0f;
    p.X2 = 8.0f;
    p.KPOWER = 9;
    p.S = -4.5;
    read_parameters(c.text, p);
    EXPECT_EQ(as_string(p.FNAME), padded(c.fname, kNameLength));
    EXPECT_EQ(p.X1, c.X1);
    EXPECT_EQ(p.X2, c.X2);
    EXPECT_EQ(p.KPOWER, c.KPOWER);
    EXPECT_EQ(p.S, c.S);
  }
}

TEST(ReadParameters, RefusalsNamePARFILE) {
  const char* cases[] = {
      "",
      "'feo.dat' 30 850 50 800 0.5 2\n",           // seven values: ends early
      "'feo.dat'\n30\n850\n50\n800\n0.5\n2\n\n\n",  // ends early over lines
      "feo.dat 30 850 50 800 0.5 2 0.3\n",         // unquoted name
      "'feo.dat 30 850 50 800 0.5 2 0.3\n",        // unterminated name
      "'feo.dat' 30 850 50 800 0.5 2.0 0.3\n",     // KPOWER with a point
      "'feo.dat' 30 850 50 800 0.5 2E0 0.3\n",     // KPOWER with an exponent
      "'feo.dat' 30 1E39 50 800 0.5 2 0.3\n",      // X2 overflows a float
      "'feo.dat' 30 850 50 800 0.5 2 1E39\n",      // S whose float overflows
      "'feo.dat' 30 850 50 800 half 2 0.3\n",      // a word for FLAT
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Parameters p;
    EXPECT_THAT([&] { read_parameters(text, p); },
                ThrowsMessage<RunError>(AllOf(HasSubstr("reading"), HasSubstr("PARFILE"))));
  }
}

struct SpectrumCase {
  const char* what;
  const char* text;
  const char* title;
  std::vector<std::pair<float, float>> points;
};

TEST(ReadSpectrum, TitleThenCompletePoints) {
  const SpectrumCase cases[] = {
      {"title then points", "'FeO test'\n1 2\n3.5 -4\n", "FeO test", {{1, 2}, {3.5f, -4}}},
      {"text after the title's apostrophe ignored", "'T' 5 6 junk\n1 2\n", "T", {{1, 2}}},
      {"title with blanks and an apostrophe", "'  it''s  '\n", "  it's", {}},
      {"third number on a record ignored", "'T'\n1 2 3\n4 5\n", "T", {{1, 2}, {4, 5}}},
      {"one number, then one on the next record", "'T'\n1\n2\n3 4\n", "T", {{1, 2}, {3, 4}}},
      {"last record with one number adds no point", "'T'\n1 2\n3\n", "T", {{1, 2}}},
      {"title only", "'T'\n", "T", {}},
      {"title only without a line end", "'T'", "T", {}},
      {"empty records between points", "'T'\n\n1 2\n\n\n3 4\n\n", "T", {{1, 2}, {3, 4}}},
      {"CR LF line ends", "'T'\r\n1 2\r\n3 4\r\n", "T", {{1, 2}, {3, 4}}},
      {"comma-separated point", "'T'\n1,2\n", "T", {{1, 2}}},
      {"title on a later record", "\n\n'T'\n1 2\n", "T", {{1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sp = std::make_unique<Spectrum>();
    read_spectrum(c.text, "k.dat", *sp);
    EXPECT_EQ(as_string(sp->TITLE), padded(c.title, kTitleLength));
    ASSERT_EQ(sp->NPTS, static_cast<int>(c.points.size()));
    for (int i = 0; i < sp->NPTS; ++i) {
      EXPECT_EQ(sp->XD[i], c.points[i].first) << "point " << i + 1;
      EXPECT_EQ(sp->MU[i], c.points[i].second) << "point " << i + 1;
    }
  }
}

TEST(ReadSpectrum, LongTitleKeepsItsFirst128Characters) {
  const std::string title = std::string(100, 'a') + std::string(40, 'b');
  auto sp = std::make_unique<Spectrum>();
  read_spectrum("'" + title + "'\n1 2\n", "k.dat", *sp);
  EXPECT_EQ(as_string(sp->TITLE), title.substr(0, kTitleLength));
  EXPECT_EQ(sp->NPTS, 1);
}

TEST(ReadSpectrum, RefusalsNameTheFile) {
  const char* cases[] = {
      "",               // empty: no title
      "\n\n",           // only empty records
      "FeO test\n1 2\n",  // unquoted title
      "'FeO test\n1 2\n",  // unterminated title
      "'T'\n1 x\n",     // a word for a number
      "'T'\n1 2\n3 1E39\n",  // a number that overflows a float
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto sp = std::make_unique<Spectrum>();
    EXPECT_THAT([&] { read_spectrum(text, "feo.dat", *sp); },
                ThrowsMessage<RunError>(AllOf(HasSubstr("reading"), HasSubstr("feo.dat"))));
  }
}

std::string spectrum_text(int points, const char* tail = "") {
  std::string text = "'many'\n";
  for (int i = 1; i <= points; ++i) text += std::to_string(i) + " " + std::to_string(2 * i) + "\n";
  return text + tail;
}

TEST(ReadSpectrum, HoldsAtMost1000Points) {
  {
    SCOPED_TRACE("1000 points");
    auto sp = std::make_unique<Spectrum>();
    read_spectrum(spectrum_text(1000), "big.dat", *sp);
    EXPECT_EQ(sp->NPTS, 1000);
    EXPECT_EQ(sp->XD[999], 1000.0f);
    EXPECT_EQ(sp->MU[999], 2000.0f);
  }
  {
    SCOPED_TRACE("1000 points and an incomplete record");
    auto sp = std::make_unique<Spectrum>();
    read_spectrum(spectrum_text(1000, "1001\n"), "big.dat", *sp);
    EXPECT_EQ(sp->NPTS, 1000);
  }
  {
    SCOPED_TRACE("1001 complete points");
    auto sp = std::make_unique<Spectrum>();
    EXPECT_THAT([&] { read_spectrum(spectrum_text(1001), "big.dat", *sp); },
                ThrowsMessage<RunError>(AllOf(HasSubstr("big.dat"), HasSubstr("1000"))));
  }
}

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "io_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path dir_;
};

using ReadTextFile = TempDir;

TEST_F(ReadTextFile, ReturnsTheBytesAsTheyStand) {
  const std::string content("'T'\r\n1 2\n\t3 4", 13);
  const std::string path = (dir_ / "k.dat").string();
  std::ofstream(path, std::ios::binary) << content;
  EXPECT_EQ(read_text_file(path, "k.dat"), content);

  const std::string empty = (dir_ / "empty").string();
  std::ofstream(empty, std::ios::binary).close();
  EXPECT_EQ(read_text_file(empty, "empty"), "");
}

TEST_F(ReadTextFile, RefusesMissingFilesAndDirectories) {
  const std::string missing = (dir_ / "missing.dat").string();
  EXPECT_THAT([&] { read_text_file(missing, "SHOWN.DAT"); },
              ThrowsMessage<RunError>(AllOf(HasSubstr("opening"), HasSubstr("SHOWN.DAT"))));
  std::filesystem::create_directory(dir_ / "sub");
  EXPECT_THAT([&] { read_text_file((dir_ / "sub").string(), "sub"); },
              ThrowsMessage<RunError>(HasSubstr("sub")));
}

TEST_F(ReadTextFile, RefusesWhatNoSpectrumCouldFill) {
  // /dev/zero never ends: it must be refused before it fills the memory.
  EXPECT_THAT([] { read_text_file("/dev/zero", "zero.dat"); },
              ThrowsMessage<RunError>(AllOf(HasSubstr("reading"), HasSubstr("zero.dat"),
                                            HasSubstr("64 MiB"))));
}

TEST(TrimmedName, DropsOnlyTrailingBlanks) {
  struct TrimCase {
    const char* name;
    const char* trimmed;
  };
  const TrimCase cases[] = {
      {"feo.dat         ", "feo.dat"},
      {"  a b  ", "  a b"},
      {"                ", ""},
      {"abcdefghijklmnop", "abcdefghijklmnop"},
      {"a\t ", "a\t"},  // a tab is not a blank here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view name = c.name;
    EXPECT_EQ(trimmed_name(std::span<const char>(name.data(), name.size())), c.trimmed);
  }
}

}  // namespace
