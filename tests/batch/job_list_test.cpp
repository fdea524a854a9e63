/*
 * Checks how the batch turns a list into jobs, with the lists given as strings inside the tests.
 * read_list parses the text into entries, each a path with its parameters, and make_jobs then
 * gives each entry a unique folder name and the file name of its copy, built on the rules tested
 * through safe_name and copy_name. Parameters come from the list's columns first and from the
 * optional shared set where a cell or column is absent. What cannot be read ends in a BatchError
 * naming the place.
 */
#include "batch/job_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch/batch_error.hpp"
#include "../feo_fixed.hpp"

namespace chiextract::batch {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// A path with the expected result folder name and the expected name of the spectrum's copy inside
// that folder.
struct NameCase {
  std::string path, name, copy;
};

TEST(Names, FolderAndCopyNamesAreSafe) {
  // The copy is limited to 16 characters: ".dat" is kept by cutting the stem to twelve, while the
  // long ".extension1" is dropped in the cut. Copies that would be called PARFILE, FT.DAT or
  // console.txt become spectrum.dat, since those names belong to other files of the same folder.
  const NameCase cases[] = {
      {"data/feo.dat", "feo", "feo.dat"},
      {"/abs/path/Fe 300K.xmu", "Fe 300K", "Fe_300K.xmu"},
      {"a_very_long_spectrum_name.dat", "a_very_long_spectrum_name", "a_very_long_.dat"},
      {"a_very_long_spectrum_name.extension1", "a_very_long_spectrum_name", "a_very_long_spec"},
      {"..dat", "_", "..dat"},
      {"...dat", "__", "...dat"},
      {"noext", "noext", "noext"},
      {".hidden", ".hidden", ".hidden"},
      {"caf\xc3\xa9.dat", "caf__", "caf__.dat"},
      {"tab\there.dat", "tab_here", "tab_here.dat"},
      {"back\\slash.dat", "back_slash", "back_slash.dat"},
      {"dir/", "spectrum", "spectrum.dat"},
      {"x/PARFILE", "PARFILE", "spectrum.dat"},
      {"x/FT.DAT", "FT", "spectrum.dat"},
      {"x/console.txt", "console", "spectrum.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(safe_name(c.path), c.name);
    EXPECT_EQ(copy_name(c.path), c.copy);
    EXPECT_LE(copy_name(c.path).size(), static_cast<std::size_t>(chiextract::kFileNameLength));
  }
  EXPECT_EQ(safe_name(std::string(300, 'x') + ".dat").size(), kMaxNameLength);
}

TEST(Names, MadeUniqueInInputOrderAvoidingOutFiles) {
  // Clashes are settled in input order: b/feo.dat takes feo-2, so the file really called feo-2
  // becomes feo-2-2 and c/feo.xmu goes on to feo-3. The last three would collide with files the
  // batch writes in OUT.
  const char* paths[] = {"a/feo.dat", "b/feo.dat", "feo-2.dat", "c/feo.xmu",
                         "summary.csv.dat", "report.html.x", "summary.partial.0-of-2.csv.dat"};
  std::vector<Entry> entries;
  for (const char* p : paths) entries.push_back({p, {}, ""});
  const std::vector<Job> jobs = make_jobs(entries);
  std::vector<std::string> names;
  for (const Job& j : jobs) names.push_back(j.name);
  EXPECT_EQ(names, (std::vector<std::string>{"feo", "feo-2", "feo-2-2", "feo-3", "summary.csv-2",
                                             "report.html-2", "summary.partial.0-of-2.csv-2"}));
  // Copies need no suffix, because each lies in a folder of its own.
  EXPECT_EQ(jobs[0].par.FNAME, "feo.dat");
  EXPECT_EQ(jobs[3].par.FNAME, "feo.xmu");
}

// Plays the PARFILE given beside a list. S is 0 so that a value such as 0.3 from a CSV cell can be
// told from the default.
chiextract::Parameters shared_parameters() {
  chiextract::Parameters p = feo_fixed_parameters();
  p.FNAME = "ignored.dat";
  p.S = 0;
  return p;
}

TEST(ReadList, PathsOneALineFromTheListsFolder) {
  // Covers a comment, blanks round a path, an empty line, a CRLF ending and a last line without a
  // newline. Relative paths are joined to "runs"; the absolute one is left as it is.
  const auto entries = read_list("# series\n a.dat \n\nsub/b.dat\r\n/abs/c.dat", "list.txt",
                                 "runs", shared_parameters());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "runs/a.dat");
  EXPECT_EQ(entries[1].path, "runs/sub/b.dat");
  EXPECT_EQ(entries[2].path, "/abs/c.dat");
  EXPECT_EQ(entries[2].par.X2, 850.0f);
}

TEST(ReadList, CsvRowsCarryTheirOwnParameters) {
  // The second row uses number forms Fortran accepts: 1.5D1 is 15, and .6 and +3 need no leading
  // digit or bare sign. All seven values are given, so no shared parameters are needed.
  const std::string text =
      "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S\n"
      "a.dat,30,850,50,800,0.5,2,0\n"
      "\"b,1.dat\",1.5D1,1.2e3,40,1100,.6,+3,0.25\n";
  const auto entries = read_list(text, "l.csv", "", std::nullopt);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "a.dat");
  EXPECT_EQ(entries[1].path, "b,1.dat");
  const chiextract::Parameters& p = entries[1].par;
  EXPECT_EQ(p.X1, 15.0f);
  EXPECT_EQ(p.X2, 1200.0f);
  EXPECT_EQ(p.FLAT, 0.6f);
  EXPECT_EQ(p.KPOWER, 3);
  EXPECT_EQ(p.S, 0.25);
}

TEST(ReadList, CsvSavedWithAByteOrderMark) {
  // The mark's three bytes must be removed first, or the header would begin with an unknown column
  // name.
  const auto entries = read_list("\xEF\xBB\xBFspectrum,S\r\na.dat,0.3\r\n", "l.csv", "",
                                 shared_parameters());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "a.dat");
  EXPECT_EQ(entries[0].par.S, 0.3);
}

TEST(ReadList, CsvTakesMissingValuesFromThePARFILE) {
  // The empty S of b.dat falls back to the shared 0, not to the 0.3 of the row above.
  const auto entries =
      read_list("spectrum,S\na.dat,0.3\nb.dat,\n", "l.csv", "", shared_parameters());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].par.S, 0.3);
  EXPECT_EQ(entries[0].par.X2, 850.0f);
  EXPECT_EQ(entries[1].par.S, 0.0);
}

// An Athena project's groups.csv: the rows of status ok run, the others
// are passed over, each said.
TEST(ReadList, RowsAPreparationMarkedNotOkArePassedOverAndSaid) {
  // The skipped row has an empty spectrum, which is accepted because the row is passed over before
  // it matters. With status ok the same empty cell is an error.
  const std::string text =
      "spectrum,group,label,status,reason\n"
      "a.dat,1,Cu foil,ok,\n"
      ",2,Cu chi,skipped,\"it holds chi(k), not mu(E) data to prepare\"\n"
      "b.dat,3,S edge,xanes,the data end at E0 + 49.0 eV\n"
      "c.dat,4,,,\n";
  std::vector<std::string> passed;
  const auto entries = read_list(text, "groups.csv", "", shared_parameters(), &passed);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "a.dat");
  EXPECT_EQ(entries[1].path, "c.dat");  // no status: run as any row
  EXPECT_EQ(entries[0].par.X2, 850.0f);
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_EQ(passed[0], "groups.csv: line 3: group 2 passed over (skipped: it holds chi(k), not mu(E) data to prepare)");
  EXPECT_EQ(passed[1], "groups.csv: line 4: group 3 passed over (xanes: the data end at E0 + 49.0 eV)");
}

struct BadList {
  std::string text;
  bool with_parfile;
  std::string message;
};

TEST(ReadList, MalformedListsAreRefusedNamingFileAndLine) {
  const BadList cases[] = {
      {"a.dat\n", false, "l.csv: a list of paths needs a PARFILE"},
      {"spectrum,X1,X3\n", true, "l.csv: line 1: unknown column 'X3'"},
      {"spectrum,S,S\n", true, "line 1: column S given twice"},
      {"spectrum,S\na.dat\n", true, "line 2: 1 field(s) where the header has 2"},
      {"spectrum,S\na.dat,x\n", true, "line 2: S 'x' is not a number"},
      {"spectrum,KPOWER\na.dat,2.0\n", true, "line 2: KPOWER '2.0' is not an integer"},
      {"spectrum,X1\na.dat,1e39\n", true, "line 2: X1 '1e39' is not a number"},
      {"spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S\n\"a\n.dat\",1,2,3,4,.5,2,0\nb.dat,1,2,3,4,.5,2,\n", false, "line 4: S is empty and no PARFILE"},
      {"spectrum,S\na.dat,1\n", false, "there is no column X1 and no PARFILE"},
      {"spectrum,S\n,1\n", true, "line 2: the spectrum is empty"},
      {"spectrum,status,status\n", true, "line 1: column status given twice"},
      {"spectrum,status\n,ok\n", true, "line 2: the spectrum is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto shared = c.with_parfile ? std::optional(shared_parameters()) : std::nullopt;
    EXPECT_THAT([&] { read_list(c.text, "l.csv", "", shared); },
                ThrowsMessage<BatchError>(HasSubstr(c.message)));
  }
}

}  // namespace
}  // namespace chiextract::batch
