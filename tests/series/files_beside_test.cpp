// FilesBeside: what lies beside a list's spectra is known from one listing
// of each folder of several spectra, and asked of the file system for the
// others, with the same answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "series/files_beside.hpp"

namespace {

namespace fs = std::filesystem;
namespace batch = chiextract::batch;

// Asks one FilesBeside about files next to spectra in three kinds of folder: one holding six
// spectra, one holding a single spectrum, and one that does not exist. Files are put in place
// before it is constructed, since a listing shows only what was there when it was taken. Present
// and absent names are both asked for, so a fixed answer would fail.
TEST(FilesBeside, TellsTheFilesBesideEachSpectrumWhetherItsFolderIsListedOrNot) {
  const fs::path dir = fs::temp_directory_path() / ("files_beside_test_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "many");
  fs::create_directories(dir / "one");
  const auto touch = [](const fs::path& p) { std::ofstream(p) << "x\n"; };
  std::vector<batch::Job> jobs;
  for (int i = 0; i < 6; ++i) {
    const fs::path spectrum = dir / "many" / ("s" + std::to_string(i) + ".dat");
    touch(spectrum);
    jobs.push_back({spectrum.string(), "s" + std::to_string(i), "s.dat", {}, ""});
  }
  // s4 gets a .nor but no .prep.json, so the answer must depend on the whole file name.
  touch(dir / "many" / "s2.prep.json");
  touch(dir / "many" / "s4.nor");
  touch(dir / "one" / "t.dat");
  touch(dir / "one" / "t.prep.json");
  jobs.push_back({(dir / "one" / "t.dat").string(), "t", "t.dat", {}, ""});
  // This folder is never created; has() must answer false for it, not throw.
  jobs.push_back({(dir / "gone" / "u.dat").string(), "u", "u.dat", {}, ""});

  const batch::FilesBeside beside(jobs);
  for (const auto& [file, there] : std::vector<std::pair<fs::path, bool>>{
           {dir / "many" / "s2.prep.json", true},
           {dir / "many" / "s4.nor", true},
           {dir / "many" / "s1.prep.json", false},
           {dir / "many" / "s4.prep.json", false},
           {dir / "one" / "t.prep.json", true},
           {dir / "one" / "t.nor", false},
           {dir / "gone" / "u.prep.json", false}}) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(beside.has(file), there);
  }
  fs::remove_all(dir);
}

}  // namespace
