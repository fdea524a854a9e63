// One evaluation after the fit: how each program forms chi(k), and the
// norm program's refusal of a zero background.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "driver/chi_formula.hpp"
#include "driver/run_data.hpp"
#include "driver/stages.hpp"
#include "io/output_files.hpp"
#include "io/run_error.hpp"
#include "work_dir.hpp"

namespace chiextract::detail {

namespace {

using testing::HasSubstr;
using testing::StartsWith;

constexpr float kAbsorption = 2.1f;

class EvaluateTransform : public InWorkDir {
 protected:
  // Five analysis points from k = 2 (grid index 33) under an absorption of
  // 2.1 and a constant background, inside the flat top of a window with
  // KPOWER = 0, so the weighted signal is chi itself there.
  void SetUp() override {
    InWorkDir::SetUp();
    run_ = std::make_unique<RunData>();
    AnalysisSetUp& s = run_->setup;
    s.N0 = 33;
    s.NR = 5;
    for (int i = 0; i < s.NR; ++i) {
      s.KS[i] = static_cast<float>(s.N0 - 1 + i) * 0.0625f;
      s.MS[i] = kAbsorption;
    }
    run_->par.KPOWER = 0;
    s.WIN = {1.0f, 1.5f, 3.0f, 3.5f};
  }

  void set_background(double b) {
    for (int i = 0; i < run_->setup.NR; ++i) run_->fit.COEF[i] = b;
  }

  void evaluate(const ChiFormula& formula) {
    evaluate_transform(run_->setup, run_->par.KPOWER, formula, run_->fit.COEF, run_->transform,
                       log_);
  }

  std::unique_ptr<RunData> run_;
  RunLog log_;
};

struct BadBackground {
  const char* label;
  double value;
  const char* detail;
};

TEST_F(EvaluateTransform, NormProgramRefusesABackgroundItCannotDivideBy) {
  const BadBackground cases[] = {
      {"zero", 0.0, "exactly 0"},
      {"negative zero", -0.0, "exactly 0"},
      {"infinite", std::numeric_limits<double>::infinity(), "not finite"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    set_background(2.0);
    run_->fit.COEF[3] = c.value;  // k = 35 x 0.0625
    EXPECT_THAT([&] { evaluate(kChiNormalised); },
                testing::ThrowsMessage<RunError>(
                    testing::AllOf(HasSubstr("chiextract_norm"), HasSubstr("k=2.1875"),
                                   HasSubstr(c.detail))));
  }
  // Refused before anything is logged.
  EXPECT_EQ(log_.text, "");
}

TEST_F(EvaluateTransform, DifferenceProgramRunsOverAZeroBackground) {
  set_background(2.0);
  run_->fit.COEF[3] = 0.0;
  ASSERT_NO_THROW(evaluate(kChiDifference));
  EXPECT_EQ(run_->transform.CHI[3], kAbsorption);
  // The measures line and an empty line, written by the evaluation.
  const auto history = text_lines(log_.text);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_THAT(history[0], StartsWith(" HR="));
  EXPECT_EQ(history[1], "");
}

struct ChiCase {
  const char* label;
  const ChiFormula* formula;
  double background;
  float chi;
};

TEST_F(EvaluateTransform, ChiIsFormedInDoubleAndStoredAsFloat) {
  // 2.0 + 1e-8 is no float: in float the background would be 2.0 and chi
  // would differ by about one unit in the last place.
  const double near2 = 2.0 + 1e-8;
  const double a = static_cast<double>(kAbsorption);
  const ChiCase cases[] = {
      {"difference", &kChiDifference, 2.0, 0.0999999046325683594f},
      {"norm", &kChiNormalised, 2.0, 0.0499999523162841797f},
      {"difference, background between floats", &kChiDifference, near2,
       static_cast<float>(a - near2)},
      {"norm, background between floats", &kChiNormalised, near2,
       static_cast<float>((a - near2) / near2)},
  };
  // The last two rows only test something if the float route differs.
  ASSERT_NE(static_cast<float>(a - near2), kAbsorption - static_cast<float>(near2));
  ASSERT_NE(static_cast<float>((a - near2) / near2),
            (kAbsorption - static_cast<float>(near2)) / static_cast<float>(near2));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    set_background(c.background);
    evaluate(*c.formula);
    for (int i = 0; i < run_->setup.NR; ++i) {
      EXPECT_EQ(run_->transform.CHI[i], c.chi) << "i=" << i;
      // Inside the flat top with KPOWER = 0 the stored weighted signal, taken
      // before the transform's scaling, is chi on its grid point.
      EXPECT_EQ(run_->transform.CHIKW[run_->setup.N0 - 1 + i], c.chi) << "i=" << i;
    }
    EXPECT_EQ(run_->transform.CHI[run_->setup.NR], 0.0f);
  }
}

TEST(BackgroundRoughness, IsAFloatSumOfDoubleMagnitudes) {
  // |-1| + (2^-24 + 2^-50): added as doubles into the float sum it lies
  // above the halfway point and rounds up to 1 + 2^-23; rounding each term
  // to float first would tie at 1 + 2^-24 and round to 1. The element
  // beyond NR (= 2) does not count.
  std::array<double, kCoefSize> coef{};
  coef[2 * kGridPoints] = -1.0;
  coef[2 * kGridPoints + 1] = std::ldexp(1.0, -24) + std::ldexp(1.0, -50);
  coef[2 * kGridPoints + 2] = 5.0;
  EXPECT_EQ(background_roughness(coef, 2), 1.0f + std::ldexp(1.0f, -23));
}

TEST(TransformScale, SqrtPiIsTheFloatRootOfThePrograms314159) {
  // The constant is written out; the tables hold the root computed in float.
  volatile float pi = 3.14159f;
  EXPECT_EQ(AnalysisSetUp::PI, pi);
  EXPECT_EQ(AnalysisSetUp::SQRTPI, std::sqrt(pi));
}

}  // namespace

}  // namespace chiextract::detail
