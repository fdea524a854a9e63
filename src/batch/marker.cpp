/*
 * Writes and reads back the marker of a run folder as four CSV records: a head with tag, version,
 * hash and KPOWER, then the summary row and the two curves of the small figure. marker_text and
 * marker_of must agree on this layout, and the reader gives nothing at all unless every part fits.
 * inputs_hash and thumbnail_of make the hash and the curves that go in.
 */
#include "batch/marker.hpp"

#include <charconv>
#include <cmath>

#include "batch/text_routines.hpp"
#include "batch/batch_error.hpp"
#include "io/csv.hpp"
#include "batch/out_files.hpp"
#include "io/fields.hpp"
#include "io/input_files.hpp"

namespace chiextract::batch {

namespace {

constexpr std::string_view kMarkerTag = "chiextract-batch-marker";
// marker_of takes no other version, so raising this when the layout changes makes older markers
// count as absent instead of being misread.
constexpr std::string_view kMarkerVersion = "1";
// Changing either number changes the hashes, and the markers already written would no longer match
// their inputs.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// The points follow the tag as x, y, x, y. y must be at least as long as x, whose length sets the
// count.
std::vector<std::string> curve_record(std::string_view tag, const std::vector<float>& x,
                                      const std::vector<float>& y) {
  std::vector<std::string> fields{std::string(tag)};
  for (std::size_t i = 0; i < x.size(); ++i) {
    fields.push_back(shortest_text(x[i]));
    fields.push_back(shortest_text(y[i]));
  }
  return fields;
}

bool read_curve(const std::vector<std::string>& fields, std::string_view tag,
                std::vector<float>& x, std::vector<float>& y) {
  // A tag and whole pairs make an odd number of fields. The tag alone is valid and gives an empty
  // curve, as a refused run has.
  if (fields.empty() || fields[0] != tag || fields.size() % 2 != 1) return false;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    float v = 0;
    const std::string& f = fields[i];
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    // A failure here can leave x and y partly filled; marker_of then drops the whole marker.
    if (ec != std::errc() || end != f.data() + f.size() || !std::isfinite(v)) return false;
    (i % 2 == 1 ? x : y).push_back(v);
  }
  return true;
}

}  // namespace

Thumbnail thumbnail_of(const chiextract::Reduction& r) {
  Thumbnail t;
  t.kpower = r.parameters.KPOWER;
  const std::size_t rows = std::min(r.r.size(), r.ft_mod.size());
  // Rounded up, so that no more than kThumbnailPoints points come out: 500 rows give (500 + 80) /
  // 81 = 7 rows to a stretch and 72 points.
  const std::size_t stretch = std::max<std::size_t>(1, (rows + kThumbnailPoints - 1) / kThumbnailPoints);
  for (std::size_t i = 0; i < rows; i += stretch) {
    float top = 0;
    for (std::size_t j = i; j < std::min(rows, i + stretch); ++j) top = std::max(top, r.ft_mod[j]);
    // The point is drawn at the first R of its stretch, so a peak may appear up to stretch - 1
    // rows early.
    t.r.push_back(r.r[i]);
    t.ft.push_back(top);
  }
  const std::size_t n = std::min(r.k.size(), r.chi.size());
  const std::size_t step = std::max<std::size_t>(1, (n + kThumbnailPoints - 1) / kThumbnailPoints);
  // Unlike the modulus, chi has both signs, and here single rows are picked rather than a largest
  // value.
  for (std::size_t i = 0; i < n; i += step) {
    t.k.push_back(r.k[i]);
    t.chi.push_back(r.chi[i] * std::pow(r.k[i], static_cast<float>(t.kpower)));
  }
  return t;
}

std::uint64_t inputs_hash(std::initializer_list<std::string_view> texts) {
  return inputs_hash(std::span<const std::string_view>(texts.begin(), texts.size()));
}

std::uint64_t inputs_hash(std::span<const std::string_view> texts) {
  std::uint64_t h = kFnvOffset;
  for (const std::string_view text : texts) {
    for (const char c : text) {
      // Without the cast a byte above 0x7f could be sign-extended and change the upper bits of the
      // hash as well.
      h ^= static_cast<unsigned char>(c);
      h *= kFnvPrime;
    }
    // XOR with NUL changes nothing, so the multiplication alone is left. It makes the texts "ab",
    // "c" hash differently from "a", "bc".
    h *= kFnvPrime;  // the NUL after each text
  }
  return h;
}

std::string marker_text(const Marker& m) {
  // Sixteen hex digits, with leading zeros, and the closing NUL; marker_of insists on that length.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(m.hash));
  const std::vector<std::string> head{std::string(kMarkerTag), std::string(kMarkerVersion), hash,
                                      std::to_string(m.thumbnail.kpower)};
  return csv_record(head) + csv_record(fields_of(m.row)) +
         csv_record(curve_record("ft", m.thumbnail.r, m.thumbnail.ft)) +
         csv_record(curve_record("chi", m.thumbnail.k, m.thumbnail.chi));
}

std::optional<Marker> marker_of(std::string_view text) {
  std::vector<detail::CsvRecord> records;
  try {
    records = detail::read_csv(text, kMarker);
  } catch (const chiextract::Refusal&) {
    return std::nullopt;
  }
  // A marker cut short while being written fails here or in one of the checks below.
  if (records.size() != 4) return std::nullopt;
  const std::vector<std::string>& head = records[0].fields;
  if (head.size() != 4 || head[0] != kMarkerTag || head[1] != kMarkerVersion ||
      head[2].size() != 16)
    return std::nullopt;
  Marker m;
  const auto [end, ec] = std::from_chars(head[2].data(), head[2].data() + 16, m.hash, 16);
  if (ec != std::errc() || end != head[2].data() + 16) return std::nullopt;
  const auto [kend, kec] =
      std::from_chars(head[3].data(), head[3].data() + head[3].size(), m.thumbnail.kpower);
  if (kec != std::errc() || kend != head[3].data() + head[3].size()) return std::nullopt;
  const std::optional<Row> row = row_of(records[1].fields);
  if (!row) return std::nullopt;
  m.row = *row;
  if (!read_curve(records[2].fields, "ft", m.thumbnail.r, m.thumbnail.ft) ||
      !read_curve(records[3].fields, "chi", m.thumbnail.k, m.thumbnail.chi))
    return std::nullopt;
  return m;
}

std::optional<Marker> read_marker(const std::filesystem::path& dir) {
  try {
    return marker_of(read_text_file((dir / kMarker).string(), kMarker));
  } catch (const chiextract::Refusal&) {
    return std::nullopt;  // no marker, or one that cannot be read
  }
}

}  // namespace chiextract::batch
