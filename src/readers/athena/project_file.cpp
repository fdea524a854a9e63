/*
 * Reads a project whole, and tells a project from other files by reading no more than that takes.
 * The constructor fills its members in the order they are declared: the bytes, the view of them,
 * then the project parsed through that view, so reordering them would parse bytes not yet read.
 */
#include "readers/athena/project_file.hpp"

#include <fstream>

#include "chiextract/athena.hpp"
#include "io/input_files.hpp"
#include "readers/athena/source.hpp"
#include "readers/numbers.hpp"

namespace chiextract::beamline::athena {

namespace {

constexpr std::size_t kHeadBlock = 4096;  // the bytes read at a time to tell a project

}  // namespace

ProjectFile::ProjectFile(const std::filesystem::path& file)
    : bytes(detail::read_text_file(file.string(), file.string())),
      source{file, bytes},
      project(read_athena_project(source)) {}

}  // namespace chiextract::beamline::athena

namespace chiextract {

bool is_athena_project(const std::filesystem::path& file) {
  namespace athena = beamline::athena;
  if (beamline::lower(file.extension().string()) == ".prj") return true;
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return false;
  std::ifstream in(file, std::ios::in | std::ios::binary);
  std::string head;
  char block[athena::kHeadBlock];
  // A last block shorter than kHeadBlock makes read fail but leaves gcount above 0, so its bytes
  // are still appended; the read after it yields none and ends the loop.
  while (!athena::decides_project(head) && (in.read(block, sizeof block) || in.gcount() > 0))
    head.append(block, static_cast<std::size_t>(in.gcount()));
  return athena::looks_like_project(head);
}

}  // namespace chiextract
