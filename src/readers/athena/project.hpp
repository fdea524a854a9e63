#pragma once
// An Athena project file as groups: bytes in (gzip-compressed or plain,
// Perl or JSON form, LF or CR LF), groups out in file order. Two groups may
// share a label or an id; both are kept.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "readers/athena/value.hpp"

namespace chiextract::beamline::athena {

// What a group holds, from its flags: is_xmudat, is_bkg, is_diff,
// is_pixel or is_rsp make it `other` (a group derived from data); else
// is_chi `chi`, is_xanes `xanes`, is_xmu `mu`. A group that sets none of
// the flags takes its `datatype` (xmu, xanes, chi), and without one is
// mu(E) data, as Athena makes every group it imports. is_proj marks a
// group brought in from another project, its arrays data as they were,
// and is_nor mu(E) normalised already: neither changes the kind.
enum class GroupKind { mu, xanes, chi, other };

const char* kind_name(GroupKind kind);  // "mu", "xanes", "chi", "other"

// The flags that make a group of kind `other`, in the order they are tried.
inline constexpr const char* kOtherFlags[] = {"is_xmudat", "is_bkg", "is_diff", "is_pixel", "is_rsp"};

struct Group {
  int number = 0;     // from 1, in file order
  int line = 0;       // the line where it begins (Perl form; 0 in the JSON form)
  std::string id;     // $old_group, or the JSON member's name
  std::string label;  // args' label, else the id
  GroupKind kind = GroupKind::mu;
  std::vector<std::pair<std::string, Value>> args;  // @args in order
  std::vector<double> x;  // energies (eV) as stored, or k for a chi group
  std::vector<double> y;  // mu(E) as Athena formed it, or chi(k)

  // The first value of args' `key`, or null.
  const Value* arg(std::string_view key) const;
  // That value as a number, or empty (absent, or not a number).
  std::optional<double> number_arg(std::string_view key) const;
  // bkg_e0, the edge energy its owner chose (eV), when it is a number.
  std::optional<double> e0() const { return number_arg("bkg_e0"); }
  // bkg_eshift, added to every stored energy (0 when absent).
  double eshift() const { return number_arg("bkg_eshift").value_or(0.0); }
  // True when args' `key` is a number other than 0 (a flag set).
  bool flagged(std::string_view key) const;
  // The edge step its owner saw: 1 for mu normalised already (is_nor),
  // else bkg_step when it is a number.
  std::optional<double> step() const { return flagged("is_nor") ? std::optional(1.0) : number_arg("bkg_step"); }
  // Whether that step is fixed: by hand (bkg_fixstep), or as normalised already.
  bool step_fixed() const { return flagged("bkg_fixstep") || flagged("is_nor"); }
  // "group N (label)", for messages.
  std::string named() const;
};

enum class ProjectForm { perl, json };

struct Project {
  ProjectForm form = ProjectForm::perl;
  bool compressed = false;
  std::vector<std::string> header;  // the header comment lines (Perl) or _____header members (JSON)
  std::vector<Group> groups;
};

// True when `bytes` are a gzip stream, or text whose first 500 bytes say
// "Athena project file", or text that begins with '{' or '[' (after
// blanks), which no column file does.
bool looks_like_project(std::string_view bytes);

// Whether `head`, the first bytes of a file, settles looks_like_project as
// the whole file would: it holds the bytes where the header is looked for
// (after a byte-order mark) and one that is not blank.
bool decides_project(std::string_view head);

// The project in `bytes`. Throws ProjectError naming the line, or the group
// (number and label), at the first thing it cannot use: a damaged or cut
// gzip stream, one inflating past kMaxInflated, a syntax error, a group
// without x or y, x and y of different lengths, an item of them that is not
// a finite number, a group that the file ends inside (no `[record]`).
Project read_project(std::string_view bytes);

}  // namespace chiextract::beamline::athena
