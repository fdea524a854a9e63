// The smoothing search's decisions, driven by a fake fit whose roughness is
// chosen as a function of S and a fake evaluation that accepts or rejects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_data.hpp"
#include "driver/search.hpp"
#include "io/lines.hpp"
#include "io/output_files.hpp"
#include "io/run_error.hpp"
#include "work_dir.hpp"

namespace chiextract::detail {

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Decade steps as the search adds them: float constants widened.
const double kStep1 = static_cast<double>(0.1f);
const double kStep2 = static_cast<double>(0.01f);
const double kStep3 = static_cast<double>(0.001f);
const double kStep4 = static_cast<double>(0.0001f);
const double kStep5 = static_cast<double>(0.00001f);

constexpr float kLimit = 0.02f;  // DLIM of every fake run

// What a fake fit makes of S: the roughness B (exactly its float) and
// whether the evaluation accepts S.
struct FakeData {
  std::function<double(double)> roughness;
  std::function<bool(double)> accepted;
};

struct SearchRecord {
  std::vector<double> fitted, evaluated;
  std::string console;
};

// What a fake evaluation measures: only HMLIM and HRDIF steer the search.
TransformMeasures measures(float hmlim, float hrdif) {
  TransformMeasures m;
  m.HMLIM = hmlim;
  m.HRDIF = hrdif;
  return m;
}

class SearchLoop : public InWorkDir {
 protected:
  SearchRecord search(const FakeData& data) {
    SearchRecord record;
    auto fit = [&](const SearchState& s) {
      record.fitted.push_back(s.S);
      return static_cast<float>(data.roughness(s.S));
    };
    auto evaluate = [&](const SearchState& s) {
      record.evaluated.push_back(s.S);
      return measures(1.0f, data.accepted(s.S) ? 0.5f : 2.0f);
    };
    search_loop(kLimit, state_, log_, fit, evaluate);
    record.console = console_text(log_.text);
    return record;
  }

  SearchState state_;
  RunLog log_;
};

const FakeData kRejectAll{[](double) { return 0.5 * kLimit; }, [](double) { return false; }};

TEST_F(SearchLoop, FirstValueRejectedStepsBelowZero) {
  const SearchRecord r = search(kRejectAll);
  // Each rejection steps back from NSTEP = 0, one step of its decade below
  // SBASE; decades 5 and 6 keep the rejected value, so 6 passes in all.
  const double s2 = 0.000001 - kStep1, s3 = s2 - kStep2, s4 = s3 - kStep3, s5 = s4 - kStep4;
  EXPECT_THAT(r.fitted, testing::ElementsAre(0.000001, s2, s3, s4, s5, s5));
  EXPECT_NEAR(r.fitted[1], -0.099999001490116, 1e-15);
  EXPECT_EQ(state_.J, 7);
  EXPECT_EQ(state_.L, 6);
}

TEST_F(SearchLoop, NeverRejectedEndsOnTheEleventhStraightLine) {
  // Smooth enough and accepted below 0.45, a straight line (B = 0) above.
  const SearchRecord r =
      search({[](double s) { return s < 0.45 ? 0.5 * kLimit : 0.0; }, [](double) { return true; }});
  ASSERT_EQ(r.fitted.size(), 16u);  // 5 passes with B > 0, then 11 zero passes
  for (std::size_t m = 0; m < r.fitted.size(); ++m)
    EXPECT_EQ(r.fitted[m], 0.000001 + static_cast<double>(m) * kStep1) << "m=" << m;
  EXPECT_EQ(r.evaluated, r.fitted);  // B = 0 is at or below DLIM: always evaluated
  EXPECT_EQ(state_.NZERO, 11);
  EXPECT_EQ(state_.J, 1);
  EXPECT_EQ(state_.L, 16);
  EXPECT_EQ(state_.B, 0.0f);
}

TEST_F(SearchLoop, ZeroPassesCountOverTheWholeSearch) {
  // A straight line on every odd pass only: the count is never reset, so
  // the eleventh zero pass (pass 21) ends the search.
  auto fit = [](const SearchState& s) { return s.L % 2 == 0 ? 0.0f : 0.5f * kLimit; };
  auto evaluate = [](const SearchState&) { return measures(1.0f, 0.0f); };
  search_loop(kLimit, state_, log_, fit, evaluate);
  EXPECT_EQ(state_.L, 21);
  EXPECT_EQ(state_.NZERO, 11);
  EXPECT_EQ(state_.J, 1);
}

TEST_F(SearchLoop, EverythingAboveTheStartRejected) {
  const SearchRecord r = search({[](double) { return 0.5 * kLimit; },
                                 [](double s) { return s <= 0.000001; }});
  // Decades 1 to 4: fit the start, raise once, reject, step back to it.
  // Decade 5 keeps its rejected 0.000011, decade 6 re-fits it and ends.
  const double s5 = 0.000001 + kStep5;
  EXPECT_THAT(r.fitted, testing::ElementsAre(0.000001, 0.000001 + kStep1, 0.000001,
                                             0.000001 + kStep2, 0.000001, 0.000001 + kStep3,
                                             0.000001, 0.000001 + kStep4, 0.000001, s5, s5));
  EXPECT_EQ(state_.L, 11);
  EXPECT_EQ(state_.J, 7);
  const auto lines = text_lines(r.console);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_THAT(lines.back(), StartsWith("L=11  J=6  S=.000011  B="));
  EXPECT_EQ(state_.S32, static_cast<float>(s5));
  const std::string header = range_header(blank_text<kTitleLength>(), 2.0f, 12.0f, state_.S32);
  EXPECT_THAT(header, testing::EndsWith("S= .00001"));
}

TEST_F(SearchLoop, AcceptedUpTo035) {
  const SearchRecord r =
      search({[](double) { return 0.5 * kLimit; }, [](double s) { return s <= 0.35; }});
  const double base2 = 0.000001 + 3.0 * kStep1;
  const double base3 = base2 + 4.0 * kStep2;
  const std::vector<double> first_two_decades = {
      0.000001,  // decade 1: m = 0 .. 4, m = 4 rejected
      0.000001 + 1.0 * kStep1, 0.000001 + 2.0 * kStep1, 0.000001 + 3.0 * kStep1,
      0.000001 + 4.0 * kStep1,
      base2,  // decade 2 re-fits its start, then m = 1 .. 5, m = 5 rejected
      base2 + 1.0 * kStep2, base2 + 2.0 * kStep2, base2 + 3.0 * kStep2, base2 + 4.0 * kStep2,
      base2 + 5.0 * kStep2,
      base3,  // decade 3 starts from m = 4 of decade 2
  };
  ASSERT_GE(r.fitted.size(), first_two_decades.size());
  for (std::size_t i = 0; i < first_two_decades.size(); ++i)
    EXPECT_EQ(r.fitted[i], first_two_decades[i]) << "pass " << i + 1;
  EXPECT_EQ(r.fitted[12], base3 + kStep3);
  // Decades 3 and 4 reject at m = 10 (S just above 0.35), decade 5 likewise
  // but keeps that value, decade 6 re-fits it: 5 + 6 + 11 + 11 + 11 + 1.
  EXPECT_EQ(state_.L, 45);
  EXPECT_EQ(r.fitted[44], r.fitted[43]);
  EXPECT_GT(r.fitted[44], 0.35);
  EXPECT_EQ(state_.J, 7);
  EXPECT_EQ(state_.NZERO, 0);
}

TEST_F(SearchLoop, RoughFitsAreNotEvaluatedAndTiesGoAgainstS) {
  // B above DLIM below S = 0.25, exactly DLIM from there on; from 0.35 on
  // the measures tie (HMLIM == HRDIF), which rejects.
  SearchRecord record;
  auto fit = [&](const SearchState& s) {
    record.fitted.push_back(s.S);
    return s.S < 0.25 ? 2.0f * kLimit : kLimit;
  };
  auto evaluate = [&](const SearchState& s) {
    record.evaluated.push_back(s.S);
    return measures(0.25f, s.S < 0.35 ? 0.125f : 0.25f);
  };
  search_loop(kLimit, state_, log_, fit, evaluate);
  ASSERT_GE(record.fitted.size(), 6u);
  ASSERT_GE(record.evaluated.size(), 2u);
  EXPECT_EQ(record.evaluated[0], 0.000001 + 3.0 * kStep1);
  EXPECT_EQ(record.evaluated[1], 0.000001 + 4.0 * kStep1);
  // The tie at m = 4 stepped back: decade 2 starts from m = 3.
  EXPECT_EQ(record.fitted[5], 0.000001 + 3.0 * kStep1);
  EXPECT_THAT(text_lines(console_text(log_.text))[5], StartsWith("L= 6  J=2"));
  // Every evaluated S had B == DLIM; the three rough ones never were.
  EXPECT_EQ(record.evaluated.size(), record.fitted.size() - 3);
}

TEST_F(SearchLoop, CountsItsFitsFromZeroWhateverTheStateHeld) {
  state_.L = 7;
  state_.NZERO = 3;
  search(kRejectAll);
  EXPECT_EQ(state_.L, 6);
  EXPECT_EQ(state_.NZERO, 0);
}

TEST_F(SearchLoop, OneSearchLinePerPass) {
  // Rough below 0.15, smooth and accepted below 0.35: measures lines belong
  // to the evaluation, so with fakes only the search lines appear.
  const SearchRecord r = search({[](double s) { return s < 0.15 ? 2.0 * kLimit : 0.5 * kLimit; },
                                 [](double s) { return s <= 0.35; }});
  const auto console = text_lines(r.console);
  const auto history = text_lines(log_.text);
  ASSERT_EQ(history.size(), r.fitted.size());
  ASSERT_EQ(console.size(), r.fitted.size());
  EXPECT_EQ(history[0], " L= 1  J=1  S=.000001  B= .04000  0.02*D= .02000");
  EXPECT_EQ(console[0], "L= 1  J=1  S=.000001  B= .04000  0.02*D= .02000");
  EXPECT_EQ(history[2], " L= 3  J=1  S=.200001  B= .01000  0.02*D= .02000");
  for (std::size_t i = 0; i < history.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(history[i].size(), 48u);
    EXPECT_EQ(" " + console[i], history[i]);
  }
}

TEST_F(SearchLoop, StopsWhenItDoesNotSettle) {
  // Always rougher than DLIM and never a straight line: S only grows.
  std::size_t fits = 0;
  auto fit = [&](const SearchState&) {
    ++fits;
    return 1.0f;
  };
  std::size_t evaluations = 0;
  auto evaluate = [&](const SearchState&) {
    ++evaluations;
    return TransformMeasures{};
  };
  EXPECT_THAT([&] { search_loop(kLimit, state_, log_, fit, evaluate); },
              testing::ThrowsMessage<RunError>(HasSubstr("did not settle")));
  EXPECT_EQ(fits, static_cast<std::size_t>(kMaxSearchPasses));
  EXPECT_EQ(state_.L, kMaxSearchPasses);
  EXPECT_EQ(evaluations, 0u);
  EXPECT_EQ(state_.J, 1);
}

TEST_F(SearchLoop, EndTestsComeBeforeThePassBound) {
  // The bound is tested after the two end tests: a search whose eleventh
  // zero pass is pass kMaxSearchPasses itself ends normally.
  auto fit = [](const SearchState& s) { return s.L + 1 > kMaxSearchPasses - 11 ? 0.0f : 1.0f; };
  auto evaluate = [](const SearchState&) { return measures(1.0f, 0.0f); };
  EXPECT_NO_THROW(search_loop(kLimit, state_, log_, fit, evaluate));
  EXPECT_EQ(state_.L, kMaxSearchPasses);
  EXPECT_EQ(state_.NZERO, 11);
}

}  // namespace

}  // namespace chiextract::detail
