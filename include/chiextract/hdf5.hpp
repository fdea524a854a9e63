#pragma once
// HDF5 files of many spectra, as quick-scanning beamlines write them:
// NeXus entries holding stacks [spectra, points] of the energy and the
// chambers' counts, or one group per scan (1.1/measurement/energy_enc,
// 1.1/measurement/I0, ...). A selection names the entries, the datasets
// (paths relative to each entry) and the rows; the spectra selected are then
// read block by block, so that memory does not grow with their number, and
// each is prepared from its arrays exactly as chiextract-prep prepares the
// same numbers given as a column file (the same sort and merge, E0,
// normalisation, binning and PARFILE choice, bit for bit).
//
//   chiextract::PrepOptions opt;           // energy, mu, trans, fluo: dataset paths
//   opt.energy = "data/energy";
//   opt.trans = {"data/I0", "data/I1"};
//   chiextract::Hdf5Selection sel;          // every spectrum of the only entry
//   chiextract::Hdf5Series series = chiextract::Hdf5Series::open("run.h5", opt, sel);
//   for (std::size_t first = 0; first < series.size();) {
//     const chiextract::Hdf5Block block = series.read(first, chiextract::kHdf5BlockSpectra);
//     first += block.spectra.size();
//     for (const chiextract::Hdf5Spectrum& s : block.spectra) {
//       if (s.problem) { /* that spectrum refused: *s.problem */ continue; }
//       chiextract::Prepared p = chiextract::prepare_hdf5(series, s, opt);  // throws Refusal
//     }
//   }
//
// An Hdf5Series holds the open file: open(), read() and fetch() call
// libhdf5 and belong to one thread at a time. decode() and prepare_hdf5()
// call no libhdf5 and read only the series' description, so blocks may be
// decoded and their spectra prepared on several threads at once while one
// thread fetches the next block.
// Every refusal is thrown as chiextract::Refusal, naming the file, the
// entry and the dataset's path. The CMake target is chiextract_hdf5
// (libhdf5's C API, found with find_package(HDF5)).
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chiextract/prep.hpp"

namespace chiextract {

// Spectra per block a reader of a series is advised to ask for: 256
// spectra of 1000 points of three datasets hold 6 MB.
inline constexpr std::size_t kHdf5BlockSpectra = 256;

// Which spectra of the file. The datasets themselves are named by the
// PrepOptions given beside it: energy (--energy PATH; "": the entry's one
// dataset named energy or energy_enc), and one of mu (--mu PATH), trans
// (--trans I0 I1) or fluo (--fluo IF[+IF...] I0), paths relative to each
// entry. A dataset is 1-D [points] (one spectrum per entry) or 2-D
// [spectra, points] (a stack); the energy may be 1-D, shared by a stack,
// or 2-D, one row per spectrum. Units come from each dataset's `units`
// attribute (eV, keV; deg with --dspacing), else the rules of column files.
struct Hdf5Selection {
  // --entry NAME[,NAME...]|all: the top-level groups read, in the order
  // given ("all": every one holding the energy dataset, in the file's order
  // with numbers in names compared as numbers: 2.1 before 10.1; the others,
  // an instrument's or a sample's group, are passed over). Empty: the only
  // top-level group, else a refusal naming them.
  std::vector<std::string> entries;
  // --spectra A:B[:STEP]: the spectra picked from the entries' spectra taken
  // one after the other (every row of each stack; one per entry of 1-D
  // datasets), counted from 0, B excluded, as a Python slice (A or B may be
  // left out: "100:", ":50", "::10"). "": all of them.
  std::string spectra;
  // --time PATH: a dataset of one value per spectrum of each entry (1-D
  // [spectra], or a scalar for an entry of one spectrum), read beside the
  // spectra for the results. "": none.
  std::string time;
  // --ref A B: the datasets of a reference foil measured behind the sample
  // (its mu = ln(A/B)), read beside mu's and shaped like them, for the
  // calibration of each spectrum on its foil's edge. None: no foil.
  std::optional<std::array<std::string, 2>> reference;
};

// One spectrum of a selection, as read: the energy as stored (in the
// dataset's units) and the datasets that form mu, as doubles.
struct Hdf5Spectrum {
  std::size_t index = 0;   // in the selection, from 0
  std::string entry;       // the top-level group
  std::size_t row = 0;     // its row in the entry's stack (0 for 1-D datasets)
  std::vector<double> energy;
  // In the order of the recipe: {mu} for --mu, {I0, I1} for --trans, the
  // parts of IF then I0 for --fluo; then A and B of the selection's
  // reference foil when it has one.
  std::vector<std::vector<double>> columns;
  std::optional<double> time;  // the value of --time's dataset
  // A reason this spectrum cannot be prepared (a value not finite, naming
  // the file, entry, path, row and point); the others of the series can be.
  std::optional<std::string> problem;
};

struct Hdf5Block {
  std::size_t first = 0;              // index of spectra.front() in the selection
  std::vector<Hdf5Spectrum> spectra;  // in the order of the selection
};

// A block's numbers as fetched from the file, not yet decoded
// (Hdf5Series::fetch()): `count` spectra from `first`; opaque to callers.
struct Hdf5Fetched {
  struct Rows;  // of one entry
  std::size_t first = 0, count = 0;
  std::vector<std::shared_ptr<const Rows>> parts;
};

// What a selection resolved to in one entry.
struct Hdf5EntryInfo {
  std::string name;
  std::string nx_class;  // "" when it has no NX_class attribute
  std::string title;     // its `title` dataset or attribute, "" when none
  std::size_t spectra = 0;  // rows of its stacks (1 for 1-D datasets)
  std::size_t points = 0;   // points per spectrum
};

class Hdf5Series {
 public:
  // Opens `file` and resolves the selection in every entry it names: the
  // datasets must exist, be numeric (integer or floating point, chunked and
  // compressed ones too), of rank 1 or 2, their lengths agreeing, and the
  // selection must hold at least one spectrum. Throws Refusal naming the
  // file, the entry and the path (for a missing path, what the entry holds).
  // Reads the whole file once for its SHA-256.
  static Hdf5Series open(const std::filesystem::path& file, const PrepOptions& options,
                         const Hdf5Selection& selection);

  // The same for a file still being written by an acquisition in HDF5's
  // single-writer/multiple-reader mode (SWMR): opened read-only in SWMR read
  // mode, taking no file lock, and not hashed (sha256() is ""). A stack
  // counts the rows that every dataset of the selection (and --time) holds;
  // a stack of no rows yet counts none; the entries are taken up to the
  // first whose datasets are not all there yet; while the writer has the
  // file open, the last entry of 1-D datasets (a scan that may still grow)
  // is not taken. Open it again to see what was appended since.
  static Hdf5Series open_growing(const std::filesystem::path& file, const PrepOptions& options,
                                 const Hdf5Selection& selection);

  Hdf5Series(Hdf5Series&&) noexcept;
  Hdf5Series& operator=(Hdf5Series&&) noexcept;
  ~Hdf5Series();

  std::size_t size() const;  // spectra selected
  const std::filesystem::path& file() const;
  std::string sha256() const;  // of the whole file, 64 hexadecimal digits
  const std::vector<Hdf5EntryInfo>& entries() const;
  // The selection and the datasets used, as JSON text, e.g. {"entries":
  // ["entry"], "energy": "data/energy", "trans": ["data/I0", "data/I1"],
  // "spectra": "0:100", "time": ""}, for a results file's record.
  std::string selection_json() const;
  // The entry and row of spectrum `index` of the selection (no reading).
  std::pair<std::string, std::size_t> locate(std::size_t index) const;

  // Reads spectra [first, first + count) of the selection: fewer at its
  // end, or when so many would hold more than 64 MB of numbers (very long
  // spectra), never none before size(); the next block starts at
  // first + spectra.size(). Throws Refusal naming the file, the entry and
  // the path when libhdf5 cannot read them (a damaged file).
  Hdf5Block read(std::size_t first, std::size_t count) const;
  // read() in two steps: fetch() makes the libhdf5 calls, which for the
  // chunks of a stack of floats or doubles compressed with shuffle and
  // deflate only hand over their bytes as stored; decode() does the rest
  // (inflating, the values' checks) without libhdf5, so that one thread
  // may fetch the next block while others decode theirs. read(first,
  // count) is decode(fetch(first, count)), the same spectra.
  Hdf5Fetched fetch(std::size_t first, std::size_t count) const;
  Hdf5Block decode(const Hdf5Fetched& fetched) const;

  // The description prepare_hdf5() reads, and the state open() builds;
  // opaque to callers.
  struct Description;
  struct State;
  const Description& description() const;
  explicit Hdf5Series(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// Prepares one spectrum read from `series` as chiextract-prep prepares the
// same numbers given as a column file of an energy column and the columns of
// the recipe, labelled with the datasets' names and units. A selection with
// a reference foil calibrates each spectrum on it: `target` says where its
// edge goes (its `ref` is the selection's; null: the edge is found and the
// energies stay as measured, as for the spectrum a series is aligned on). options.e0 (when
// set) is used instead of finding E0: for `--e0 first`, the caller prepares
// the first spectrum and gives its E0 to the others. options.name "" names
// it after the file and its index (FILE_N, 12 characters). The provenance
// names the file, its SHA-256, the entry, the row and the paths. Calls no
// libhdf5; throws Refusal naming the file, the entry and the row.
Prepared prepare_hdf5(const Hdf5Series& series, const Hdf5Spectrum& spectrum,
                      const PrepOptions& options, const RefCalibration* target = nullptr);

// How long the child process of walk_hdf5_in_child_first() may take over
// one file's structure before the file is refused.
inline constexpr std::chrono::milliseconds kHdf5ChildWalkBound{30000};

// From this call on, list_hdf5(), Hdf5Series::open() and open_growing()
// first let a forked child process do the same walk of the file's
// structure (groups, links, attributes, datasets' types and shapes), and
// refuse the file ("Error: libhdf5 could not read FILE's structure: the
// file is damaged (the reader stopped on signal SIGSEGV)") when the child
// dies, fails or outlasts `bound`: libhdf5 1.10 crashes on some damaged
// files rather than report them. One fork per file opened (about 1 ms).
// The programs call it first thing in main(), before any thread exists,
// and open files while no other thread runs in libhdf5; the Python module
// calls it as it is imported and makes its libhdf5 calls holding the
// interpreter's lock.
void walk_hdf5_in_child_first(std::chrono::milliseconds bound = kHdf5ChildWalkBound);

// True while a writer has `file` open (the flag libhdf5 sets in the
// superblock of files written in SWMR mode, cleared when it closes them).
bool hdf5_writer_open(const std::filesystem::path& file);

// True when `file` starts with HDF5's signature (at 0, 512, 1024, ...).
bool is_hdf5_file(const std::filesystem::path& file);
// True when `file` is to be read as HDF5: it has HDF5's signature, or its
// name ends in .h5, .hdf5, .hdf, .nxs or .nx5 (so that a file so named
// that is not HDF5 is refused as not one, not read as columns).
bool hdf5_input(const std::filesystem::path& file);

// chiextract-prep --list: what the file holds.
struct Hdf5DatasetInfo {
  std::string path;                // relative to its entry
  std::vector<std::size_t> shape;  // {} for a scalar
  std::string dtype;               // "float64", "float32", "int32", "uint16", ...
  std::string units;               // its `units` attribute, "" when none
};
struct Hdf5GroupInfo {
  std::string path;    // relative to its entry ("" for the entry itself)
  std::string signal;  // of an NXdata group
  std::vector<std::string> axes;
};
struct Hdf5ListedEntry {
  std::string name;
  std::string nx_class;
  std::string title;
  std::vector<Hdf5DatasetInfo> datasets;  // every numeric dataset, in the file's order
  std::vector<Hdf5GroupInfo> nxdata;      // the NXdata groups
};
struct Hdf5Listing {
  std::vector<Hdf5ListedEntry> entries;
};

// Lists every top-level group of `file`. Throws Refusal naming the file
// when it is not HDF5 or cannot be read.
Hdf5Listing list_hdf5(const std::filesystem::path& file);
// The listing as the program prints it, and as JSON:
// {"entries": [{"name", "nx_class", "title", "datasets": [{"path", "shape",
// "dtype", "units"}], "nxdata": [{"path", "signal", "axes"}]}]}.
std::string hdf5_listing_text(const Hdf5Listing& listing);
std::string hdf5_listing_json(const Hdf5Listing& listing);

}  // namespace chiextract
