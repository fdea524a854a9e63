/*
 * Checks the two moves of the smoothing search one call at a time, each from a table row that
 * holds the values going in and the S and NSTEP that must come out. The moves change S and NSTEP
 * in place, so the loop hands them copies and then compares the copies with the row. Rows cover
 * decades 1 to 6 and J values outside them, where S must not change.
 */
#include "driver/smoothing.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace chiextract::detail {

namespace {

constexpr double kStart = 0.000001;  // the search's first S and SBASE

enum class Move { raise, step_back };

struct MoveCase {
  const char* what;
  Move move;
  double s, sbase;
  int nstep, j;
  double expected_s;
  int expected_nstep;
};

// S = SBASE + NSTEP x step in double, the step the float constant widened:
// every expected value below is that exact double, so compared to the bit.
TEST(SmoothingMoves, RecomputeSFromTheBase) {
  constexpr double kOld = 0.123;  // S before the move, where it must stay
  // Two steps of decade 1 above the start, about 0.200001. Rows of later decades share it because
  // the result depends on SBASE, NSTEP and the step alone.
  constexpr double kBase2 = kStart + 2.0 * double(0.1f);
  const MoveCase cases[] = {
      {"raise, first step of decade 1", Move::raise, kOld, kStart, 0, 1,
       kStart + double(0.1f), 1},
      {"raise, decade 2", Move::raise, kOld, kBase2, 0, 2, kBase2 + double(0.01f), 1},
      {"raise, decade 3", Move::raise, kOld, kBase2, 4, 3, kBase2 + 5.0 * double(0.001f), 5},
      {"raise, decade 4", Move::raise, kOld, kBase2, 1, 4, kBase2 + 2.0 * double(0.0001f), 2},
      {"raise, decade 5", Move::raise, kOld, kBase2, 8, 5, kBase2 + 9.0 * double(0.00001f), 9},
      {"raise, decade 6", Move::raise, kOld, kBase2, 2, 6, kBase2 + 3.0 * double(0.000001f), 3},
      {"raise after the end (J = 7) leaves S", Move::raise, kOld, kBase2, 3, 7, kOld, 4},
      {"raise with J = 0 leaves S", Move::raise, kOld, kBase2, 3, 0, kOld, 4},
      {"step back, decade 2", Move::step_back, kOld, kBase2, 4, 2,
       kBase2 + 3.0 * double(0.01f), 3},
      // -0.099999001490116..., the base of decade 2.
      {"step back from the first value: below zero", Move::step_back, kOld, kStart, 0, 1,
       kStart - double(0.1f), -1},
      {"step back, decade 3", Move::step_back, kOld, kBase2, 2, 3, kBase2 + double(0.001f), 1},
      {"step back, decade 4", Move::step_back, kOld, kBase2, 7, 4,
       kBase2 + 6.0 * double(0.0001f), 6},
      {"step back, decade 5 leaves the rejected S", Move::step_back, kOld, kBase2, 3, 5, kOld, 2},
      {"step back, decade 6 leaves the rejected S", Move::step_back, kOld, kBase2, 1, 6, kOld, 0},
      {"step back after the end (J = 7) leaves S", Move::step_back, kOld, kBase2, 1, 7, kOld, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The old S shows whether the move recomputed it: a raise in decade 3 from NSTEP 4 must give
    // about 0.205001, while J = 7 must leave 0.123.
    double s = c.s;
    int nstep = c.nstep;
    if (c.move == Move::raise)
      raise_smoothing(s, c.sbase, nstep, c.j);
    else
      step_back_smoothing(s, c.sbase, nstep, c.j);
    // NSTEP moves by one even where S stays: a raise at J = 7 takes it from 3 to 4.
    EXPECT_EQ(nstep, c.expected_nstep);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(s), std::bit_cast<std::uint64_t>(c.expected_s))
        << "S=" << s << " expected " << c.expected_s;
  }
}

}  // namespace

}  // namespace chiextract::detail
