#pragma once
// The groups of a project a command asks for: one by its number or its
// label (--group N|LABEL), or several by their numbers (--group 1,3,5).
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "readers/athena/project.hpp"
#include "readers/scan.hpp"

namespace chiextract::beamline::athena {

// The index (from 0) of the group `asked` for: by its number (from 1),
// else by its label (both without their leading and trailing blanks).
// Refuses a number beyond the groups, a label no group has and one that
// several share, naming the groups.
std::size_t asked_group(const Project& project, std::string_view asked, const std::string& file);

// The index (from 0) of the group numbered numbers[at] among the scans of
// a project (`groups`, one a group): refuses a number no group has, a
// group asked for at an earlier place of `numbers`, and a group that holds
// no mu(E) data (its scan's problem).
std::size_t numbered_group(const ScanSource& groups, std::span<const int> numbers, std::size_t at,
                           const std::string& file);

}  // namespace chiextract::beamline::athena
