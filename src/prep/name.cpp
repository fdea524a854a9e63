/*
 * Settles the base name of the output files. A name given in the options is returned unchanged or
 * refused; otherwise one is derived from the source's file name. That name is cleaned and
 * shortened before it is compared with the source on disk, since the comparison needs the name as
 * it would be written.
 */
#include "prep/name.hpp"

#include "readers/numbers.hpp"
#include "prep/text.hpp"

namespace chiextract::beamline {

ChosenName choose_name(const PrepOptions& opt, const std::filesystem::path& source) {
  if (!opt.name.empty()) {
    const std::string& n = opt.name;
    if (n.size() > static_cast<std::size_t>(kNameKept))
      throw Refusal("Error: --name " + shown(n) + " is longer than " + std::to_string(kNameKept) +
                    " characters: NAME.dat must fit the 16 characters of FNAME");
    if (n == "." || n == ".." || n.find('/') != std::string::npos ||
        n.find('\0') != std::string::npos || n.find('\'') != std::string::npos)
      throw Refusal("Error: --name " + shown(n) +
                    " is not a file name (no '/', apostrophe, '.' or '..'): use --dir for the folder");
    return {n, false};
  }
  std::string stem = source.filename().string();
  // Only the last extension goes, so a.b.dat gives a.b; a dot in first place is kept.
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  for (char& c : stem)
    if (c == '\'' || static_cast<unsigned char>(c) < 0x20) c = '_';
  stem = utf8_prefix(stem, static_cast<std::size_t>(kNameKept));
  if (stem.empty() || stem == "." || stem == "..") stem = "spectrum";
  // A file read that is itself NAME.dat in the folder written (a column
  // file named scan.dat) is never replaced: the name takes a suffix.
  const std::filesystem::path dir = opt.dir.empty() ? std::filesystem::path(".") : opt.dir;
  std::error_code ec;
  if (std::filesystem::equivalent(dir / (stem + ".dat"), source, ec) && !ec) {
    // std::size counts the closing NUL, hence the + 1: 12 - 6 + 1 = 7 bytes at most stay before
    // the 5 of the suffix.
    stem = utf8_prefix(stem, static_cast<std::size_t>(kNameKept) - std::size(kClashSuffix) + 1) + kClashSuffix;
    return {stem, !source.stem().string().ends_with(kClashSuffix)};
  }
  return {stem, false};
}

}  // namespace chiextract::beamline
