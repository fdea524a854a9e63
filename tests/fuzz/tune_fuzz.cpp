// libFuzzer harness of chiextract-tune's readers of outside bytes: the
// page's request bodies (JSON) and a batch folder's summary.csv.
//
// Each input is read
// - as a request body: the controls it gives are read as the programs read
//   PARFILE; a refusal must say something, and values that are read must
//   read back the same from the texts the page is then shown;
// - as seven control texts, one a line, read the same way;
// - as the summary.csv of a batch folder in a scratch directory: a
//   refusal must name the file, and every spectrum found must be a folder
//   directly inside the batch folder (its name non-empty, without '/',
//   never "." or "..").
// Any other exception, a sanitizer report or a broken invariant (which
// aborts with its text) is a finding. The directory lies under
// $CHIEXTRACT_FUZZ_TMP when set, else the system's temporary directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "chiextract/chiextract.hpp"
#include "tune/session.hpp"
#include "tune/values.hpp"

namespace tune = chiextract::tune;

namespace fs = std::filesystem;

namespace {

[[noreturn]] void broken(const char* what, int line) {
  std::fprintf(stderr, "tune_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))

fs::path work_dir;

void check_values(const tune::ValueTexts& texts) {
  try {
    const chiextract::Parameters par = tune::parameters_of("feo.dat", texts);
    const chiextract::Parameters again = tune::parameters_of("feo.dat", tune::texts_of(par));
    FUZZ_REQUIRE(chiextract::parfile_text(again) == chiextract::parfile_text(par));
  } catch (const chiextract::Refusal& e) {
    FUZZ_REQUIRE(e.what()[0] != '\0');
  }
}

void check_summary(std::string_view text) {
  const fs::path out = work_dir / "out";
  fs::create_directories(out);
  std::ofstream(out / "summary.csv", std::ios::binary) << text;
  try {
    for (const tune::Item& item : tune::find_items({out})) {
      FUZZ_REQUIRE(item.kind == tune::Kind::batch_spectrum);
      FUZZ_REQUIRE(!item.name.empty() && item.name != "." && item.name != "..");
      FUZZ_REQUIRE(item.name.find('/') == std::string::npos);
      FUZZ_REQUIRE(item.folder == out / item.name);
    }
  } catch (const chiextract::Refusal& e) {
    FUZZ_REQUIRE(std::string_view(e.what()).find("summary.csv") != std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* env = std::getenv("CHIEXTRACT_FUZZ_TMP");
  const fs::path base = env != nullptr && *env != '\0' ? fs::path(env) : fs::temp_directory_path();
  work_dir = base / ("tune_fuzz." + std::to_string(getpid()));
  fs::create_directories(work_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tune::Json body = tune::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (body.is_object()) check_values(tune::controls_of(body).values);

  tune::ValueTexts lines;
  std::size_t at = 0;
  for (std::string& line : lines) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (at < text.size()) line = std::string(text.substr(at, end - at));
    at = end + 1;
  }
  check_values(lines);

  check_summary(text);
  return 0;
}
