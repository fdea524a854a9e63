// The rows of the table of user mistakes that are of results files and
// batches: a series into one results file, what its file holds, the
// batch's words about it.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "user_mistakes.hpp"

namespace e2e {

namespace {

const std::string kSharedPar = "'x.dat' 30 600 50 550 0.5 2 0.3\n";  // for a list of prepared folders

// Spectra no one can prepare, for two reasons in turn: a NaN in I1 (even
// spectra), no edge at all (odd ones: I1 = I0, so mu = 0).
void refused_counts(hsize_t k, std::span<double> i0, std::span<double> i1) {
  // Of 130 spectra, 0, 2, ... 128 get the NaN and 1, 3, ... 129 the flat mu: the 65 and 65 that
  // kRefusedSaid counts. Its words also hold the index 100, so the two change together.
  if (k % 2 == 0)
    i1[100] = std::nan("");
  else
    std::copy(i0.begin(), i0.end(), i1.begin());
}
// The same for the first three spectra only.
void first_three_refused(hsize_t k, std::span<double> i0, std::span<double> i1) {
  // Spectra 0 and 2 get the NaN and 1 has no edge: 3 refused for 2 reasons, which leaves spectrum
  // 3 the first that prepares.
  if (k < 3) refused_counts(k, i0, i1);
}

// What the batch says of an HDF5 stack of refused_counts' 130 spectra.
const std::vector<std::string> kRefusedSaid = {
    "130 of 130 spectra were refused, for 2 reasons:",
    "  65 like spectrum 0 (entry:0): Error: file q.h5, entry 'entry', spectrum 0 (row 0): data/I1 holds NaN at point 100",
    "  65 like spectrum 1 (entry:1): Error: file q.h5, entry 'entry', spectrum 1 (row 1): no rise in the data"};

// The texts of row `row` of a results file's text dataset, and a number of
// its flags (the file read with libhdf5 as any reader would).
std::string results_text(const fs::path& file, const char* dataset, hsize_t row) {
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t d = H5Dopen2(f, dataset, H5P_DEFAULT);
  const hid_t type = H5Dget_type(d);
  // The size of a fixed-length string type is its byte count, so the buffer below holds one row's
  // text.
  const std::size_t length = H5Tget_size(type);
  const hid_t space = H5Dget_space(d);
  const hsize_t one = 1;
  // Start `row`, count 1: one element of a one-dimensional dataset. The memory space below has one
  // element too, since H5Dread needs equal counts on both sides.
  H5Sselect_hyperslab(space, H5S_SELECT_SET, &row, nullptr, &one, nullptr);
  const hid_t memory = H5Screate_simple(1, &one, nullptr);
  std::string text(length, '\0');
  H5Dread(d, type, memory, space, H5P_DEFAULT, text.data());
  // The file is closed last: by default libhdf5 keeps a file open while objects in it are still
  // open.
  for (const hid_t s : {memory, space}) H5Sclose(s);
  H5Tclose(type);
  H5Dclose(d);
  H5Fclose(f);
  // The text ends at its first NUL; with none, find gives npos and the whole buffer is returned.
  return text.substr(0, text.find('\0'));
}
std::uint32_t results_flags(const fs::path& file, hsize_t row) {
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t d = H5Dopen2(f, "/entry/results/flags", H5P_DEFAULT);
  const hid_t space = H5Dget_space(d);
  const hsize_t one = 1;
  H5Sselect_hyperslab(space, H5S_SELECT_SET, &row, nullptr, &one, nullptr);
  const hid_t memory = H5Screate_simple(1, &one, nullptr);
  // No bit is set to begin with, so a value left unread fails the test of bits in check_series.
  std::uint32_t v = 0;
  H5Dread(d, H5T_NATIVE_UINT32, memory, space, H5P_DEFAULT, &v);
  for (const hid_t s : {memory, space}) H5Sclose(s);
  H5Dclose(d);
  H5Fclose(f);
  return v;
}

// A PDF's title (its info dictionary's, in UTF-16 hex as cairo writes it),
// the characters beyond ASCII as '?'.
std::string pdf_title(const std::string& pdf) {
  const std::size_t at = pdf.find("/Title <FEFF");
  if (at == std::string::npos) return "";
  std::string title;
  // The 12 characters skipped are the key, the bracket and the byte order mark FEFF. Each four hex
  // digits after them are one UTF-16 unit, up to the closing '>': 0071 is 113, 'q'.
  for (std::size_t i = at + 12; i + 4 <= pdf.size() && pdf[i] != '>'; i += 4) {
    const unsigned unit = static_cast<unsigned>(std::stoul(pdf.substr(i, 4), nullptr, 16));
    title += unit < 128 ? static_cast<char>(unit) : '?';
  }
  return title;
}

}  // namespace

// Exit status 1 goes with refused spectra, 0 with runs that only warn. Where a row checks
// out.h5.parts, it must be absent after a finished batch; the row of the dead writer expects it
// beside out.h5, because that run can still be resumed.
std::vector<Mistake> series_mistakes() {
  return {
      {"an HDF5 stack whose every spectrum is refused, into a results file",
       {quick_scans_h5("q.h5", 130, 1, false, refused_counts), text_file("p.par", kSharedPar)}, kBatch,
       {"--quiet", "q.h5", "--trans", "data/I0", "data/I1", "p.par", "--results", "out.h5"}, 1, kRefusedSaid,
       {"out.h5"}, {"out.h5.parts"}},
      {"the same without a PARFILE: none is chosen, and every spectrum is a refused row all the same",
       {quick_scans_h5("q.h5", 130, 1, false, refused_counts)}, kBatch,
       {"q.h5", "--trans", "data/I0", "data/I1", "--results", "out.h5"}, 1, kRefusedSaid, {"out.h5"},
       {"out.h5.parts"}, {"runs with the PARFILE chosen"}},
      {"an HDF5 stack whose first spectra are refused: the PARFILE of the first that prepares",
       {quick_scans_h5("q.h5", 6, 1, false, first_three_refused)}, kBatch,
       {"q.h5", "--trans", "data/I0", "data/I1", "--results", "out.h5"}, 1,
       {"every spectrum runs with the PARFILE chosen for spectrum 3, the first that prepares: 'q_3.dat' 30 ",
        "3 of 6 spectra were refused, for 2 reasons:"},
       {"out.h5"}, {"out.h5.parts"}, {"'' 0 0 0 0 0 0 0"}},
      {"a PARFILE given with a list of prepared folders runs every spectrum",
       {raw_file("feo_rt1.xdi"), raw_file("ni_metal_rt.xdi"),
        ran(kPrep, {"--dir", "p", "feo_rt1.xdi", "ni_metal_rt.xdi"}), text_file("shared.par", kSharedPar)},
       kBatch, {"--quiet", "--no-report", "--list", "p/spectra.csv", "shared.par"}, 0,
       {"Warning: the PARFILE given, shared.par, runs every spectrum of p/spectra.csv: the 2 folders' own "
        "PARFILEs were not used (p/feo_rt1/PARFILE, p/ni_metal_rt/PARFILE)"},
       {"batch/feo_rt1/FT.DAT", "batch/ni_metal_rt/FT.DAT"}, {}},
      {"the same into a results file",
       {raw_file("feo_rt1.xdi"), ran(kPrep, {"--dir", "p", "feo_rt1.xdi"}), text_file("shared.par", kSharedPar),
        text_file("l.txt", "p\n")},
       kBatch, {"--quiet", "--list", "l.txt", "shared.par", "--results", "out.h5"}, 0,
       {"the folder's own PARFILE was not used (p/PARFILE)"}, {"out.h5"}, {"out.h5.parts"}},
      {"lowR_high and beyond_data, the summary's words, reach a results file's flags",
       {text_file("s.par", "'x.dat' 30 1000 50 800 0.5 2 1.8\n"), copy_of(kFeoData), text_file("l.txt", "feo.dat\n")},
       kBatch, {"--quiet", "--list", "l.txt", "s.par", "--results", "out.h5"}, 0, {}, {"out.h5"}, {}},
      {"an SWMR writer that died, followed until --idle",
       {quick_scans_h5("q.h5", 5, 1, false, {}, true)}, kBatch,
       {"--quiet", "q.h5", "--trans", "data/I0", "data/I1", "--results", "out.h5", "--follow", "--idle", "1"}, 0,
       {"the writer of q.h5 has not closed it (it stopped writing, or died): out.h5 holds the 5 spectra complete "
        "so far, and out.h5.parts the rest of the run; if the writer goes on, the same command with --resume goes on"},
       {"out.h5", "out.h5.parts"}, {}},
      {"--list of an HDF5 file of eleven scans, in the order --entry all reads them",
       {quick_scans_h5("scans.h5", 1, 11)}, kPrep, {"scans.h5", "--list"}, 0, {}, {}, {"PARFILE"}, {}, false,
       {"\n2.1\n", "\n3.1\n", "\n9.1\n", "\n10.1\n", "\n11.1\n"}},
      {"a series given a far --e0: each row's message says so",
       {quick_scans_h5("q.h5", 3)}, kBatch,
       {"--quiet", "q.h5", "--trans", "data/I0", "data/I1", "--e0", "6540", "--results", "out.h5"}, 0, {},
       {"out.h5"}, {}},
      {"a spectrum of an HDF5 series' results file plotted: titled with its name",
       {quick_scans_h5("q.h5", 5),
        ran(kBatch, {"--quiet", "q.h5", "--trans", "data/I0", "data/I1", "--results", "out.h5"})},
       kPlot, {"out.h5", "--spectrum", "3", "-o", "s3.pdf"}, 0, {"wrote s3.pdf"}, {"s3.pdf"}, {}},
  };
}

// Extra checks of a row beyond its words and files.
void check_series(const Mistake& m, const Scratch& dir) {
  if (m.name == "an HDF5 stack whose every spectrum is refused, into a results file") {
    // Rows count from 0, so 129 is the last of 130; row 128 is even and must carry the NaN reason.
    EXPECT_EQ(results_text(dir.file("out.h5"), "/entry/results/name", 129), "entry:129");
    EXPECT_TRUE(contains(results_text(dir.file("out.h5"), "/entry/results/message", 128), "holds NaN at point 100"));
  }
  if (m.name == "an HDF5 stack whose first spectra are refused: the PARFILE of the first that prepares") {
    // The PARFILE chosen for spectrum 3 must be stored for row 5 under that row's own file name.
    // The limits after the first are not compared.
    EXPECT_TRUE(results_text(dir.file("out.h5"), "/entry/process/parfiles", 5).starts_with("'q_5.dat' 30 "));
  }
  if (m.name == "a PARFILE given with a list of prepared folders runs every spectrum") {
    // The name in kSharedPar, x.dat, gives way to the spectrum's own, while its seven numbers stay
    // as given.
    EXPECT_EQ(dir.read("batch/feo_rt1/PARFILE"), "'feo_rt1.dat' 30 600 50 550 0.5 2 0.3\n");
    const std::string summary = dir.read("batch/summary.csv");
    EXPECT_TRUE(contains(summary, "run with the PARFILE given, not p/feo_rt1/PARFILE")) << summary;
    EXPECT_TRUE(contains(summary, "run with the PARFILE given, not p/ni_metal_rt/PARFILE")) << summary;
  }
  if (m.name == "the same into a results file") {
    EXPECT_TRUE(contains(results_text(dir.file("out.h5"), "/entry/results/message", 0),
                         "run with the PARFILE given, not p/PARFILE"));
    EXPECT_EQ(results_text(dir.file("out.h5"), "/entry/process/parfiles", 0), "'feo_rt1.dat' 30 600 50 550 0.5 2 0.3\n");
  }
  if (m.name == "lowR_high and beyond_data, the summary's words, reach a results file's flags") {
    // bit 6 lowR_high, bit 7 beyond_data (the file's flags' names attribute says so)
    const std::uint32_t flags = results_flags(dir.file("out.h5"), 0);
    // Masks 64 and 128 must both be set; other bits are free. The row's PARFILE brings them about
    // with S=1.8 and with X2=1000, past data that end at 961.1638 eV.
    EXPECT_TRUE((flags & (1u << 6)) && (flags & (1u << 7))) << flags;
  }
  if (m.name == "a series given a far --e0: each row's message says so") {
    // Row 2 is the last of three. Its I1 is scaled by 0.98, which adds the same 0.0202 to
    // ln(I0/I1) at every point, so the edge stays at 6556.98 eV and 6556.98 - 6540 = 16.98.
    const std::string message = results_text(dir.file("out.h5"), "/entry/results/message", 2);
    EXPECT_TRUE(contains(message, "--e0 6540.00 eV lies 16.98 eV below the data's own edge")) << message;
  }
  if (m.name == "a spectrum of an HDF5 series' results file plotted: titled with its name") {
    const std::string title = pdf_title(dir.read("s3.pdf"));
    EXPECT_TRUE(title.starts_with("q_3 (spectrum 3 of out.h5)")) << title;
  }
}

}  // namespace e2e
