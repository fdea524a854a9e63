/*
 * Cuts the blocks of a read file into slices, inclusive row ranges that each stand for one scan,
 * and copies such a range out as a scan of its own. The cut is made on the raw energy column,
 * before any unit conversion, so it relies only on the direction and size of steps. Listing a
 * text's scan numbers runs the same cutting, so the numbers listed match the slices.
 */
#include "merge/slices.hpp"

#include <algorithm>

#include "readers/athena/source.hpp"
#include "readers/source.hpp"
#include "prep/mu_formula.hpp"
#include "merge/common_grid.hpp"

namespace chiextract::beamline {

namespace {

// The energy column of a block, chosen as the one-file preparation does.
int energy_column(const Scan& b, const PrepOptions& opt, const std::string& file) {
  if (!opt.energy.empty()) return resolve_column(b, opt.energy, file, "--energy");
  const int labelled = find_label(b, "energy");
  return labelled >= 0 ? labelled : 0;
}

}  // namespace

std::vector<Slice> scans_of(const ScanSource& raw, const PrepOptions& opt, const std::string& file) {
  std::vector<Slice> out;
  std::vector<std::size_t> blocks;
  for (std::size_t i = 0; i < raw.scans.size(); ++i)
    if (raw.scans[i].rows() >= (raw.numbered ? 1 : kMinScanRows)) blocks.push_back(i);
  // May pick a block without rows; the loop skips it, so the result can be empty.
  if (blocks.empty() && !raw.scans.empty()) blocks.push_back(raw.scans.size() - 1);
  for (const std::size_t bi : blocks) {
    const Scan& b = raw.scans[bi];
    if (b.rows() == 0) continue;
    if (b.columns < 1 || b.problem || raw.numbered) {
      out.push_back({bi, 0, b.rows() - 1});
      continue;
    }
    // The clamp keeps the index inside a block with fewer columns.
    const int col = std::min(energy_column(b, opt, file), b.columns - 1);
    std::vector<double> steps;
    double lo = b.at(0, col), hi = lo;
    for (int r = 1; r < b.rows(); ++r) {
      steps.push_back(b.at(r, col) - b.at(r - 1, col));
      lo = std::min(lo, b.at(r, col));
      hi = std::max(hi, b.at(r, col));
    }
    // The median ignores the few large jumps between scans, so it gives the direction within a
    // scan.
    const double direction = median(steps) < 0 ? -1.0 : 1.0;  // angles may run downwards
    int start = 0;
    for (int r = 1; r < b.rows(); ++r) {
      // With values from 100 to 1100, a rising block is cut where a step falls by more than 500.
      if (steps[static_cast<std::size_t>(r - 1)] * direction < -kJumpBack * (hi - lo)) {
        out.push_back({bi, start, r - 1});
        start = r;
      }
    }
    out.push_back({bi, start, b.rows() - 1});
  }
  // Counts on across blocks: a block cut in two and a whole one give 1, 2, 3.
  for (std::size_t k = 0; k < out.size(); ++k)
    out[k].number = raw.numbered ? raw.scans[out[k].block].number : static_cast<int>(k + 1);
  return out;
}

Scan rows_of(const Scan& scan, int first_row, int last_row) {
  if (first_row == 0 && last_row + 1 == scan.rows()) return scan;
  Scan out = scan;
  const auto n = static_cast<std::size_t>(scan.columns);
  // z is one past the last row: rows 2 to 4 of three columns are values 6 to 14.
  const auto a = static_cast<std::size_t>(first_row), z = static_cast<std::size_t>(last_row) + 1;
  out.values.assign(scan.values.begin() + static_cast<std::ptrdiff_t>(a * n),
                    scan.values.begin() + static_cast<std::ptrdiff_t>(z * n));
  out.lines.assign(scan.lines.begin() + static_cast<std::ptrdiff_t>(a),
                   scan.lines.begin() + static_cast<std::ptrdiff_t>(z));
  return out;
}

std::vector<int> scan_numbers_in_text(std::string_view text, const PrepOptions& options, const std::string& file) {
  const ScanSource raw = read_source({file, text});
  refuse_several_groups(raw, file);
  std::vector<int> out;
  // Drops only adjacent equal numbers.
  for (const Slice& s : scans_of(raw, options, file))
    if (out.empty() || out.back() != s.number) out.push_back(s.number);
  return out;
}

}  // namespace chiextract::beamline
