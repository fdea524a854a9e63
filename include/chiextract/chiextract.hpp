#pragma once
// chiextract as a library: one reduction of an X-ray absorption spectrum to
// chi(k) and its Fourier transform, in memory.
//
//   chiextract::Parameters par = chiextract::read_parfile("PARFILE");
//   chiextract::Spectrum sp = chiextract::read_spectrum("feo.dat");
//   chiextract::Reduction r = chiextract::reduce(par, sp, chiextract::Variant::difference);
//   chiextract::write_run(r, "out");
//
// The library keeps no global mutable state, never uses the current
// directory implicitly and never writes to the standard streams: reductions
// on several threads at once give the same bytes as separate processes.
// Every refusal is thrown as chiextract::Refusal carrying the message the
// programs print.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "chiextract/constants.hpp"

namespace chiextract {

// The library's version, "1.0.0".
std::string_view version();

// The eight values of PARFILE. X2 > 25 puts the limits (and the spectrum's
// abscissae) on the energy scale, eV above the edge; otherwise they are k in
// 1/A. S > 0 fixes the smoothing, S <= 0 searches it.
struct Parameters {
  std::string FNAME;  // the spectrum file as PARFILE names it (at most 16 characters are kept)
  float X1 = 0, X2 = 0;    // analysis range
  float XX1 = 0, XX2 = 0;  // Fourier window
  float FLAT = 0;          // flat fraction of the window, 0 to 1
  int KPOWER = 0;          // power of k for the weighting
  double S = 0;            // smoothing parameter
  // What read_parfile found: the file name as PARFILE writes it when it is
  // longer than the 16 characters kept (else empty), and warnings such as
  // values beyond the eight read. reduce passes the warnings on.
  std::string FNAME_as_written = {};
  std::vector<std::string> warnings = {};
};

// A spectrum: its title and its points, abscissa x (eV above the edge or k
// in 1/A, as Parameters::X2 decides) and absorption mu, as 32-bit values.
struct Spectrum {
  std::string title;   // at most 128 characters are kept
  std::vector<float> x;
  std::vector<float> mu;
  std::string source;  // the file name that messages show ("" for a spectrum made in memory)
  // What reading the file found suspect (a record holding one number whose
  // pair takes a value of the next record); reduce passes them on.
  std::vector<std::string> warnings = {};
};

// How chi(k) is formed from the absorption and the fitted background.
enum class Variant {
  difference,  // chiextract: absorption - background
  normalised,  // chiextract_norm: (absorption - background) / background
};

// A run that cannot go on; what() is exactly the message the program prints.
// `log` holds the log lines written before the refusal (HISTORY.DAT as the
// program leaves it) and `warnings` the warnings given before it.
class Refusal : public std::runtime_error {
 public:
  explicit Refusal(const std::string& message, std::string log = {},
                   std::vector<std::string> warnings = {});
  const std::string& log() const { return log_; }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  std::string log_;
  std::vector<std::string> warnings_;
};

// One pass of the fit: the search line's figures and, for a pass that
// reached the transform, the measures line's.
struct Pass {
  int L = 0;          // number of the fit (0 for the one fit of a fixed S)
  int J = 0;          // decade of the search (0 for a fixed S)
  float S = 0;        // smoothing parameter of the fit
  float B = 0;        // roughness of the fitted background
  float DLIM = 0;     // roughness limit, 0.02*D
  bool transformed = false;
  float HR = 0, HM = 0, HN = 0, HMLIM = 0, HRDIF = 0;  // HR, HM, HN, 0.05*HM, HR-HN
};

// Everything one run shows.
struct Reduction {
  std::optional<Variant> variant;  // always set by reduce; read_run cannot tell it
  Parameters parameters;
  std::string title;      // the title padded to 128 characters
  std::string echo;       // the parameter echo line
  std::string log;        // HISTORY.DAT: every log line in order, each ended by LF
  std::vector<Pass> passes;
  bool searched = false;  // S was searched (S <= 0 in PARFILE)
  float S = 0;            // the S of the last fit (BGR.DAT's header)
  std::array<float, 4> window{};  // window corners, 1/A
  float kmin = 0, kmax = 0;       // the analysis range as converted, 1/A
  int NR = 0;                     // analysis points
  int beyond_data = 0;            // analysis points past the spectrum's last abscissa
  // The warnings of the run, whole lines: those of reading PARFILE and the
  // spectrum, of the set-up, and the note on a low-R level far above the
  // search's target (see low_r_note_due).
  std::vector<std::string> warnings;

  // The four tables: CHI.DAT (k, chi), BGR.DAT (k, background),
  // CHIKN.DAT (k_grid, chikw) with NR rows each; FT.DAT (r, ft_re, ft_im,
  // ft_mod) with 325 rows. The headers as the tables hold them.
  std::vector<float> k, chi, background;
  std::vector<float> k_grid, chikw;
  std::vector<float> r, ft_re, ft_im, ft_mod;
  std::string window_header, range_header;

  // The log's lines without their LF.
  std::vector<std::string_view> log_lines() const;
  // What the program shows on the console for this run (console.txt).
  std::string console() const;
};

// The low-R level of a finished fit far above what the smoothing search
// aims at (HR - HN up to 0.05 HM): HR - HN above kLowRNoteShare x HM. The
// background then leaves much of the signal below 0.5 A; a milder sign than
// HR - HN above HM.
inline constexpr float kLowRNoteShare = 0.5f;  // ten times the aim
bool low_r_note_due(const Pass& last_measured);

// Receives each log line (without LF) as soon as it is known, and each
// warning; either may be empty. A sink that throws stops the reduction with
// its exception.
struct LogSink {
  std::function<void(std::string_view)> line;
  std::function<void(std::string_view)> warning;
};

// One whole run in memory. Throws Refusal with the program's message when
// the run must stop.
Reduction reduce(const Parameters& par, const Spectrum& spectrum, Variant variant,
                 LogSink sink = {});

// PARFILE and a spectrum file, read with the programs' readers and their
// refusals (thrown as Refusal). The spectrum's `source` is `path` as given.
Parameters read_parfile(const std::filesystem::path& path);
Spectrum read_spectrum(const std::filesystem::path& path);

// PARFILE's text read as read_parfile reads the file; messages name it `name`.
Parameters parse_parfile(std::string_view text, std::string_view name);

// A spectrum file's text read as read_spectrum reads the file; messages and
// the spectrum's `source` name it `name`.
Spectrum parse_spectrum(std::string_view text, std::string_view name);

// The echo line a run of these parameters starts its log with.
std::string echo_line(const Parameters& par);

// The text of PARFILE for these values, one line, that reads back as the
// same values.
std::string parfile_text(const Parameters& par);

// Writes HISTORY.DAT, the four tables and console.txt into `dir` (which
// must exist), each under a temporary name renamed when complete. Throws
// Refusal ("Error writing file ...") when a file cannot be written.
void write_run(const Reduction& reduction, const std::filesystem::path& dir);

// Writes only the four tables into `dir`, as the programs leave them.
void write_tables(const Reduction& reduction, const std::filesystem::path& dir);

// The four tables' file names and texts, byte for byte as write_tables
// writes them (FT.DAT, CHI.DAT, CHIKN.DAT, BGR.DAT).
struct TableFile {
  std::string file;
  std::string text;
};
std::array<TableFile, 4> table_files(const Reduction& reduction);

// The weight of the flat-topped Hann window with these corners (1/A) at
// each point of the k grid, k = i x 0.0625 1/A: the factor by which the
// transform multiplies k^KPOWER chi(k) there, computed by the transform's
// own window routine (so a table of it matches CHIKN.DAT's products).
std::array<float, kGridPoints> window_weights(const std::array<float, 4>& window);

// Reads a finished run folder back: the four tables (values as the tables
// hold them, 7 significant digits), their headers, HISTORY.DAT with its
// passes, and from them the title, window, range, S and NR; PARFILE too
// when the folder holds one (else `parameters` stays empty and `searched`
// is told from the log). Throws Refusal naming the file when a file is
// missing or not of the programs' shape.
Reduction read_run(const std::filesystem::path& dir);

}  // namespace chiextract
