// Golden runs: every output of a complete run is fixed to the byte. Each
// folder under data/golden holds a PARFILE, its spectrum and, per program,
// the console, the exit status, the log and the four tables of that run.
#include <cstdlib>

#include "e2e_support.hpp"

namespace e2e {
namespace {

const char* const kGoldenRuns[] = {"cu10k_search", "feo_fixed", "kscale_search"};

// Every output of every golden run, for both programs.
void check_golden_runs() {
  for (const char* folder : kGoldenRuns) {
    for (const Program& prog : kPrograms) {
      SCOPED_TRACE(testing::Message() << folder << " with " << prog.name);
      const fs::path src = kDataDir / "golden" / folder;
      const fs::path expected = src / "expected" / prog.name;
      ASSERT_TRUE(fs::is_directory(expected)) << expected;

      Scratch dir;
      for (const auto& e : fs::directory_iterator(src))
        if (e.is_regular_file()) dir.copy_in(e.path());
      const RunResult r = run(dir, prog);

      EXPECT_TRUE(same_text("exit_status", read_file(expected / "exit_status"),
                            std::to_string(r.status) + "\n"));
      EXPECT_TRUE(same_text("stdout.txt", read_file(expected / "stdout.txt"), r.out));
      EXPECT_EQ(r.err, "") << "nothing goes to standard error on these runs";
      for (const char* name : {"HISTORY.DAT", "FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT"}) {
        ASSERT_TRUE(dir.exists(name)) << name << " was not written";
        EXPECT_TRUE(same_text(name, read_file(expected / name), dir.read(name)));
      }
    }
  }
}

TEST(GoldenRun, EveryOutputMatchesByteForByte) { check_golden_runs(); }

TEST(GoldenRun, SameBytesWithEachProcessorPathForced) {
  // The programs read CHIEXTRACT_SIMD once; a path this processor lacks
  // falls back to the widest it has, so every row holds on any machine.
  for (const char* path : {"sse2", "avx2", "avx512"}) {
    SCOPED_TRACE(testing::Message() << "CHIEXTRACT_SIMD=" << path);
    ASSERT_EQ(setenv("CHIEXTRACT_SIMD", path, 1), 0);
    check_golden_runs();
  }
  unsetenv("CHIEXTRACT_SIMD");
}

}  // namespace
}  // namespace e2e
