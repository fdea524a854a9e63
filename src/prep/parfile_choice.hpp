#pragma once
// The PARFILE values chosen for a prepared spectrum, and why.
#include <array>
#include <span>
#include <string>
#include <vector>

#include "chiextract/prep.hpp"

namespace chiextract::beamline {

inline constexpr double kRangeStart = 30;     // eV above the edge: past the near-edge structure
inline constexpr double kWindowInset = 20;    // eV: the window starts this far inside the range
inline constexpr double kEndMarginK = 0.3;    // 1/A: the range ends this far below the data's end,
                                              // and the window this far inside the range
inline constexpr double kExafsReach = 150;    // eV past E0: data ending sooner are XANES, no EXAFS to reduce
inline constexpr double kMinRangeK = 3;       // 1/A: a narrower analysis range holds no EXAFS to reduce
inline constexpr float kFlat = 0.5f;
inline constexpr int kKPower = 2;

struct ParfileChoice {
  float X1 = 0, X2 = 0, XX1 = 0, XX2 = 0, FLAT = 0;
  int KPOWER = 0;
  double S = 0;
  // Why, for the summary: one line for each of X1, X2 and the window (the
  // lines an owner's range replaces), then one for FLAT, KPOWER and S.
  std::vector<std::string> range_reasons;
  std::string fixed_reason;
};

// The values for a spectrum whose abscissae x = E - E0 (eV, ascending) end
// at x.back(): the analysis from kRangeStart to kEndMarginK below the end
// of the data (in k) and never beyond the programs' k grid (19.9375 1/A),
// rounded down to a whole eV; the window kWindowInset eV inside its start
// and kEndMarginK inside its end, rounded down too (the range itself when
// that leaves no window); FLAT 0.5, KPOWER 2,
// S 0 (the search). The range may come out empty or reversed when the data
// end soon after the edge: the caller checks the values.
ParfileChoice choose_parfile(std::span<const double> x);

// The analysis range the file's owner chose (`k` from and to, 1/A; `where`
// names the owner) in place of the chosen one in `p`: in eV above the
// edge, rounded to whole eV, ending no later than the range chosen from
// the data (`chosen_end`); the window inside it as for a chosen range. Its
// reason replaces the chosen range's `range_reasons`; an empty range
// changes nothing.
void take_owner_range(const std::array<double, 2>& k, float chosen_end, const std::string& where, Parameters& p,
                      std::vector<std::string>& range_reasons);

// The PARFILE values as the programs will take them: refused ("Error: file
// FILE: ...") where a run of them would be, warned of (into `warnings`)
// where the range reaches past the data's `last` abscissa (eV above E0) or
// the window past the range; --range and --window given as absolute
// energies are refused with the values meant for E0 = `e0`.
void check_parfile_values(const Parameters& p, const PrepOptions& options, double e0, double last,
                          const std::string& file, std::vector<std::string>& warnings);

}  // namespace chiextract::beamline
