// The walk of a file's structure in a child process, which keeps libhdf5's
// own crashes on damaged files out of the programs: how the child's end is
// told (returned, refused, killed by a fault, failed, too slow), that it
// leaves the parent's buffered output alone, and the two files on which
// libhdf5 1.10.8 itself crashes, refused through list_hdf5() and
// Hdf5Series::open() walking in a child first.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "hdf5/probe.hpp"
#include "chiextract/hdf5.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace h5 = chiextract::h5;

// The refusal walk_in_child() throws for `walk`, nullopt when none.
std::optional<std::string> refusal_of(const std::function<void()>& walk, std::chrono::milliseconds bound = 10s) {
  try {
    h5::walk_in_child("scan.h5", walk, bound);
  } catch (const chiextract::Refusal& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

struct ChildEnd {
  const char* name;
  std::function<void()> walk;
  std::optional<std::string> refusal;
};

TEST(Hdf5ChildWalk, TheChildsEndDecidesTheRefusal) {
  const std::string damaged = "Error: libhdf5 could not read scan.h5's structure: the file is damaged ";
  const ChildEnd cases[] = {
      {"returns", [] {}, std::nullopt},
      // The parent repeats the walk and refuses the file itself, with its own message.
      {"refuses", [] { throw chiextract::Refusal("Error: file scan.h5: no such dataset"); }, std::nullopt},
      {"throws something else", [] { throw std::bad_alloc(); }, std::nullopt},
      {"segfaults", [] { raise(SIGSEGV); }, damaged + "(the reader stopped on signal SIGSEGV)"},
      {"bus error", [] { raise(SIGBUS); }, damaged + "(the reader stopped on signal SIGBUS)"},
      {"aborts", [] { std::abort(); }, damaged + "(the reader stopped on signal SIGABRT)"},
      {"exits with a status, as a sanitizer does after its report", [] { _exit(23); },
       damaged + "(the reader stopped with exit status 23)"},
  };
  // Handlers of the parent's (a sanitizer's) that would let the child go on, or exit.
  signal(SIGSEGV, [](int) {});
  signal(SIGBUS, [](int) {});
  for (const ChildEnd& c : cases) EXPECT_EQ(refusal_of(c.walk), c.refusal) << c.name;
  signal(SIGSEGV, SIG_DFL);
  signal(SIGBUS, SIG_DFL);
}

TEST(Hdf5ChildWalk, AChildThatDoesNotFinishIsKilledAndTheFileRefused) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(refusal_of([] { std::this_thread::sleep_for(60s); }, 300ms),
            "Error: libhdf5 could not read scan.h5's structure within 300 ms: the file is damaged "
            "(the reader was stopped)");
  // Not a timing check: a child left running would hold the test for a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 50s);
}

TEST(Hdf5ChildWalk, TheChildLeavesTheParentsBufferedOutputUnwritten) {
  const fs::path out = fs::path(::testing::TempDir()) / ("child_walk_" + std::to_string(getpid()) + ".txt");
  std::FILE* f = std::fopen(out.c_str(), "w");
  ASSERT_NE(f, nullptr);
  static char buffer[4096];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  std::fputs("written once\n", f);
  EXPECT_EQ(refusal_of([] {}), std::nullopt);
  EXPECT_EQ(refusal_of([] { throw chiextract::Refusal("Error: refused"); }), std::nullopt);
  std::fclose(f);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "written once\n");
  fs::remove(out);
}

// The fuzz corpus's regression_wild_global_heap_reference and
// regression_damaged_group_local_heap without the harness's mode byte, and
// the start of their refusals: the first is judged before libhdf5 follows
// its title's reference (heaps_test.cpp), the second by the child's crash.
struct Known {
  const char* file;
  chiextract::PrepOptions options;
  chiextract::Hdf5Selection selection;
  const char* said;  // after "Error: ", the path put for PATH
};

std::vector<Known> known_files() {
  chiextract::PrepOptions nexus, scans;
  nexus.trans = std::array<std::string, 2>{"data/I0", "data/I1"};
  scans.energy = "measurement/energy_enc";
  scans.trans = std::array<std::string, 2>{"measurement/I0", "measurement/I1"};
  chiextract::Hdf5Selection all;
  all.entries = {"all"};
  return {{"wild_global_heap_reference.h5", nexus, {}, "file PATH: the file is damaged: the text /entry/title refers to"},
          {"damaged_group_local_heap.h5", scans, all,
           "libhdf5 could not read PATH's structure: the file is damaged (the reader stopped "}};
}

TEST(Hdf5ChildWalk, FilesLibhdf5CrashesOnAreRefusedByTheListingAndTheOpening) {
  chiextract::walk_hdf5_in_child_first();
  for (const Known& k : known_files()) {
    const std::string path = std::string(CHIEXTRACT_HDF5_DAMAGED_DIR) + "/" + k.file;
    std::string said = std::string("Error: ") + k.said;
    said.replace(said.find("PATH"), 4, path);
    try {
      chiextract::list_hdf5(path);
      ADD_FAILURE() << k.file << " listed";
    } catch (const chiextract::Refusal& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(said)) << e.what();
    }
    try {
      chiextract::Hdf5Series::open(path, k.options, k.selection);
      ADD_FAILURE() << k.file << " opened";
    } catch (const chiextract::Refusal& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(said)) << e.what();
    }
  }
}

}  // namespace
