#pragma once
// An Athena project in the Perl form, as Athena 0.9 (Demeter) reads it:
// a header naming the Demeter version, then per group $old_group, @args
// (every value quoted), @x and @y on one line each, and [record].
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chiextract::beamline::athena {

struct GroupToWrite {
  std::string id;     // Athena's key of the group: lower-case letters, unique in the project
  std::vector<std::pair<std::string, std::string>> args;  // in this order; label among them
  std::vector<double> x, y;  // energies (eV) and mu
};

// The text of the project. Each value is the shortest decimal that reads
// back as the same double; strings are quoted with \ and ' escaped.
// `written_by` goes into the header ("chiextract-export 1.0.0").
std::string perl_form_text(const std::vector<GroupToWrite>& groups, std::string_view written_by);

// The id of the n-th group (from 0): five lower-case letters, "aaaaa",
// "aaaab", ..., as Athena's own keys look.
std::string group_id(std::size_t n);

}  // namespace chiextract::beamline::athena
