// libFuzzer harness of the results file reader (chiextract-plot OUT.h5
// --spectrum N, the report page of a results file, chiextract-series): the
// bytes written to a file of their own and read as a results file: its
// header, its table, a heat map, its first spectra, a few rows of its
// texts (as chiextract-tune reads them), the spectra's XANES on a range and
// the components chiextract-series found.
//
// Each reading must return or throw results::ResultsError, whose message is
// one line starting with "Error" and naming the file. A spectrum read back
// has as many points in each of its curves of the range, and the
// transform's points or none. Any other exception, a sanitizer report or a
// broken invariant (which aborts with its text) is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "results/components_file.hpp"
#include "results/results_file.hpp"

namespace results = chiextract::results;

namespace {

[[noreturn]] void broken(const char* what, int line, const std::string& detail = {}) {
  std::fprintf(stderr, "results_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))
#define FUZZ_REQUIRE_SAID(cond, detail) ((cond) ? void() : broken(#cond, __LINE__, detail))

constexpr std::size_t kSpectraRead = 3;
constexpr std::size_t kMapRows = 16;

const std::filesystem::path& input_file() {
  static const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("results_fuzz_" + std::to_string(getpid()) + ".h5");
  return p;
}

void check_error(const results::ResultsError& e) {
  const std::string m = e.what();
  FUZZ_REQUIRE_SAID(m.starts_with("Error") && m.find('\n') == std::string::npos, m);
  FUZZ_REQUIRE_SAID(m.find(input_file().string()) != std::string::npos, m);
  // The child that reads first refuses a file on which libhdf5 crashes; a
  // sanitizer's report there is a finding.
  FUZZ_REQUIRE_SAID(m.find("exit status") == std::string::npos, m);
}

template <class Read>
void guarded(Read read) {
  try {
    read();
  } catch (const results::ResultsError& e) {
    check_error(e);
  }
}

}  // namespace

// As the programs that read results files do: a file on which libhdf5
// itself crashes is refused by the reader's child process first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  results::read_results_in_child_first();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& file = input_file();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  guarded([&] { results::read_header(file); });
  guarded([&] {
    const results::ResultsTable t = results::read_results_table(file);
    FUZZ_REQUIRE(t.message.size() == t.name.size() && t.HM.size() == t.name.size());
  });
  guarded([&] {
    std::size_t columns = 0;
    std::vector<float> axis;
    const std::vector<float> map = results::heat_map(file, "ft/ft_mod", kMapRows, {}, columns, axis);
    FUZZ_REQUIRE(columns == 0 || map.size() % columns == 0);
  });
  guarded([&] {
    const std::size_t n = results::spectra_in(file);
    for (std::size_t i = 0; i < n && i < kSpectraRead; ++i) {
      const results::SpectrumResult r = results::read_spectrum_result(file, i);
      FUZZ_REQUIRE(r.background.size() == r.chi.size() && r.k.size() == r.chi.size() &&
                   r.chikw.size() == r.chi.size() && r.k_grid.size() == r.chi.size());
      FUZZ_REQUIRE(r.refused || r.ft_mod.size() == results::kFtPoints);
    }
  });
  guarded([&] {
    const std::size_t n = results::spectra_in(file);
    for (const char* column : {"parfiles", "prep", "name"}) {
      const std::vector<std::string> texts = results::read_texts(file, column, n > 1 ? 1 : 0, n > 1 ? 1 : n);
      FUZZ_REQUIRE(texts.size() == (n > 1 ? 1u : n));
    }
  });
  guarded([&] {
    const results::SeriesSignal s = results::read_signal(file, results::Signal::flat, -1e300, 1e300, 0);
    FUZZ_REQUIRE(s.values.size() == s.spectra() * s.axis.size() && s.e0.size() == s.spectra());
  });
  guarded([&] {
    const std::optional<results::PcaProcess> p = results::read_pca(file);
    if (p) FUZZ_REQUIRE(p->scores.size() == p->used.size() * static_cast<std::size_t>(p->n_components));
  });
  guarded([&] {
    const std::optional<results::LcfProcess> l = results::read_lcf(file);
    if (l) FUZZ_REQUIRE(l->weights.size() == l->used.size() * l->references.size() &&
                        l->residual.size() == l->used.size() * l->axis.size());
  });
  return 0;
}
