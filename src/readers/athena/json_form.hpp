#pragma once
// The JSON form of an Athena project: one object whose members are the
// groups (each an object holding `args`, `x`, `y`, ...) and header members
// whose names begin with "_____" (`_____header1`, `_____journal`,
// `_____order`).
#include <functional>
#include <string>
#include <string_view>

#include "readers/athena/value.hpp"

namespace chiextract::beamline::athena {

// Calls `take` with each top-level member's name and value, in file order
// (a name that repeats is passed each time). JSON objects become hashes,
// arrays '[' lists, null undef, true and false the numbers 1 and 0.
// Throws ProjectError when the text is not one JSON object, or when it
// nests deeper than kMaxNesting (refused as soon as it does).
void read_json_members(std::string_view text,
                       const std::function<void(std::string&& name, Value&& value)>& take);

}  // namespace chiextract::beamline::athena
