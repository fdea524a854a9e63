/*
 * Makes benchmark inputs in two ways: computed points for the fit alone, and a PARFILE with its
 * spectrum taken through the library's own reading and set-up stages. The computed points draw
 * their noise from a generator made afresh in each call, so equal arguments give equal points. The
 * stages fill one RunData in turn, each using what the earlier ones stored.
 */
#include "bench_inputs.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "driver/stages.hpp"
#include "grid/grid.hpp"
#include "io/fields.hpp"
#include "io/input_files.hpp"
#include "io/run_error.hpp"

using namespace chiextract::detail;
using chiextract::kGridStep;

namespace {

constexpr float kUncertaintyFalloff = 0.75f;
constexpr double kNoise = 0.001;  // absorption units; a good transmission scan

// Fixed linear congruential sequence in [-1, 1): the same noise every run.
class Noise {
 public:
  double next() {
    // Unsigned arithmetic wraps modulo 2^64, which the sequence relies on.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits fit a double exactly; divided by 2^52 they lie in [0, 2), and less 1 in [-1,
    // 1).
    return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  std::uint64_t state_ = 20240601;
};

}  // namespace

FitInput synthetic_fit_input(int first, int n) {
  std::vector<float> k(n), mu(n), dy(n);
  Noise noise;
  for (int i = 0; i < n; ++i) {
    k[i] = static_cast<float>(first + i) * kGridStep;
    const double kk = k[i];
    // A post-edge background like a measured one: a bump just above the
    // edge, then a steady fall; the fine structure of one shell at 2.1 A.
    const double background = 1.75 - 0.08 * kk - 0.8 * std::exp(-(kk - 2.0) / 1.5);
    // Divides by k squared, so `first` must be 1 or more.
    const double chi = 0.9 / (kk * kk) * std::sin(2.0 * 2.1 * kk + 0.5) * std::exp(-0.01 * kk * kk);
    mu[i] = static_cast<float>(background + chi + kNoise * noise.next());
  }
  // Needs n of 2 or more: n - 1 divides here, and the last uncertainty is copied from dy[n - 2].
  const float dk = (k[n - 1] - k[0]) / static_cast<float>(n - 1);
  for (int i = 0; i < n - 1; ++i) {
    const float fac = dk / (k[i + 1] - k[i]);
    const float q = k[i] / k[n - 1];
    dy[i] = fac * std::exp(-(kUncertaintyFalloff * (q * q)));
  }
  dy[n - 1] = dy[n - 2];
  FitInput in;
  in.x.assign(k.begin(), k.end());
  in.y.assign(mu.begin(), mu.end());
  in.dy.assign(dy.begin(), dy.end());
  return in;
}

std::unique_ptr<RunData> prepared_run(const std::filesystem::path& dir, double s) {
  auto run = std::make_unique<RunData>();
  read_parameters(read_text_file((dir / "PARFILE").string(), "PARFILE"), run->par);
  // Must follow read_parameters, which fills par, and precede the set-up, which is given par.
  run->par.S = s;
  const std::string name(
      without_trailing_blanks(std::string_view(run->par.FNAME.data(), run->par.FNAME.size())));
  read_spectrum(read_text_file((dir / name).string(), name), name, run->spectrum);
  std::ostringstream warnings;
  set_up_analysis(run->par, run->spectrum, name, warnings, run->setup);
  prepare_fits(run->setup, run->fit);
  return run;
}

std::filesystem::path example_dir() {
  // A variable set to nothing counts as unset.
  if (const char* dir = std::getenv("CHIEXTRACT_EXAMPLE_DIR"); dir != nullptr && *dir != '\0')
    return dir;
  return CHIEXTRACT_EXAMPLE_DIR;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "chiextract-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "creating " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}
