// The programs' files: PARFILE and the spectrum read in, a run folder
// written out and read back.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "chiextract/chiextract.hpp"
#include "io/fields.hpp"
#include "io/input_files.hpp"
#include "io/lines.hpp"
#include "io/output_files.hpp"
#include "io/records.hpp"
#include "io/run_error.hpp"

namespace chiextract {

using detail::LineField;
using detail::MeasuresLayout;
using detail::ParameterRecord;
using detail::ReadingNotes;
using detail::RunError;
using detail::SearchLayout;
using detail::SpectrumRecord;
using detail::field_text;
using detail::file_error;
using detail::kMeasuresLine;
using detail::kRangeHeader;
using detail::kSearchLine;
using detail::kWindowHeader;
using detail::library_parameters;
using detail::library_spectrum;
using detail::read_parameters;
using detail::read_text_file;
using detail::shown_path;
using detail::table_text;
using detail::text_lines;
using detail::without_trailing_blanks;
using detail::write_table;
using detail::write_text;

namespace {

constexpr const char* kHistory = "HISTORY.DAT";
// Written by write_run but not read by read_run, since Reduction::console builds it again from the
// log and the title.
constexpr const char* kConsole = "console.txt";

// The lines of a text; Windows line ends read like LF.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so its buffer must outlive them and stay unchanged.
  std::vector<std::string_view> lines = text_lines(text);
  for (std::string_view& line : lines)
    if (line.ends_with('\r')) line.remove_suffix(1);
  return lines;
}

// A number as the tables and log lines print it: fixed or E notation,
// possibly without a zero before the point; asterisks (a value that did not
// fit its field) read as NaN. Empty when the text is no number.
std::optional<float> field_value(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  text = without_trailing_blanks(text);
  if (text.empty()) return std::nullopt;
  // Giving NaN rather than nothing keeps a row with an overflowed value readable; read_table would
  // refuse it otherwise.
  if (text.find_first_not_of('*') == std::string_view::npos) return std::nanf("");
  std::string digits(text);
  // from_chars takes no leading '+' and needs a digit before the point.
  if (digits.front() == '+') digits.erase(0, 1);
  const bool negative = !digits.empty() && digits.front() == '-';
  // The sign decides where the zero goes: ".5" becomes "0.5" and "-.25" becomes "-0.25". The size
  // test keeps a lone "-" from being indexed past its end.
  if (digits.size() > (negative ? 1u : 0u) && digits[negative ? 1 : 0] == '.')
    digits.insert(negative ? 1 : 0, "0");
  float v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Both tests are needed: from_chars stops quietly at the first character it cannot use, so
  // "1.5x" yields 1.5 with `end` at the x, while a value outside float's range is reported in
  // `ec`.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

RunError shape_error(const std::string& file, std::size_t line, const std::string& detail) {
  return file_error("reading", file, "line " + std::to_string(line) + ": " + detail);
}

struct TableText {
  std::string header;
  // Indexed by column, then row. The columns come out equally long, because read_table refuses a
  // row that does not fill them exactly.
  std::vector<std::vector<float>> columns;
};

// A table of `width` columns: a header line, then rows of that many numbers.
TableText read_table(const std::filesystem::path& dir, const char* name, std::size_t width) {
  const std::string shown = shown_path(dir, name);
  const std::string text = read_text_file((dir / name).string(), shown);
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.empty()) throw file_error("reading", shown, "the file is empty");
  TableText table{std::string(lines[0]), std::vector<std::vector<float>>(width)};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view rest = lines[i];
    std::size_t count = 0;
    while (true) {
      const std::size_t start = rest.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      // The last value on a line has no blank after it; find_first_of then returns npos, which min
      // cuts to the remaining length.
      const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
      const std::optional<float> v = field_value(rest.substr(0, end));
      if (!v) throw shape_error(shown, i + 1, "a value that is not a number");
      // Values beyond `width` are counted but not stored, so that the error below can report how
      // many the row holds. A blank line counts 0 and is refused as well.
      if (count < width) table.columns[count].push_back(*v);
      ++count;
      rest.remove_prefix(end);
    }
    if (count != width)
      throw shape_error(shown, i + 1,
                        std::to_string(count) + " value(s) where a row of this table holds " +
                            std::to_string(width));
  }
  if (table.columns[0].empty()) throw file_error("reading", shown, "the table has no rows");
  return table;
}

// Field f of a line as a number; NaN when the line does not hold it.
float figure(std::string_view line, const LineField& f) {
  return field_value(field_text(line, f)).value_or(std::nanf(""));
}

// An integer field; 0 when the line does not hold one.
int whole_figure(std::string_view line, const LineField& f) {
  // Converting NaN to int is undefined, so it is caught first; a field of asterisks therefore also
  // gives 0. Other values are cut toward zero.
  const float v = figure(line, f);
  return std::isnan(v) ? 0 : static_cast<int>(v);
}

// The passes of a log: one per search line, the measures line after it
// added to it; a measures line without a search line is a fixed run's pass.
std::vector<Pass> passes_of(const std::vector<std::string_view>& lines, bool& searched) {
  const SearchLayout& s = kSearchLine;
  const MeasuresLayout& m = kMeasuresLine;
  std::vector<Pass> passes;
  searched = false;
  for (const std::string_view line : lines) {
    // A line that ends before DLIM does is passed over rather than read as a pass with missing
    // figures.
    if (line.starts_with(s.L.label) && line.size() >= s.DLIM.end()) {
      searched = true;
      Pass p;
      p.L = whole_figure(line, s.L);
      p.J = whole_figure(line, s.J);
      p.S = figure(line, s.S);
      p.B = figure(line, s.B);
      p.DLIM = figure(line, s.DLIM);
      passes.push_back(p);
    } else if (line.starts_with(m.HR.label) && line.size() >= m.HRDIF.end()) {
      // `transformed` marks a pass that already has its measures. After a search line the last
      // pass lacks them and is completed here; with no pass yet, or a completed one, a new pass
      // begins. Search, measures, measures thus gives two passes, the second without search
      // figures.
      if (passes.empty() || passes.back().transformed) passes.push_back(Pass{});
      Pass& p = passes.back();
      p.transformed = true;
      p.HR = figure(line, m.HR);
      p.HM = figure(line, m.HM);
      p.HN = figure(line, m.HN);
      p.HMLIM = figure(line, m.HMLIM);
      p.HRDIF = figure(line, m.HRDIF);
    }
  }
  return passes;
}

}  // namespace

Parameters read_parfile(const std::filesystem::path& path) {
  const std::string shown = path.string();
  return parse_parfile(read_text_file(shown, shown), shown);
}

Parameters parse_parfile(std::string_view text, std::string_view name) {
  ParameterRecord p;
  ReadingNotes notes;
  read_parameters(text, p, name, &notes);
  // This builds a fresh Parameters from the record, so the notes of the reading have to be added
  // after it.
  Parameters par = library_parameters(p);
  par.FNAME_as_written = std::move(notes.name_as_written);
  par.warnings = std::move(notes.warnings);
  return par;
}

Spectrum read_spectrum(const std::filesystem::path& path) {
  const std::string shown = path.string();
  return parse_spectrum(read_text_file(shown, shown), shown);
}

Spectrum parse_spectrum(std::string_view text, std::string_view name) {
  // Keeps the record, with its fixed-size point arrays, off the stack.
  const auto sp = std::make_unique<SpectrumRecord>();
  ReadingNotes notes;
  read_spectrum(text, name, *sp, &notes);
  Spectrum out = library_spectrum(*sp);
  out.warnings = std::move(notes.warnings);
  out.source = std::string(name);
  return out;
}

// Three tables carry the window header and BGR.DAT the range header; read_run relies on this to
// recover the window from one and kmin, kmax and S from the other. The row count is that of the R
// grid for FT.DAT and NR for the rest, so the vectors of those must hold at least NR values.
std::array<TableFile, 4> table_files(const Reduction& r) {
  const std::span<const float> ft[] = {r.r, r.ft_re, r.ft_im, r.ft_mod};
  const std::span<const float> chi[] = {r.k, r.chi};
  const std::span<const float> chikn[] = {r.k_grid, r.chikw};
  const std::span<const float> bgr[] = {r.k, r.background};
  return {TableFile{"FT.DAT", table_text(r.window_header, ft, static_cast<int>(r.r.size()))},
          TableFile{"CHI.DAT", table_text(r.window_header, chi, r.NR)},
          TableFile{"CHIKN.DAT", table_text(r.window_header, chikn, r.NR)},
          TableFile{"BGR.DAT", table_text(r.range_header, bgr, r.NR)}};
}

void write_tables(const Reduction& r, const std::filesystem::path& dir) {
  for (const TableFile& t : table_files(r)) write_table(dir, t.file, t.text);
}

// A folder written here lacks PARFILE, which read_run treats as optional.
void write_run(const Reduction& r, const std::filesystem::path& dir) {
  write_text(dir, kHistory, r.log);
  write_tables(r, dir);
  write_text(dir, kConsole, r.console());
}

// Rebuilds a Reduction from the four tables, the log and, if present, PARFILE. Figures have just
// the digits that were printed, and variant, warnings and beyond_data keep their defaults because
// nothing here sets them.
Reduction read_run(const std::filesystem::path& dir) {
  Reduction r;
  TableText ft = read_table(dir, "FT.DAT", 4);
  TableText chi = read_table(dir, "CHI.DAT", 2);
  TableText chikn = read_table(dir, "CHIKN.DAT", 2);
  TableText bgr = read_table(dir, "BGR.DAT", 2);
  // Taken before the columns are moved out below, which would leave nothing to count. CHI.DAT sets
  // NR and the two other k tables must match it; FT.DAT runs over R and is not compared.
  const std::size_t nr = chi.columns[0].size();
  for (const auto& [table, name] : {std::pair{&chikn, "CHIKN.DAT"}, std::pair{&bgr, "BGR.DAT"}})
    if (table->columns[0].size() != nr)
      throw file_error("reading", shown_path(dir, name),
                       "it has " + std::to_string(table->columns[0].size()) +
                           " rows where CHI.DAT has " + std::to_string(nr));

  r.window_header = ft.header;
  r.range_header = bgr.header;
  r.title = r.window_header.substr(0, std::min(r.window_header.size(), kWindowHeader.title.end()));
  // A corner that cannot be read becomes NaN instead of stopping the reading; the same holds for
  // kmin, kmax and S.
  for (std::size_t i = 0; i < r.window.size(); ++i)
    r.window[i] = figure(r.window_header, kWindowHeader.corners[i]);
  r.kmin = figure(r.range_header, kRangeHeader.kmin);
  r.kmax = figure(r.range_header, kRangeHeader.kmax);
  r.S = figure(r.range_header, kRangeHeader.S);
  r.NR = static_cast<int>(nr);
  r.r = std::move(ft.columns[0]);
  r.ft_re = std::move(ft.columns[1]);
  r.ft_im = std::move(ft.columns[2]);
  r.ft_mod = std::move(ft.columns[3]);
  r.k = std::move(chi.columns[0]);
  r.chi = std::move(chi.columns[1]);
  r.k_grid = std::move(chikn.columns[0]);
  r.chikw = std::move(chikn.columns[1]);
  // The first column of BGR.DAT is dropped: table_files writes the same k there as in CHI.DAT.
  r.background = std::move(bgr.columns[1]);

  const std::string history = shown_path(dir, kHistory);
  r.log = read_text_file((dir / kHistory).string(), history);
  // These views point into r.log, so the log must not change until the passes are taken from it.
  const std::vector<std::string_view> lines = lines_of(r.log);
  if (lines.empty() || !lines[0].starts_with("FNAME="))
    throw file_error("reading", history, "it does not start with the parameter echo");
  r.echo = std::string(lines[0]);
  r.passes = passes_of(lines, r.searched);
  if (std::none_of(r.passes.begin(), r.passes.end(), [](const Pass& p) { return p.transformed; }))
    throw file_error("reading", history, "it holds no measures line: the run did not finish");
  // With the error_code overload a failed lookup does not throw: PARFILE then counts as absent,
  // the parameters keep their defaults and `searched` stays as passes_of found it.
  std::error_code ec;
  if (std::filesystem::is_regular_file(dir / "PARFILE", ec)) {
    r.parameters = read_parfile(dir / "PARFILE");
    // PARFILE overrules the log here, by the same test as reduce: zero, a negative S or NaN means
    // that the smoothing was searched for.
    r.searched = !(r.parameters.S > 0.0);
  }
  return r;
}

}  // namespace chiextract
