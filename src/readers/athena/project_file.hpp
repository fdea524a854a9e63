#pragma once
// An Athena project file read once: its bytes and the project parsed from
// them, which the listing, the groups and their preparations all take.
// (is_athena_project, of chiextract/athena.hpp, tells a project from its
// name or its first bytes.)
#include <filesystem>
#include <string>

#include "readers/athena/project.hpp"
#include "readers/scan.hpp"

namespace chiextract::beamline::athena {

// Not to be copied or moved, so that the view stays on its own bytes.
struct ProjectFile {
  // Throws Refusal ("Error reading file F ...") when the file cannot be
  // read or is no project it can use.
  explicit ProjectFile(const std::filesystem::path& file);
  ProjectFile(const ProjectFile&) = delete;
  ProjectFile& operator=(const ProjectFile&) = delete;

  const std::string bytes;
  const SourceBytes source;  // the file's path and its bytes
  const Project project;
};

}  // namespace chiextract::beamline::athena
