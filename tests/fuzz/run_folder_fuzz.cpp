// libFuzzer harness of the run-folder reader (read_run).
//
// The input is the files of one folder, separated by the byte 0x1E: FT.DAT,
// CHI.DAT, CHIKN.DAT, BGR.DAT, HISTORY.DAT and PARFILE in that order; a
// file the input does not reach is missing from the folder. A Refusal is
// the reader's answer to a folder it cannot read and is expected; any other
// exception, a sanitizer report or a broken invariant below is a finding.
//
// The working directory lies under $CHIEXTRACT_FUZZ_TMP when set, else the
// system's temporary directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "chiextract/chiextract.hpp"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void broken(const char* what, int line) {
  std::fprintf(stderr, "run_folder_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))

constexpr char kSeparator = '\x1e';
const char* const kFiles[] = {"FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT", "HISTORY.DAT", "PARFILE"};

fs::path work_dir;

void remove_work_dir() {
  std::error_code ignored;
  fs::remove_all(work_dir, ignored);
}

// What a folder read whole must hold together.
void check_run(const chiextract::Reduction& r) {
  const auto nr = static_cast<std::size_t>(r.NR);
  FUZZ_REQUIRE(nr > 0);
  for (const auto* column : {&r.k, &r.chi, &r.background, &r.k_grid, &r.chikw})
    FUZZ_REQUIRE(column->size() == nr);
  FUZZ_REQUIRE(!r.r.empty());
  for (const auto* column : {&r.ft_re, &r.ft_im, &r.ft_mod}) FUZZ_REQUIRE(column->size() == r.r.size());
  FUZZ_REQUIRE(!r.passes.empty());
  FUZZ_REQUIRE(r.echo.starts_with("FNAME="));
  FUZZ_REQUIRE(r.log.starts_with(r.echo));
  FUZZ_REQUIRE(!r.variant);
  FUZZ_REQUIRE(r.title.size() <= r.window_header.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* env = std::getenv("CHIEXTRACT_FUZZ_TMP");
  const fs::path base = env != nullptr && *env != '\0' ? fs::path(env) : fs::temp_directory_path();
  std::string pattern = (base / "chiextract-runfolder-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    std::abort();
  }
  work_dir = pattern;
  std::atexit(remove_work_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const fs::directory_entry& entry : fs::directory_iterator(work_dir)) fs::remove_all(entry.path());
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* file : kFiles) {
    if (rest.empty()) break;
    const std::size_t end = rest.find(kSeparator);
    std::ofstream out(work_dir / file, std::ios::binary);
    out << rest.substr(0, end);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  try {
    check_run(chiextract::read_run(work_dir));
  } catch (const chiextract::Refusal& e) {
    FUZZ_REQUIRE(std::string_view(e.what()).starts_with("Error"));
  }
  return 0;
}
