#include "results_run.hpp"

#include <random>
#include <system_error>

#include "io/output_files.hpp"
#include "results/results_file.hpp"

using chiextract::detail::write_text;

namespace results = chiextract::results;

namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with it.
struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path = fs::temp_directory_path() / ("chiextract-plot-" + std::to_string(seed()));
      std::error_code ec;
      if (fs::create_directory(path, ec)) return;
    }
    throw chiextract::Refusal("Error creating folder " + path.string() + ": it cannot be created");
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

ResultsRun results_run(const fs::path& file, std::size_t index) {
  try {
    const results::SeriesHeader header = results::read_header(file);
    const results::SpectrumResult s = results::read_spectrum_result(file, index);
    if (s.refused)
      throw chiextract::Refusal("Error: spectrum " + std::to_string(index) + " (" + s.name + ") of " +
                                file.string() + " was refused: " + s.message);
    // The library reads a run back from its files, the passes from its log:
    // the row is written out as the folder of that run and read so.
    chiextract::Reduction tables;
    tables.window_header = s.window_header;
    tables.range_header = s.range_header;
    tables.NR = static_cast<int>(s.chi.size());
    tables.k = s.k;
    tables.chi = s.chi;
    tables.background = s.background;
    tables.k_grid = s.k_grid;
    tables.chikw = s.chikw;
    tables.r = s.r;
    tables.ft_re = s.ft_re;
    tables.ft_im = s.ft_im;
    tables.ft_mod = s.ft_mod;
    const ScratchFolder dir;
    chiextract::write_tables(tables, dir.path);
    write_text(dir.path, "HISTORY.DAT", s.log);
    write_text(dir.path, "PARFILE", s.parfile);
    chiextract::Reduction run = chiextract::read_run(dir.path);
    run.variant = results::variant_named(header.variant);
    // The spectrum's own title (an HDF5 entry's, with its index there) says
    // less than the name the batch's report, summary and tune page show.
    run.title = s.name + " (spectrum " + std::to_string(index) + " of " + file.filename().string() + ")";
    return ResultsRun{std::move(run), s.name};
  } catch (const results::ResultsError& e) {
    throw chiextract::Refusal(e.what());
  }
}
