#pragma once
// Sorting the points of a scan by energy and merging equal energies.
#include <vector>

namespace chiextract::beamline {

// Sorts the points (energy[i], mu[i]) by energy, stably (points of equal
// energy keep their order), and replaces each run of equal energies by one
// point, that energy and the mean of their mu. Both vectors are updated in
// place and keep one length. Returns the number of points merged away
// (the points before minus the points after). Energies must be finite;
// nothing is checked.
int sort_and_merge(std::vector<double>& energy, std::vector<double>& mu);

}  // namespace chiextract::beamline
