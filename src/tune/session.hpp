#pragma once
// A tuning session: the spectra named on the command line, each reduced
// again for every change of its controls, and saved as the programs would
// leave it.
//
// A path names one of:
//   - a folder holding a PARFILE and the spectrum it names (what
//     chiextract-prep writes, or a run folder): Save writes PARFILE and the
//     run's files there;
//   - a batch output folder (summary.csv and a folder per spectrum): its
//     spectra, refused and flagged ones first; Save puts the parameters into
//     OUT/tune.csv, a list that chiextract-batch --list runs again;
//   - a results file of chiextract-batch --results (OUT.h5) made from a
//     list: its spectra, refused and flagged first, each read again from
//     the list's spectrum file once the list is found unchanged (its
//     sha256 as recorded); Save puts the parameters into OUT.tune.csv;
//   - a raw beamline file: prepared as chiextract-prep prepares it, E0 and
//     the pre-/post-edge ranges among the controls; Save writes what chiextract-prep writes (NAME.dat,
//     PARFILE, NAME.prep.json) and the run's files into the output folder.
// Spectra are named by their path (a batch's as OUT/NAME), and a request
// naming any other path is refused.
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "chiextract/hdf5.hpp"
#include "chiextract/prep.hpp"
#include "results/results_file.hpp"
#include "tune/json.hpp"
#include "tune/values.hpp"

namespace chiextract::tune {

enum class Kind { folder, batch_spectrum, raw, results_spectrum };

inline constexpr std::string_view kBatchList = "tune.csv";  // Save's list in a batch folder
// The kind as the page names it.
constexpr std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::raw: return "raw";
    case Kind::batch_spectrum: return "batch";
    case Kind::results_spectrum: return "results";
    case Kind::folder: break;
  }
  return "folder";
}

inline constexpr std::string_view kResultsList = ".tune.csv";  // OUT.h5's list: OUT.tune.csv beside it
inline constexpr std::string_view kResultsParfile = ".tune.PARFILE";  // for an HDF5 series: OUT.tune.PARFILE

// One spectrum of the session, as it was found; its files are read when it
// is first shown.
struct Item {
  std::string path;  // its name in requests: a path as given, or OUT/NAME
  Kind kind = Kind::folder;
  std::filesystem::path folder;  // the folder (a batch spectrum's run folder)
  std::filesystem::path file;    // a raw file
  std::filesystem::path batch;   // a batch spectrum's OUT
  std::string name;              // a batch spectrum's NAME
  // A batch spectrum's summary row: status (ok, refused), flags, message.
  std::string status, flags, message;
  std::size_t index = 0;  // a results file's spectrum: its row
};

struct SessionOptions {
  bool norm = false;                 // new runs as chiextract_norm
  chiextract::PrepOptions prep;      // for raw files
  std::string group;                 // --group: the group of an Athena project to prepare ("": none)
  std::filesystem::path output;      // where a raw file's Save writes ("": the current directory)
};

// The items a command line names, in its order (a batch's spectra refused
// first, then flagged, then the rest, each in the summary's order). Throws
// chiextract::Refusal naming a path that is none of the three.
std::vector<Item> find_items(const std::vector<std::filesystem::path>& paths);

class Session {
 public:
  Session(std::vector<Item> items, SessionOptions options);

  const std::vector<Item>& items() const { return items_; }
  // The item of that path; null for a path the command line did not give.
  const Item* find(std::string_view path) const;

  // The item's controls as its files give them (a batch spectrum's as last
  // saved in the session), its scale and program, with its first reduction.
  Json open(const Item& item);
  // The reduction of these controls: figure_data(), or {ok: false,
  // message, log, warnings} with the program's refusal.
  Json reduce(const Item& item, const Controls& controls);
  // Saves them (see above): {ok: true, files: [...]}, or the refusal; a
  // refused reduction writes nothing.
  Json save(const Item& item, const Controls& controls);

 private:
  // What a raw file's preparation was made with beyond the command line's
  // options: E0 and the pre-/post-edge ranges moved on the page.
  struct PrepChoice {
    std::optional<double> e0;
    std::optional<std::array<double, 2>> pre, post;
    bool operator==(const PrepChoice&) const = default;
  };
  struct Loaded {
    chiextract::Spectrum spectrum;
    chiextract::Parameters parameters;
    chiextract::Variant variant = chiextract::Variant::difference;
    std::optional<chiextract::Prepared> prepared;  // a raw file's, for the choice it was made with
    PrepChoice made;                               // that choice
    double first_e0 = 0;                           // the E0 of its first preparation
    std::array<std::string, 2> pre_shown, post_shown;  // the ranges the page was first shown
  };
  struct Run {
    chiextract::Parameters parameters;
    chiextract::Reduction reduction;
    const chiextract::Spectrum* spectrum = nullptr;
  };

  Loaded& loaded(const Item& item);                       // under mutex_
  // The page's E0 and ranges as a choice: each left as first shown is no choice.
  static PrepChoice choice_of(const Loaded& l, const Controls& controls);
  const chiextract::Prepared& prepared(const Item& item, Loaded& l, const Controls& controls);
  Run run(const Item& item, const Controls& controls);     // under mutex_
  Json save_batch_list(const Item& item, const chiextract::Parameters& par);
  Json save_results_list(const Item& item, const chiextract::Parameters& par);
  // Where a results file's spectra came from (under mutex_): found once,
  // with the file's first spectrum opened; each row is read when it is
  // opened.
  struct ResultsSource {
    std::size_t rows = 0;            // rows of the file its source still holds
    std::vector<std::string> paths;  // a list's spectrum files, in its rows' order
    std::vector<std::string> names;  // their names as the batch gave them
    chiextract::Variant variant = chiextract::Variant::difference;
    // For a results file of an HDF5 series: the series as the batch selected
    // it, and the recipe of its datasets.
    std::optional<chiextract::Hdf5Series> series;
    chiextract::PrepOptions recipe;
  };
  static ResultsSource hdf5_source(const std::filesystem::path& file, const results::SeriesHeader& h,
                                   const Json& selection);
  const ResultsSource& results_source(const std::filesystem::path& file);
  // A row's spectrum and the parameters it ran with, read again from its source.
  void load_results_row(const Item& item, Loaded& l);
  std::map<std::filesystem::path, ResultsSource> sources_;
  // Takes the parameters an earlier session saved into OUT/tune.csv as the
  // batch's saved ones (once per batch folder; those saved since stay).
  void read_batch_list(const std::filesystem::path& batch);

  std::vector<Item> items_;
  SessionOptions options_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Loaded>> loaded_;
  std::map<std::string, chiextract::Parameters> saved_;  // batch spectra saved, by path
  std::vector<std::filesystem::path> lists_read_;        // batch folders whose tune.csv was read
};

}  // namespace chiextract::tune
