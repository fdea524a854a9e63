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
#include <vector>

#include "../feo_fixed.hpp"
#include "io/records.hpp"
#include "io/run_error.hpp"

namespace chiextract::detail {

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::ThrowsMessage;

// Gives the expected content of a fixed-width field: cut to n characters, or filled with blanks up
// to n. padded("x.dat", 16) is the name and eleven blanks.
std::string padded(std::string_view text, std::size_t n) {
  std::string s(text.substr(0, n));
  s.resize(n, ' ');
  return s;
}

// The length comes from N because the array is filled with blanks and has no terminator to stop
// at. The blanks stay in the result, so a comparison checks the padding too.
template <std::size_t N>
std::string as_string(const std::array<char, N>& text) {
  return std::string(text.data(), N);
}

// Compares all eight values without a tolerance: however a number is written, it has to give
// exactly the same stored value.
void expect_parameters(const ParameterRecord& p, const ParameterRecord& q) {
  EXPECT_EQ(as_string(p.FNAME), as_string(q.FNAME));
  EXPECT_EQ(p.X1, q.X1);
  EXPECT_EQ(p.X2, q.X2);
  EXPECT_EQ(p.XX[0], q.XX[0]);
  EXPECT_EQ(p.XX[1], q.XX[1]);
  EXPECT_EQ(p.FLAT, q.FLAT);
  EXPECT_EQ(p.KPOWER, q.KPOWER);
  EXPECT_EQ(p.S, q.S);
}

// The values each layout below must give, taken from the fixed parameters and not from a text
// parsed in this test.
ParameterRecord feo_parameters() { return run_parameters(feo_fixed_parameters()); }

TEST(ReadParameters, SameValuesWhateverTheLayout) {
  // The last layout mixes blanks, commas, a tab and a CR LF as separators, and writes 50 as 5D1
  // and 0.3 as 3d-1. Reading stops at the eighth value, so neither the 99 and the quoted word
  // after it nor the last line can cause a refusal.
  const char* layouts[] = {
      "'feo.dat' 30 850 50 800 0.5 2 0.3\n",
      "'feo.dat'\n30\n850\n50\n800\n0.5\n2\n0.3\n",
      "'feo.dat',30,850,50,800,0.5,2,0.3",
      "'feo.dat', 30.0,\n850E0 5D1\t800.\r\n.5 +2 3d-1 99 'ignored'\nnot read\n",
  };
  for (const char* text : layouts) {
    SCOPED_TRACE(text);
    // A fresh record for each text, so that a value left by the previous layout cannot stand in
    // for one that was not read.
    ParameterRecord p;
    read_parameters(text, p);
    expect_parameters(p, feo_parameters());
  }
}

TEST(ReadParameters, NameIsCutOrPaddedToSixteen) {
  struct NameCase {
    const char* text;
    const char* fname;
  };
  // The name is cut or padded after it has been unquoted: a doubled apostrophe counts as one
  // character, and my file''s.dat gives my file's.dat.
  const NameCase cases[] = {
      {"'abcdefghijklmnopqrst' 1 2 3 4 .5 2 0", "abcdefghijklmnop"},  // 20 chars keep 16
      {"'x.dat' 1 2 3 4 .5 2 0", "x.dat"},
      {"'my file''s.dat' 1 2 3 4 .5 2 0", "my file's.dat"},
      {"'' 1 2 3 4 .5 2 0", ""},
      {", 1 2 3 4 .5 2 0", ""},  // null: stays blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParameterRecord p;
    read_parameters(c.text, p);
    EXPECT_EQ(as_string(p.FNAME), padded(c.fname, kFileNameLength));
    EXPECT_EQ(p.S, 0.0);
  }
}

// A null value skips one item and a slash ends the reading; both leave the items concerned as they
// were before the call. The record is therefore input as well as output, and its earlier content
// matters.
TEST(ReadParameters, NullsAndSlashKeepWhatWasThere) {
  struct KeepCase {
    const char* text;
    const char* fname;
    float X1, X2;
    int KPOWER;
    double S;
  };
  // In the second text the leading comma keeps the name, 1 to 4 and .5 fill X1 to FLAT, and 2*
  // stands for two nulls, so KPOWER stays 9 and S stays -4.5. In the third the slash right after 1
  // ends the reading, so X1 is 1 and X2 stays 8.
  const KeepCase cases[] = {
      {"'a',,850,50,800,0.5,2,0.3", "a", 7.0f, 850.0f, 2, 0.3},
      {",1 2 3 4 .5 2*", "old.dat", 1.0f, 2.0f, 9, -4.5},
      {"'a' 1/ 2 3 4 .5 2 0.3", "a", 1.0f, 8.0f, 9, -4.5},
      {"/", "old.dat", 7.0f, 8.0f, 9, -4.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParameterRecord p;
    const std::string old_name = padded("old.dat", kFileNameLength);
    std::copy(old_name.begin(), old_name.end(), p.FNAME.begin());
    // None of these starting values occurs in the texts, so a value that was kept can be told from
    // one that was read.
    p.X1 = 7.0f;
    p.X2 = 8.0f;
    p.KPOWER = 9;
    p.S = -4.5;
    read_parameters(c.text, p);
    EXPECT_EQ(as_string(p.FNAME), padded(c.fname, kFileNameLength));
    EXPECT_EQ(p.X1, c.X1);
    EXPECT_EQ(p.X2, c.X2);
    EXPECT_EQ(p.KPOWER, c.KPOWER);
    // An exact match with the double 0.3 means that S must not be rounded to a float on the way.
    EXPECT_EQ(p.S, c.S);
  }
}

TEST(ReadParameters, RefusalsNamePARFILE) {
  // Running out of text before the eighth value is an error, even with blank lines after it, while
  // a slash ends the reading early without one. 1E39 lies above the largest float, about 3.4E38,
  // and S is held to that bound although it keeps double precision.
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
    ParameterRecord p;
    // No name is passed here, so the message must fall back on PARFILE.
    EXPECT_THAT([&] { read_parameters(text, p); },
                ThrowsMessage<RunError>(AllOf(HasSubstr("reading"), HasSubstr("PARFILE"))));
  }
}

// One row of TitleThenCompletePoints below. The title is given without its padding, and the number
// of points is also the NPTS expected.
struct SpectrumCase {
  const char* what;
  const char* text;
  const char* title;
  std::vector<std::pair<float, float>> points;
};

// Values beyond the eight are ignored, as they always were, but said: a
// decimal comma splits a number in two and shifts every value after it.
TEST(ReadParameters, ValuesBeyondTheEightAreWarnedOf) {
  struct Case {
    const char* label;
    const char* text;
    std::vector<const char*> warning;  // parts of the one warning; empty: none
  };
  // With the decimal comma, 0,5 2 0 gives FLAT=0, KPOWER=5 and S=2, and the last 0 is left over as
  // a ninth value. The warning lists the values as read so that the shift shows. A trailing comma,
  // a slash or blank lines after the eighth value hold no further value and give no warning.
  const Case cases[] = {
      {"eight values", "'feo.dat' 30 850 50 800 0.5 2 0.3\n", {}},
      {"eight values over eight lines", "'feo.dat'\n30\n850\n50\n800\n0.5\n2\n0.3\n", {}},
      {"commas between the values", "'feo.dat',30,850,50,800,0.5,2,0.3,\n", {}},
      {"a slash after the eighth", "'feo.dat' 30 850 50 800 0.5 2 0.3 / note\n", {}},
      {"blank lines after", "'feo.dat' 30 850 50 800 0.5 2 0.3\n\n  \r\n", {}},
      {"a ninth value on the line",
       "'feo.dat' 30 850 50 800 0.5 2 0.3 7\n",
       {"Warning: PARFILE holds more than the eight values read: '7' on line 1"}},
      {"a line after the values", "'feo.dat' 30 850 50 800 0.5 2 0.3\nsecond try 0.4\n",
       {"'second' on line 2 and what follows are ignored"}},
      {"a decimal comma",
       "'feo.dat' 30 850 50 800 0,5 2 0\n",
       {"'0' on line 1", "a decimal comma splits a number in two ('0,5' reads as two values)",
        "X1=30 X2=850 XX1=50 XX2=800 FLAT=0 KPOWER=5 S=2"}},
      {"decimal commas throughout", "'feo.dat',30,850,50,800,0,5,2,0\n",
       {"'0' on line 1", "decimal comma"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ParameterRecord p;
    ReadingNotes notes;
    read_parameters(c.text, p, "PARFILE", &notes);
    if (c.warning.empty()) {
      // The streamed text is evaluated only when the expectation fails, which is when front() has
      // an element to return.
      EXPECT_TRUE(notes.warnings.empty()) << notes.warnings.front();
      continue;
    }
    ASSERT_EQ(notes.warnings.size(), 1u);
    for (const char* part : c.warning) EXPECT_THAT(notes.warnings[0], HasSubstr(part));
  }
  // Without a decimal comma the message does not guess one.
  ParameterRecord p;
  ReadingNotes notes;
  read_parameters("'feo.dat' 30 850 50 800 0.5 2 0.3 7\n", p, "PARFILE", &notes);
  // Nothing has checked the number of warnings here; at(0) throws if there is none, which fails
  // the test, where [0] would be undefined.
  EXPECT_THAT(notes.warnings.at(0), testing::Not(HasSubstr("comma")));
}

TEST(ReadParameters, KeepsTheNameAsWrittenWhenItIsCut) {
  ParameterRecord p;
  ReadingNotes notes;
  // The name has 22 characters and the record keeps 16, up to feo_powder_rt_20; the notes carry
  // the full name.
  read_parameters("'feo_powder_rt_2019.dat' 30 850 50 800 0.5 2 0\n", p, "my.par", &notes);
  EXPECT_EQ(as_string(p.FNAME), "feo_powder_rt_20");
  EXPECT_EQ(notes.name_as_written, "feo_powder_rt_2019.dat");
  // Fresh notes, since the ones above already hold the long name. A name that fits leaves
  // name_as_written empty, so a non-empty one marks a cut.
  ReadingNotes short_name;
  read_parameters("'feo.dat' 30 850 50 800 0.5 2 0\n", p, "my.par", &short_name);
  EXPECT_EQ(short_name.name_as_written, "");
  // Messages name the file as given.
  EXPECT_THAT([&] { read_parameters("'feo.dat' 30 x", p, "runs/my.par"); },
              ThrowsMessage<RunError>(HasSubstr("Error reading file runs/my.par: 'x'")));
}

// A record holding one number takes the next record's first number as its
// pair (the reading rule stays); when that record held more, a value is
// lost and every later pair is shifted: the first such record is named.
TEST(ReadSpectrum, ARecordOfOneNumberBeforeAFullOneIsWarnedOf) {
  struct Case {
    const char* label;
    const char* text;
    int npts;
    const char* warning;  // part of the one warning; empty: none
  };
  const Case cases[] = {
      {"pairs", "'t'\n1 10\n2 20\n3 30\n", 3, ""},
      {"every value on a line of its own", "'t'\n1\n10\n2\n20\n3\n30\n", 3, ""},
      {"three numbers on a record", "'t'\n1 10 99\n2 20\n", 2, ""},
      {"a lone number at the end", "'t'\n1 10\n2 20\n3\n", 2, ""},
      {"a lone number in the middle", "'t'\n1 10\n2\n3 30\n4 40\n5 50\n", 4,
       "file s.dat: line 3 holds one number; its pair continues on line 4, whose other value "
       "is skipped"},
      {"an empty record between", "'t'\n1 10\n2\n\n3 30\n4 40\n", 3,
       "line 3 holds one number; its pair continues on line 5"},
      {"only the first is named", "'t'\n1 10\n2\n3 30\n4\n5 50\n", 3,
       "line 3 holds one number; its pair continues on line 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto sp = std::make_unique<SpectrumRecord>();
    ReadingNotes notes;
    read_spectrum(c.text, "s.dat", *sp, &notes);
    EXPECT_EQ(sp->NPTS, c.npts);
    if (std::string_view(c.warning).empty()) {
      EXPECT_TRUE(notes.warnings.empty()) << notes.warnings.front();
    } else {
      ASSERT_EQ(notes.warnings.size(), 1u);
      EXPECT_THAT(notes.warnings[0], HasSubstr(c.warning));
    }
  }
}

// Decimal commas split every number in two (the reading rule stays): a
// file whose points hold no decimal point but a comma between digits is
// warned of; points separated by commas are not.
TEST(ReadSpectrum, DecimalCommasAreWarnedOf) {
  struct Case {
    const char* label;
    const char* text;
    bool warned;
  };
  // The first record reads as four numbers, -198, 5000, -1 and 1873423, of which the first two
  // make the point. The warning quotes the digits around the comma without the sign. A comma
  // inside the quoted title does not count.
  const Case cases[] = {
      {"decimal commas", "'t'\n-198,5000 -1,1873423\n-188,5000 -1,1842239\n", true},
      {"points separated by commas", "'t'\n1.5,2.0\n2.5,3.0\n", false},
      {"integer points", "'t'\n1 2\n3 4\n", false},
      {"a comma in the title only", "'Cu 10,5 K'\n1 2\n3 4\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto sp = std::make_unique<SpectrumRecord>();
    ReadingNotes notes;
    read_spectrum(c.text, "s.dat", *sp, &notes);
    if (!c.warned) {
      EXPECT_TRUE(notes.warnings.empty()) << notes.warnings.front();
    } else {
      ASSERT_EQ(notes.warnings.size(), 1u);
      EXPECT_THAT(notes.warnings[0],
                  HasSubstr("file s.dat: a comma separates values, so a decimal comma splits a "
                            "number in two ('198,5000' reads as two values)"));
    }
  }
}

// A title must open with an apostrophe, so both texts fail at their first record; the hint at
// chiextract-prep is tied to the leading # and must not appear for other unquoted titles.
TEST(ReadSpectrum, ARawBeamlineFileIsPointedAtThePreparation) {
  const auto sp = std::make_unique<SpectrumRecord>();
  EXPECT_THAT([&] { read_spectrum("# XDI/1.0\n# Element.symbol: Fe\n7000 0.1\n", "f.xdi", *sp); },
              ThrowsMessage<RunError>(AllOf(HasSubstr("Error reading file f.xdi: '#'"),
                                            HasSubstr("chiextract-prep makes a spectrum"))));
  // An unquoted title otherwise gets the plain message.
  EXPECT_THAT([&] { read_spectrum("title\n1 2\n", "f.dat", *sp); },
              ThrowsMessage<RunError>(testing::Not(HasSubstr("chiextract-prep"))));
}

TEST(ReadSpectrum, TitleThenCompletePoints) {
  // The rest of the title's record is dropped unread, so junk there is harmless. A point is the
  // first two numbers found: a third on the same record is ignored, and a single one is completed
  // from the next record.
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
    auto sp = std::make_unique<SpectrumRecord>();
    read_spectrum(c.text, "k.dat", *sp);
    EXPECT_EQ(as_string(sp->TITLE), padded(c.title, kTitleLength));
    // A wrong count has to end the test here, as the loop below runs to NPTS and would index past
    // the expected points.
    ASSERT_EQ(sp->NPTS, static_cast<int>(c.points.size()));
    for (int i = 0; i < sp->NPTS; ++i) {
      EXPECT_EQ(sp->XD[i], c.points[i].first) << "point " << i + 1;
      EXPECT_EQ(sp->MU[i], c.points[i].second) << "point " << i + 1;
    }
  }
}

TEST(ReadSpectrum, LongTitleKeepsItsFirst128Characters) {
  // 140 characters, of which the cut keeps the 100 a's and 28 of the b's, so keeping the wrong end
  // of the title would show.
  const std::string title = std::string(100, 'a') + std::string(40, 'b');
  auto sp = std::make_unique<SpectrumRecord>();
  read_spectrum("'" + title + "'\n1 2\n", "k.dat", *sp);
  EXPECT_EQ(as_string(sp->TITLE), title.substr(0, kTitleLength));
  EXPECT_EQ(sp->NPTS, 1);
}

TEST(ReadSpectrum, RefusalsNameTheFile) {
  // An empty text is refused for want of a title, while a title without points is accepted in the
  // test above. In the last text a good point comes first: one bad number refuses the whole file,
  // not just its own point.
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
    auto sp = std::make_unique<SpectrumRecord>();
    EXPECT_THAT([&] { read_spectrum(text, "feo.dat", *sp); },
                ThrowsMessage<RunError>(AllOf(HasSubstr("reading"), HasSubstr("feo.dat"))));
  }
}

// Point i is (i, 2i), counted from 1, so index 999 must hold 1000 and 2000. The tail follows the
// last line end and so starts a record of its own.
std::string spectrum_text(int points, const char* tail = "") {
  std::string text = "'many'\n";
  for (int i = 1; i <= points; ++i) text += std::to_string(i) + " " + std::to_string(2 * i) + "\n";
  return text + tail;
}

// The limit counts complete points. A file with one too many is refused and not cut to the first
// 1000.
TEST(ReadSpectrum, HoldsAtMost1000Points) {
  {
    SCOPED_TRACE("1000 points");
    auto sp = std::make_unique<SpectrumRecord>();
    read_spectrum(spectrum_text(1000), "big.dat", *sp);
    EXPECT_EQ(sp->NPTS, 1000);
    EXPECT_EQ(sp->XD[999], 1000.0f);
    EXPECT_EQ(sp->MU[999], 2000.0f);
  }
  {
    SCOPED_TRACE("1000 points and an incomplete record");
    auto sp = std::make_unique<SpectrumRecord>();
    // The extra 1001 has no pair and makes no point, so it must not trip the limit although the
    // table is already full.
    read_spectrum(spectrum_text(1000, "1001\n"), "big.dat", *sp);
    EXPECT_EQ(sp->NPTS, 1000);
  }
  {
    SCOPED_TRACE("1001 complete points");
    auto sp = std::make_unique<SpectrumRecord>();
    EXPECT_THAT([&] { read_spectrum(spectrum_text(1001), "big.dat", *sp); },
                ThrowsMessage<RunError>(AllOf(HasSubstr("big.dat"), HasSubstr("1000"))));
  }
}

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "io_test_XXXXXX").string();
    // mkdtemp() replaces the X's in place, so pattern holds the real name only after the call. On
    // failure the assertion leaves SetUp() with dir_ still empty, and the test body is not run.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload taking an error code keeps a failed removal from throwing out of TearDown().
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path dir_;
};

using ReadTextFile = TempDir;

TEST_F(ReadTextFile, ReturnsTheBytesAsTheyStand) {
  // The 13 characters include a CR LF, a tab and a last line without an end, which must all come
  // back unchanged.
  const std::string content("'T'\r\n1 2\n\t3 4", 13);
  const std::string path = (dir_ / "k.dat").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(path, std::ios::binary) << content;
  EXPECT_EQ(read_text_file(path, "k.dat"), content);

  const std::string empty = (dir_ / "empty").string();
  std::ofstream(empty, std::ios::binary).close();
  // An empty file is no error at this level; it is read_spectrum() that refuses the empty text.
  EXPECT_EQ(read_text_file(empty, "empty"), "");
}

TEST_F(ReadTextFile, RefusesMissingFilesAndDirectories) {
  const std::string missing = (dir_ / "missing.dat").string();
  // The first argument is the path opened, the second the name shown in messages; they differ here
  // to prove that the message uses the second.
  EXPECT_THAT([&] { read_text_file(missing, "SHOWN.DAT"); },
              ThrowsMessage<RunError>(AllOf(HasSubstr("opening"), HasSubstr("SHOWN.DAT"))));
  std::filesystem::create_directory(dir_ / "sub");
  EXPECT_THAT([&] { read_text_file((dir_ / "sub").string(), "sub"); },
              ThrowsMessage<RunError>(HasSubstr("sub")));
}

// A size asked for beforehand would not help with such a device, which reports no length; the
// bound has to hold for the bytes as they are read.
TEST_F(ReadTextFile, RefusesWhatNoSpectrumCouldFill) {
  // /dev/zero never ends: it must be refused before it fills the memory.
  EXPECT_THAT([] { read_text_file("/dev/zero", "zero.dat"); },
              ThrowsMessage<RunError>(AllOf(HasSubstr("reading"), HasSubstr("zero.dat"),
                                            HasSubstr("64 MiB"))));
}

}  // namespace

}  // namespace chiextract::detail
