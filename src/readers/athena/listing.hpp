#pragma once
// A project's groups as the library hands them out (AthenaGroup), and as
// chiextract-prep FILE --list shows them.
#include <string>
#include <vector>

#include "chiextract/athena.hpp"
#include "readers/athena/project.hpp"

namespace chiextract::beamline::athena {

// Every group, in file order: energies shifted by bkg_eshift (a chi
// group's k as stored), the owner's E0, step and post-edge terms, and its
// args as a JSON object's text.
std::vector<AthenaGroup> library_groups(const Project& project);

// A line per group (number, label, kind, points, E0, step, energy shift,
// first and last energy) under a heading, or with `json` a JSON array of
// objects (index, label, kind, points, e0, eshift, energy_first,
// energy_last, step, fixstep, nnorm).
std::string project_listing(const Project& project, bool json);

// Whether a group holds energies (every kind but chi, whose x is k).
bool has_energies(const Group& g);

}  // namespace chiextract::beamline::athena
