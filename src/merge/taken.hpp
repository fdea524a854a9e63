#pragma once
// One scan of a merge as the one-file preparation made it, on its own
// energy scale: what the merge of repeated scans, its mean and their
// records share.
#include <optional>
#include <string>
#include <vector>

#include "chiextract/prep.hpp"
#include "prep/prepare_scan.hpp"

namespace chiextract::beamline {

struct Taken {
  std::string file;
  std::string shown;         // as messages name it: the file, and its scan when it holds several
  std::string sha256;
  int block = 1;             // its block (scan) in the file, from 1, or the file's own number of it
  const char* word = "block";  // what the file calls it: a block of rows, or a scan (scan-log)
  ScanOrigin origin;         // its file
  Prepared prepared;         // mu as measured
  ScanFacts facts;           // what its preparation found and chose
  OwnerChoices owner;        // its owner's normalisation (an Athena group's), as the file states it
  std::vector<double> energy, mu, norm;  // eV; mu as measured; mu normalised
  std::optional<double> e0_ref;  // eV, its reference foil's edge (with --ref)
  double shift = 0;
};

}  // namespace chiextract::beamline
