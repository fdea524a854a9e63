#pragma once
// NAME, the base name of the files chiextract-prep writes.
#include <filesystem>
#include <string>

#include "chiextract/prep.hpp"

namespace chiextract::beamline {

inline constexpr char kClashSuffix[] = "_prep";  // the default NAME when NAME.dat is the file read

struct ChosenName {
  std::string name;
  bool clash = false;  // the file read is DIR/stem.dat, so the name took kClashSuffix
};

// --name as given (refused when longer than 12 characters or not a file
// name), else the source's stem cut to 12 characters (not inside a UTF-8
// sequence), apostrophes and control characters as '_', "spectrum" when
// nothing is left; with kClashSuffix in place of its end when DIR/NAME.dat
// would be the file read.
ChosenName choose_name(const PrepOptions& options, const std::filesystem::path& source);

}  // namespace chiextract::beamline
