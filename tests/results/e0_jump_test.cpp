// e0_jumps(): the rows whose E0 departs from the median of their ten
// nearest neighbours by more than 1 eV.
#include "results/e0_jump.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using chiextract::results::e0_jumps;

constexpr float kNaN = NAN;

struct JumpCase {
  const char* what;
  std::vector<float> e0;
  // Row indices in ascending order, as the test's loop collects them; the vectors are compared in
  // order.
  std::vector<std::size_t> jumped;
};

std::vector<float> steady(std::size_t n) { return std::vector<float>(n, 8979.0f); }

// Works on its own copy of the series. `at` is not checked and must be below the size.
std::vector<float> with(std::vector<float> e0, std::size_t at, float by) {
  e0[at] += by;
  return e0;
}

// Two phases: the first `n1` rows at 8979 eV, then at 8979 + `step`.
std::vector<float> two_phases(std::size_t n1, std::size_t n2, float step) {
  std::vector<float> e0(n1, 8979.0f);
  e0.insert(e0.end(), n2, 8979.0f + step);
  return e0;
}

TEST(E0Jump, TheRowsThatDepartFromTheirNeighbours) {
  // In the drift, row 0 has rows 1 to 10 as neighbours and their median is 5.5 steps of 0.2 eV
  // away, 1.1 eV; row 1 has rows 0 and 2 to 10, 4.5 steps or 0.9 eV away, and passes. Between two
  // phases, row 19 has five neighbours in each, so the median lies midway, 1.45 eV off; row 18 has
  // six in its own phase, which holds the median there.
  const JumpCase cases[] = {
      {"a steady series", steady(30), {}},
      {"a slow drift of 0.2 eV a row is no jump", [] {
         std::vector<float> e(40);
         for (std::size_t i = 0; i < e.size(); ++i) e[i] = 8979.0f + 0.2f * static_cast<float>(i);
         return e;
       }(), {0, 39}},  // at the ends the neighbours lie on one side: 1.1 eV away
      {"one row 1.5 eV off", with(steady(30), 12, 1.5f), {12}},
      {"one row 0.9 eV off is within the limit", with(steady(30), 12, 0.9f), {}},
      {"the first row off", with(steady(30), 0, -2.0f), {0}},
      {"the last row off", with(steady(30), 29, 2.0f), {29}},
      {"two phases 2.9 eV apart: the rows on both sides of the step", two_phases(20, 20, 2.9f), {19, 20}},
      {"refused rows are passed over", [] {
         std::vector<float> e = with(steady(30), 15, 3.0f);
         e[14] = e[16] = kNaN;
         return e;
       }(), {15}},
      {"four rows with an E0: too few to judge", {8979.0f, kNaN, 8979.2f, 8990.0f, 8979.1f}, {}},
      {"five rows: each against the other four", {8979.0f, 8979.2f, 8990.0f, 8979.1f, 8978.9f}, {2}},
      {"no rows", {}, {}},
  };
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<bool> flagged = e0_jumps(c.e0);
    // One flag for each row, those without an E0 included, so that an index into the flags is also
    // an index into e0.
    ASSERT_EQ(flagged.size(), c.e0.size());
    std::vector<std::size_t> jumped;
    for (std::size_t i = 0; i < flagged.size(); ++i)
      if (flagged[i]) jumped.push_back(i);
    EXPECT_EQ(jumped, c.jumped);
  }
}

}  // namespace
