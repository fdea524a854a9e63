/*
 * Groups refusals under a key made from their message and prints the groups as a short text. add
 * files each refusal, with the map giving its reason's place in the vector; text sorts pointers to
 * the reasons and leaves the vector as it is; say decides whether the text is printed.
 */
#include "batch/refusals.hpp"

#include <algorithm>

namespace chiextract::batch {

namespace {

constexpr std::size_t kShownReasons = 10;
constexpr std::size_t kShownMessage = 400;  // characters of a message shown

// A message with the spectrum's name and every run of digits made one
// mark: what spectra refused for the same reason share.
std::string reason_key(std::string_view name, std::string_view message) {
  // The name is tried before the digits, so a name holding digits is replaced whole. For the name
  // "a12", the message "a12: 3 points at 17.5" gives the mark, then ": # points at #.#".
  std::string key;
  for (std::size_t i = 0; i < message.size();) {
    if (!name.empty() && message.substr(i, name.size()) == name) {
      key += '\x01';
      i += name.size();
    } else if (message[i] >= '0' && message[i] <= '9') {
      key += '#';
      while (i < message.size() && message[i] >= '0' && message[i] <= '9') ++i;
    } else {
      key += message[i++];
    }
  }
  return key;
}

std::string shown(std::string_view message) {
  std::string s(message.substr(0, kShownMessage));
  if (message.size() > kShownMessage) s += "...";
  return s;
}

}  // namespace

void RefusalCount::add(std::size_t index, std::string_view name, std::string_view message) {
  ++refused_;
  // The size is taken before the push below, so a new key maps to the very place its reason will
  // get.
  const auto [at, added] = by_key_.try_emplace(reason_key(name, message), reasons_.size());
  if (added) reasons_.push_back({0, index, std::string(name), std::string(message)});
  Reason& r = reasons_[at->second];
  ++r.count;
  // Refusals may be added out of order; the lowest index still supplies the name and message
  // shown.
  if (index < r.first) {
    r.first = index;
    r.name = name;
    r.message = message;
  }
}

std::string RefusalCount::text(std::size_t spectra) const {
  if (refused_ == 0) return "";
  std::vector<const Reason*> order;
  for (const Reason& r : reasons_) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](const Reason* a, const Reason* b) {
    return a->count != b->count ? a->count > b->count : a->first < b->first;
  });
  std::string text = std::to_string(refused_) + " of " + std::to_string(spectra) + " spectra " +
                     (refused_ == 1 ? "was" : "were") + " refused, for " + std::to_string(order.size()) +
                     (order.size() == 1 ? " reason:\n" : " reasons:\n");
  for (std::size_t i = 0; i < std::min(order.size(), kShownReasons); ++i) {
    const Reason& r = *order[i];
    text += "  " + std::to_string(r.count) + (r.count == 1 ? ": spectrum " : " like spectrum ") +
            std::to_string(r.first) + " (" + r.name + "): " + shown(r.message) + "\n";
  }
  if (order.size() > kShownReasons)
    text += "  and " + std::to_string(order.size() - kShownReasons) + " reasons more (the summary lists each)\n";
  return text;
}

void RefusalCount::say(std::size_t spectra, bool quiet, std::FILE* out) const {
  // Quiet holds the text back only while some spectrum got through: 4 refused of 5 says nothing, 5
  // of 5 is printed.
  if (refused_ == 0 || (quiet && refused_ < spectra)) return;
  std::fputs(text(spectra).c_str(), out);
  std::fflush(out);
}

}  // namespace chiextract::batch
