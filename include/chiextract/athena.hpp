#pragma once
// Athena project files (.prj, gzip-compressed or plain, Perl or JSON form)
// as chiextract-prep reads them: the groups listed, and one group, or
// every group of mu(E) data, prepared as a raw file is.
//
//   for (const chiextract::AthenaGroup& g : chiextract::read_athena("cu.prj")) ...
//   chiextract::Prepared p = chiextract::prepare_athena_group("cu.prj", "Cu foil", opt);
//
// Each of these functions reads the file; an AthenaProject reads it once
// for all that is asked of it:
//
//   const chiextract::AthenaProject project("cu.prj");
//   std::cout << project.listing(false);
//   chiextract::Prepared p = project.prepare("Cu foil", opt);
//
// Refusals are thrown as chiextract::Refusal with the program's message,
// naming the file and the group.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chiextract/prep.hpp"
#include "chiextract/merge.hpp"

namespace chiextract {

namespace beamline::athena {
struct ProjectFile;
}

// One group of a project, as Athena uses it.
struct AthenaGroup {
  int index = 0;           // from 1, in file order
  std::string label;
  std::string id;          // Athena's key of it ($old_group)
  std::string kind;        // "mu", "xanes", "chi" or "other", from its flags
  std::optional<double> e0;  // bkg_e0, eV
  double eshift = 0;       // bkg_eshift, eV, added to the stored energies
  std::optional<double> step;   // the edge step stored (bkg_step; 1 for is_nor)
  bool fixstep = false;         // that step fixed (bkg_fixstep, or is_nor)
  std::optional<double> nnorm;  // bkg_nnorm: the post-edge curve's terms
  std::vector<double> energy;  // the stored x plus eshift (k for a chi group, unshifted)
  std::vector<double> mu;      // the stored y (chi for a chi group)
  std::string args_json;   // every @args value as stored, a JSON object's text
};

// The groups of the project `file`. Throws Refusal when it cannot be read.
std::vector<AthenaGroup> read_athena(const std::filesystem::path& file);

// The text of `chiextract-prep FILE --list`: a line per group (number,
// label, kind, points, E0, energy shift, first and last energy), or with
// `json` a JSON array of objects (index, label, kind, points, e0, eshift,
// energy_first, energy_last, step, fixstep, nnorm).
std::string athena_listing(const std::filesystem::path& file, bool json);

// Prepares the group `group` (its number from 1, or its label) of `file`
// as prepare() prepares a raw file, with the group's E0 and ranges as its
// owner chose them (see PrepOptions::e0_find). NAME defaults to a safe
// form of the label. Refuses a group of no absorption (chi, other), a
// number beyond the groups, a label no group has or that several share.
Prepared prepare_athena_group(const std::filesystem::path& file, const std::string& group,
                              const PrepOptions& options);

// --group all: every group of mu(E) data (kind mu or xanes) prepared as
// prepare_athena_group() prepares it, each for a sub-folder named by a
// safe, unique form of its label (write_each() writes them). A group of no
// absorption (chi, other), and one whose preparation is refused, is
// passed over with the reason; a group with no EXAFS to reduce gives its
// XANES alone. Throws Refusal when no group can be prepared, naming each
// with its reason.
struct AthenaOutcome {
  int index = 0;       // the group's number, from 1
  std::string label;   // as stored
  std::string kind;    // "mu", "xanes", "chi", "other"
  std::string status;  // "ok" (spectrum and PARFILE), "xanes" (NAME.nor alone) or "skipped"
  std::string folder;  // its sub-folder ("" when skipped)
  std::string reason;  // why it is XANES alone or skipped ("" when ok)
};
struct AthenaPrepared {
  std::vector<PreparedScan> groups;     // those prepared; folder: the label's safe form
  std::vector<AthenaOutcome> outcomes;  // every group asked for, in order
};
// With `only` (--group 1,3,5 without --merge), those groups alone, in that
// order, each refused as prepare_athena_group() refuses it.
AthenaPrepared prepare_athena_all(const std::filesystem::path& file, const PrepOptions& options,
                                  const std::vector<int>& only = {});

// True when `file` is named *.prj (any case), or its first bytes are an
// Athena project's (gzip, or text that names itself one, or the JSON
// form); it reads no more of the file than that takes. False for a file of
// another name that cannot be read.
bool is_athena_project(const std::filesystem::path& file);

// An Athena project read once: its listing, its groups and their
// preparations, each as the function above of that name gives it, all
// from the bytes and groups of one reading.
class AthenaProject {
 public:
  // Throws Refusal when `file` cannot be read or is no project.
  explicit AthenaProject(const std::filesystem::path& file);
  AthenaProject(AthenaProject&&) noexcept;
  AthenaProject& operator=(AthenaProject&&) noexcept;
  ~AthenaProject();

  const std::filesystem::path& file() const;
  std::size_t size() const;  // its groups
  std::vector<AthenaGroup> groups() const;   // as read_athena()
  std::string listing(bool json) const;      // as athena_listing()
  Prepared prepare(const std::string& group, const PrepOptions& options) const;  // as prepare_athena_group()
  AthenaPrepared prepare_all(const PrepOptions& options,
                             const std::vector<int>& only = {}) const;  // as prepare_athena_all()

 private:
  std::unique_ptr<const beamline::athena::ProjectFile> read_;
};

}  // namespace chiextract
