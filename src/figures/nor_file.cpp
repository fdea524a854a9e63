/*
 * Turns the text of a NAME.nor table into a NorFile in one pass over its lines, and throws at the
 * first one that does not fit. Two flags carry the state: the E0 line may come anywhere in the
 * header, while the line of column names closes it and opens the rows. A row is checked whole
 * before its values go to the six vectors, so these stay equal in length. A missing header line or
 * too few rows shows only after the loop.
 */
#include "figures/nor_file.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "prep/xanes.hpp"
#include "io/lines.hpp"
#include "io/run_error.hpp"

namespace chiextract::figures {

using detail::file_error;
using detail::text_lines;

namespace {

constexpr std::string_view kTitleStart = "# XANES of ";
constexpr std::string_view kTitleEnd = ", from chiextract-prep";
constexpr std::string_view kE0 = "# E0: ";
constexpr std::string_view kStep = " eV  edge step: ";
constexpr std::size_t kColumns = 7;
constexpr std::size_t kShown = 40;  // characters of a bad value shown

// A whole text as a finite double, locale-free; empty otherwise.
std::optional<double> finite(std::string_view text) {
  double v = 0;
  // from_chars stops quietly at the first character it cannot use and reads "inf" and "nan", so
  // both the end pointer and isfinite are tested: "7.112e3" gives 7112, while "7112x" and "nan"
  // give nothing.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

}  // namespace

NorFile parse_nor(std::string_view text, std::string_view name) {
  NorFile out;
  const std::string file(name);
  const auto refuse = [&](std::size_t line, const std::string& why) {
    return file_error("reading", file, (line > 0 ? "line " + std::to_string(line) + ": " : "") + why);
  };
  bool have_e0 = false, have_columns = false;
  std::vector<double>* columns[] = {&out.energy, &out.mu, &out.norm, &out.flat};
  // Places in a row of the four columns above, in the same order. Places 2 and 3 go to pre_edge
  // and post_edge below; the seventh value must be a finite number but is not kept.
  const std::size_t at[] = {0, 1, 4, 5};
  std::size_t number = 0;
  for (std::string_view line : text_lines(text)) {
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('#')) {
      if (have_columns) throw refuse(number, "a header line after the column names");
      if (line.starts_with(kTitleStart) && line.ends_with(kTitleEnd))
        out.title = std::string(line.substr(kTitleStart.size(), line.size() - kTitleStart.size() - kTitleEnd.size()));
      if (line.starts_with(kE0)) {
        const std::size_t step = line.find(kStep);
        const auto e0 = step == std::string_view::npos ? std::nullopt
                                                       : finite(line.substr(kE0.size(), step - kE0.size()));
        const auto s = step == std::string_view::npos ? std::nullopt : finite(line.substr(step + kStep.size()));
        if (!e0 || !s || !(*s > 0)) throw refuse(number, "E0 and the edge step are not two numbers, the step above 0");
        out.e0 = *e0;
        out.edge_step = *s;
        have_e0 = true;
      }
      if (line == "# " + std::string(chiextract::beamline::kNorColumns)) have_columns = true;
      continue;
    }
    if (!have_columns)
      throw refuse(number, "data before the header line naming the columns (# " +
                               std::string(chiextract::beamline::kNorColumns) + ")");
    std::vector<double> row;
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i == line.size()) break;
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      const std::string_view field = line.substr(i, end - i);
      const auto v = finite(field);
      if (!v) throw refuse(number, "'" + std::string(field.substr(0, kShown)) + "' is not a finite number");
      row.push_back(*v);
      i = end;
    }
    // A blank line among the rows is skipped but still counted, so later messages name the right
    // line.
    if (row.empty()) continue;
    if (row.size() != kColumns)
      throw refuse(number, std::to_string(row.size()) + " values where a row holds " + std::to_string(kColumns));
    // An equal energy is refused too: 7112.5 after 7112.5 throws.
    if (!out.energy.empty() && !(row[0] > out.energy.back()))
      throw refuse(number, "the energy does not ascend");
    for (std::size_t c = 0; c < std::size(columns); ++c) columns[c]->push_back(row[at[c]]);
    out.pre_edge.push_back(row[2]);
    out.post_edge.push_back(row[3]);
  }
  if (!have_e0) throw refuse(0, "its header holds no E0 line (# E0: ... eV  edge step: ...)");
  if (!have_columns) throw refuse(0, "its header names no columns");
  if (out.energy.size() < 2) throw refuse(0, "it holds fewer than 2 rows");
  return out;
}

}  // namespace chiextract::figures
