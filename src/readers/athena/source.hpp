#pragma once
// Athena projects as chiextract-prep reads them: one scan per group.
#include <string>
#include <string_view>

#include "readers/athena/project.hpp"
#include "readers/scan.hpp"

namespace chiextract::beamline {

// True for a gzip stream or a text that names itself an Athena project (or
// is the JSON form); see athena::looks_like_project.
bool athena_recognises(std::string_view bytes);

// The project's groups as scans (format "Athena"), in file order, each
// numbered by its group and named by its label: columns energy (the stored
// x plus bkg_eshift, eV) and mu (the stored y, which Athena formed), E0
// the owner's bkg_e0, the pre-/post-edge ranges from bkg_pre1/2 and
// bkg_nor1/2, the post-edge curve's terms from bkg_nnorm, a step fixed by
// bkg_fixstep with bkg_step (or 1 for a group flagged is_nor, normalised
// already), the flattening from bkg_flatten and the analysis range from
// fft_kmin/kmax where the group holds them, and the record's `athena`
// object. A group that holds no
// absorption (kind chi or other) carries the problem that refuses it when
// it is asked for. Throws Refusal ("Error reading file F: ...") when the
// project cannot be read.
ScanSource read_athena(const SourceBytes& source);

// The same scans of a project already read from `source`.
ScanSource project_scans(const athena::Project& project, const SourceBytes& source);

// For the paths that take a file's scans as blocks of one measurement (a
// lone file, several files merged or prepared apart): refuses a project of
// several groups, which are prepared by --group. Does nothing for other
// formats.
void refuse_several_groups(const ScanSource& source, const std::string& file);

// The project itself, read from its bytes, with the same refusal.
athena::Project read_athena_project(const SourceBytes& source);

// A group's `athena` object of the record: the project file, its sha256
// (`sha256`, of the whole file), the group's number, label and id, and
// every args value as stored (args_record).
Json athena_record(const SourceBytes& source, const std::string& sha256,
                                     const athena::Group& group);

// A group's args as a JSON object, each value as stored (numbers as
// numbers, strings as strings, undef as null, lists as arrays); the first
// of a key that repeats.
Json args_record(const athena::Group& group);

}  // namespace chiextract::beamline
