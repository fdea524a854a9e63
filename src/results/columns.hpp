#pragma once
// The per-spectrum columns of a results file: where each lives in OUT.h5,
// its element type and width, and where it comes from in a SpectrumResult.
// Part files keep the same columns in the same order.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "results/element_type.hpp"
#include "results/results_file.hpp"

namespace chiextract::results {

// The texts a series shares, under their names in /entry/process (and in
// part files), of a SeriesHeader or a const one.
template <class Header>
auto header_texts(Header& h) {
  using Text = std::conditional_t<std::is_const_v<Header>, const std::string*, std::string*>;
  return std::array<std::pair<std::string_view, Text>, 6>{{{"version", &h.version},
                                                           {"parfile", &h.parfile},
                                                           {"variant", &h.variant},
                                                           {"source", &h.source},
                                                           {"source_sha256", &h.source_sha256},
                                                           {"selection", &h.selection}}};
}

// The 32-bit figures of the results group, in the order written.
struct ScalarColumn {
  std::string_view name;
  float SpectrumResult::*member;
};
inline constexpr ScalarColumn kScalars[] = {
    {"S", &SpectrumResult::S},       {"HR", &SpectrumResult::HR},
    {"HM", &SpectrumResult::HM},     {"HN", &SpectrumResult::HN},
    {"R_peak", &SpectrumResult::R_peak}, {"e0", &SpectrumResult::e0},
    {"edge_step", &SpectrumResult::edge_step}};

// The texts per spectrum and the group of each.
struct TextColumn {
  std::string_view group, name;
  std::string SpectrumResult::*member;
};
inline constexpr TextColumn kTexts[] = {{"results", "name", &SpectrumResult::name},
                                        {"results", "message", &SpectrumResult::message},
                                        {"process", "prep", &SpectrumResult::prep},
                                        {"process", "parfiles", &SpectrumResult::parfile},
                                        {"process", "log", &SpectrumResult::log},
                                        {"process", "window_header", &SpectrumResult::window_header},
                                        {"process", "range_header", &SpectrumResult::range_header}};
inline constexpr std::size_t kTextColumns = std::size(kTexts);
inline constexpr std::size_t kPrepText = 2;  // of kTexts
static_assert(kTexts[kPrepText].name == "prep");

// How many values a numeric column holds per spectrum: one, the series'
// W points of the analysis range, the transform's kFtPoints, or the E
// energies of the series' XANES grid.
enum class Width { one, range, ft, xanes };

// A numeric column: `put` writes a spectrum's `cols` values of it at
// `out` (NaN beyond a curve's own points).
struct NumericColumn {
  std::string_view group, name;
  Type type;
  Width width;
  void (*put)(const SpectrumResult& r, std::size_t cols, unsigned char* out);
};

namespace column_detail {
template <class T, T SpectrumResult::*M>
void put_value(const SpectrumResult& r, std::size_t, unsigned char* out) {
  std::memcpy(out, &(r.*M), sizeof(T));
}
inline void put_refused(const SpectrumResult& r, std::size_t, unsigned char* out) {
  *out = r.refused ? 1 : 0;
}
template <std::vector<float> SpectrumResult::*M>
void put_curve(const SpectrumResult& r, std::size_t cols, unsigned char* out) {
  const std::vector<float>& v = r.*M;
  const std::size_t own = std::min(v.size(), cols);
  if (own > 0) std::memcpy(out, v.data(), own * sizeof(float));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = own; i < cols; ++i) std::memcpy(out + i * sizeof(float), &nan, sizeof nan);
}
}  // namespace column_detail

inline constexpr NumericColumn kNumeric[] = {
    {"results", "S", Type::f32, Width::one, column_detail::put_value<float, &SpectrumResult::S>},
    {"results", "HR", Type::f32, Width::one, column_detail::put_value<float, &SpectrumResult::HR>},
    {"results", "HM", Type::f32, Width::one, column_detail::put_value<float, &SpectrumResult::HM>},
    {"results", "HN", Type::f32, Width::one, column_detail::put_value<float, &SpectrumResult::HN>},
    {"results", "R_peak", Type::f32, Width::one, column_detail::put_value<float, &SpectrumResult::R_peak>},
    {"results", "e0", Type::f32, Width::one, column_detail::put_value<float, &SpectrumResult::e0>},
    {"results", "edge_step", Type::f32, Width::one, column_detail::put_value<float, &SpectrumResult::edge_step>},
    {"results", "energy_shift", Type::f32, Width::one, column_detail::put_value<float, &SpectrumResult::energy_shift>},
    {"results", "passes", Type::i32, Width::one, column_detail::put_value<std::int32_t, &SpectrumResult::passes>},
    {"results", "flags", Type::u32, Width::one, column_detail::put_value<std::uint32_t, &SpectrumResult::flags>},
    {"results", "refused", Type::u8, Width::one, column_detail::put_refused},
    {"results", "time", Type::f64, Width::one, column_detail::put_value<double, &SpectrumResult::time>},
    {"chi", "chi", Type::f32, Width::range, column_detail::put_curve<&SpectrumResult::chi>},
    {"chi", "background", Type::f32, Width::range, column_detail::put_curve<&SpectrumResult::background>},
    {"chikw", "chikw", Type::f32, Width::range, column_detail::put_curve<&SpectrumResult::chikw>},
    {"chi", "k", Type::f32, Width::range, column_detail::put_curve<&SpectrumResult::k>},
    {"ft", "ft_mod", Type::f32, Width::ft, column_detail::put_curve<&SpectrumResult::ft_mod>},
    {"ft", "ft_re", Type::f32, Width::ft, column_detail::put_curve<&SpectrumResult::ft_re>},
    {"ft", "ft_im", Type::f32, Width::ft, column_detail::put_curve<&SpectrumResult::ft_im>},
    {"xanes", "norm", Type::f32, Width::xanes, column_detail::put_curve<&SpectrumResult::norm>},
    {"xanes", "flat", Type::f32, Width::xanes, column_detail::put_curve<&SpectrumResult::flat>}};
inline constexpr std::size_t kNumericColumns = std::size(kNumeric);
inline constexpr std::size_t kFlagsColumn = 9;  // of kNumeric: e0_jump is added to it when gathered
inline constexpr std::size_t kTimeColumn = 11;  // of kNumeric: written only when the series has a time
inline constexpr std::size_t kKColumn = 15;     // of kNumeric: written only when the rows' k differ
inline constexpr std::size_t kFtColumns = 16;   // of kNumeric: the transform's three, from here
inline constexpr std::size_t kXanesColumns = 19;  // of kNumeric: the XANES' two, from here
static_assert(kNumeric[kFlagsColumn].name == "flags" && kNumeric[kTimeColumn].name == "time" &&
              kNumeric[kKColumn].name == "k" && kNumeric[kFtColumns].name == "ft_mod" &&
              kNumeric[kXanesColumns].name == "norm" && kXanesColumns + 2 == kNumericColumns);

// The values per spectrum of a column in a file of range width `w` and
// XANES grid of `e` energies.
constexpr std::size_t columns_of(Width width, std::size_t w, std::size_t e) {
  switch (width) {
    case Width::one: return 1;
    case Width::range: return w;
    case Width::ft: return kFtPoints;
    case Width::xanes: return e;
  }
  return 0;
}

// rows x cols values of column `c` of `rows`, as stored.
inline std::vector<unsigned char> column_bytes(std::span<const SpectrumResult> rows, const NumericColumn& c,
                                               std::size_t cols) {
  const std::size_t row_bytes = cols * type_size(c.type);
  std::vector<unsigned char> out(rows.size() * row_bytes);
  for (std::size_t i = 0; i < rows.size(); ++i) c.put(rows[i], cols, out.data() + i * row_bytes);
  return out;
}

}  // namespace chiextract::results
