#pragma once
// One spectrum of a batch into its folder, as the program leaves a folder
// holding that PARFILE and spectrum.
#include <filesystem>

#include "batch/job_list.hpp"
#include "batch/summary.hpp"
#include "chiextract/chiextract.hpp"

namespace chiextract::batch {

struct RunSettings {
  std::filesystem::path out;
  chiextract::Variant variant = chiextract::Variant::difference;
  bool resume = false;  // keep a folder whose marker matches the inputs
  bool figures = true;  // draw the full figure, when the build can
  bool exported = false;  // NAME.chi and NAME.chir for fitting programs
};

struct Outcome {
  Row row;
  bool kept = false;  // a complete result of the same inputs was already there
};

// Reads the spectrum, reduces it and writes OUT/NAME: PARFILE, the copy of
// the spectrum, HISTORY.DAT, the four tables (for a run that went through),
// console.txt, the full figure when it is built, NAME.chi and NAME.chir
// when asked for (with NAME.prep.json, the preparation's record beside the
// spectrum, when there is one), and the marker last. A
// refusal is a result (its row says so). Throws BatchError when the folder
// cannot be written.
Outcome run_spectrum(const Job& job, const RunSettings& settings);

// The hash a job's marker holds for these inputs: the program, variant,
// folder and path, PARFILE, the spectrum's bytes (or the message that
// reading them gave), whether the export files are written and the
// preparation's record the export shows.
std::uint64_t job_hash(const Job& job, const RunSettings& settings, std::string_view spectrum,
                       std::string_view provenance = {});

}  // namespace chiextract::batch
