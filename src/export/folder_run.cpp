// A finished run folder's reduction as the run had it in memory: made again
// from the folder's PARFILE and spectrum and held against the tables there.
#include <filesystem>
#include <string>
#include <vector>

#include "chiextract/export.hpp"
#include "io/fields.hpp"
#include "io/input_files.hpp"
#include "io/lines.hpp"
#include "io/run_error.hpp"

namespace chiextract {

using detail::RunError;
using detail::field_text;
using detail::kEchoLine;
using detail::read_text_file;
using detail::text_lines;
using detail::without_trailing_blanks;

namespace {

namespace fs = std::filesystem;

// The spectrum file the run read: PARFILE's FNAME, else the echo's first
// 11 characters of it (a blank FNAME takes the spectrum from the command
// line).
std::string spectrum_file(const Reduction& r) {
  if (!r.parameters.FNAME.empty()) return r.parameters.FNAME;
  return std::string(without_trailing_blanks(field_text(r.echo, kEchoLine.FNAME)));
}

// The first line at which `made` and `held` differ, from 1; 0 when equal.
std::size_t first_difference(std::string_view made, std::string_view held) {
  if (made == held) return 0;
  const std::vector<std::string_view> a = text_lines(made), b = text_lines(held);
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i + 1;
}

// Where a reduction's tables first differ from the folder's: the table and
// the line, empty when all four agree byte for byte.
std::string table_mismatch(const Reduction& made, const fs::path& dir) {
  for (const TableFile& t : table_files(made)) {
    const std::string held = read_text_file((dir / t.file).string(), (dir / t.file).string());
    if (const std::size_t line = first_difference(t.text, held))
      return t.file + " line " + std::to_string(line);
  }
  return {};
}

}  // namespace

FolderRun folder_run(const fs::path& dir, const std::optional<Variant>& variant) {
  FolderRun out{read_run(dir), {}, false, {}};
  const Reduction& held = out.reduction;
  out.spectrum = spectrum_file(held);
  const std::string& name = out.spectrum;
  std::error_code ec;
  if (!fs::is_regular_file(dir / "PARFILE", ec)) {
    out.note = "the folder holds no PARFILE";
    return out;
  }
  if (name.empty() || !fs::is_regular_file(dir / name, ec)) {
    out.note = "the folder holds no spectrum " + (name.empty() ? std::string("file") : name);
    return out;
  }
  const Parameters par = held.parameters;
  Spectrum spectrum;
  try {
    spectrum = read_spectrum(dir / name);
  } catch (const Refusal& e) {
    out.note = e.what();
    return out;
  }
  // Each program in turn, unless the caller knows which made the run; a
  // run whose tables both give alike keeps its variant untold.
  std::vector<Variant> tried = variant ? std::vector{*variant}
                                       : std::vector{Variant::difference, Variant::normalised};
  std::optional<Reduction> agreed;
  int agreeing = 0;
  std::string mismatch;
  for (const Variant v : tried) {
    try {
      Reduction made = reduce(par, spectrum, v);
      const std::string where = table_mismatch(made, dir);
      if (!where.empty()) {
        if (mismatch.empty()) mismatch = where;
        continue;
      }
      ++agreeing;
      if (!agreed) agreed = std::move(made);
    } catch (const Refusal& e) {
      if (mismatch.empty()) mismatch = std::string("the run is refused now: ") + e.what();
    }
  }
  if (!agreed)
    throw RunError("Error: the tables in " + dir.string() + " are not those its PARFILE and " +
                   name + " give now (" + mismatch +
                   " differs); PARFILE or the spectrum changed after the run, or another "
                   "program made it" +
                   (variant ? std::string(" than the one --program names") : std::string()) +
                   ": run it again in the folder before exporting");
  if (agreeing > 1) agreed->variant.reset();
  out.reduction = std::move(*agreed);
  out.recomputed = true;
  return out;
}

}  // namespace chiextract
