#pragma once
// Inputs shared by the kernel benchmarks and the allocation count: a
// synthetic analysis range for the background fit, and the bundled example
// spectrum prepared for a run as the program prepares it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/run_data.hpp"

// The analysis points of a fit: k, absorption and uncertainty, in double as
// the fit takes them.
struct FitInput {
  std::vector<double> x, y, dy;
};

// n grid points from grid index `first` (k = first x 0.0625 1/A on): a
// smooth absorption (a bump above the edge, then a steady fall) with a damped oscillation falling as 1/k^2 and
// a little fixed pseudo-random noise, of the size of a measured spectrum.
// DY is formed as the set-up forms it (a Gaussian fall-off in k / k(n), in
// float, the last point repeating the one before) and everything is widened
// from float, so the fit sees numbers of the same kind as in a run.
FitInput synthetic_fit_input(int first, int n);

// PARFILE and the spectrum it names, read from `dir`, with S replaced by `s`
// and the analysis set up (grid, points, uncertainties, window): ready for
// fit_current_background and evaluate_transform. Throws RunError as a run
// would on input it refuses.
std::unique_ptr<chiextract::detail::RunData> prepared_run(const std::filesystem::path& dir, double s);

// The bundled example (examples/feo of the source tree), unless the
// environment variable CHIEXTRACT_EXAMPLE_DIR names another directory.
std::filesystem::path example_dir();

// A fresh directory under the system temporary directory (TMPDIR), removed
// with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
