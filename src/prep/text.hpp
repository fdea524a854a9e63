#pragma once
// prepare() on a file's text already read: what the fuzz harness and the
// tests call to prepare bytes that are not on disk.
#include <filesystem>
#include <string_view>

#include "chiextract/prep.hpp"

namespace chiextract::beamline {

inline constexpr int kNameKept = 12;       // NAME.dat fits FNAME's 16 characters
inline constexpr int kMinPointsAbove = 20; // points above E0 + 30 eV the analysis needs
inline constexpr double kStatedTolerance = 25;  // eV: chemical shifts reach about 20
inline constexpr double kGivenE0Tolerance = 10;  // eV between --e0 and the data's largest derivative
inline constexpr double kLowestEdge = 100, kHighestEdge = 150000;  // eV: the X-ray absorption edges
inline constexpr double kRawStepLow = 0.05, kRawStepHigh = 20;  // edge steps the search is tuned to

// Prepares `text`, the bytes of `source` (named in messages and the
// provenance as given), calibrated on its reference foil when
// `calibration` is given. Throws Refusal as prepare() does.
Prepared prepare_text(std::string_view text, const std::filesystem::path& source,
                      const PrepOptions& options, const RefCalibration* calibration = nullptr);

}  // namespace chiextract::beamline
