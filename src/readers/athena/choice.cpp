/*
 * Turns what --group asks for into an index from 0, or throws a Refusal that says why it cannot.
 * asked_group takes text and tries it as a number first, then as a label that must match exactly
 * one group. numbered_group takes one place in a list of numbers, so a caller goes through the
 * list place by place, and it also refuses a group whose scan has a problem.
 */
#include "readers/athena/choice.hpp"

#include <algorithm>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "readers/numbers.hpp"

namespace chiextract::beamline::athena {

std::size_t asked_group(const Project& project, std::string_view group, const std::string& file) {
  const auto labels = [&] {
    std::string all;
    for (const Group& g : project.groups)
      all += (all.empty() ? "" : ", ") + std::to_string(g.number) + " " + shown(g.label);
    return all;
  };
  const std::string_view asked = trim(group);
  // Only plain digits count as a number: "-1" is looked up as a label, and so is empty text, which
  // matches a blank label.
  bool digits = !asked.empty();
  for (const char c : asked) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    // More than six digits become 0, which the next test refuses, so std::stoul cannot overflow.
    const std::size_t n = asked.size() > 6 ? 0 : std::stoul(std::string(asked));
    if (n < 1 || n > project.groups.size())
      throw Refusal("Error: --group " + std::string(asked) + ": " + file + " holds " +
                    std::to_string(project.groups.size()) + " group(s), numbered from 1: " + labels());
    return n - 1;
  }
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < project.groups.size(); ++i)
    if (trim(project.groups[i].label) == asked) found.push_back(i);
  if (found.empty())
    throw Refusal("Error: --group " + shown(asked) + ": no group of " + file +
                  " is labelled so; the groups are: " + labels());
  if (found.size() > 1) {
    std::string numbers;
    for (const std::size_t i : found) numbers += (numbers.empty() ? "" : ", ") + std::to_string(i + 1);
    throw Refusal("Error: --group " + shown(asked) + ": " + std::to_string(found.size()) +
                  " groups of " + file + " share that label (groups " + numbers + "); give the number of one");
  }
  return found.front();
}

std::size_t numbered_group(const ScanSource& groups, std::span<const int> numbers, std::size_t at,
                           const std::string& file) {
  // `at` must be within `numbers`; it is not checked.
  const int n = numbers[at];
  if (n < 1 || n > static_cast<int>(groups.scans.size()))
    throw Refusal("Error: --group " + std::to_string(n) + ": " + file + " holds " +
                  std::to_string(groups.scans.size()) + " group(s), numbered from 1");
  // Searches only the places before `at`: for 3,5,3 the first 3 passes and the one at index 2 is
  // refused.
  if (std::find(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(at), n) !=
      numbers.begin() + static_cast<std::ptrdiff_t>(at))
    throw Refusal("Error: --group names group " + std::to_string(n) + " twice");
  const std::size_t i = static_cast<std::size_t>(n - 1);
  if (groups.scans[i].problem) throw Refusal("Error: file " + file + ": " + *groups.scans[i].problem);
  return i;
}

}  // namespace chiextract::beamline::athena
