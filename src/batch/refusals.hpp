#pragma once
// The refusals of a series counted by reason, for the end of a batch: a
// series whose spectra are refused by the thousand says why in a few
// lines, each reason with its count and its first spectrum's message.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace chiextract::batch {

class RefusalCount {
 public:
  // Refusals whose messages differ only in their numbers and in the
  // spectrum's own name are one reason.
  void add(std::size_t index, std::string_view name, std::string_view message);
  std::size_t refused() const { return refused_; }
  // "N of SPECTRA spectra were refused, for K reasons:" and a line a
  // reason, the most frequent first ("  2000 like spectrum 0 (NAME):
  // MESSAGE": its count, its first spectrum and that one's message), at
  // most ten; "" when none was.
  std::string text(std::size_t spectra) const;
  // The text said at the end of a run, with its progress: not when quiet,
  // unless every spectrum was refused (a series without a result).
  void say(std::size_t spectra, bool quiet, std::FILE* out = stderr) const;

 private:
  struct Reason {
    std::size_t count = 0, first = 0;
    std::string name, message;
  };
  std::vector<Reason> reasons_;
  std::unordered_map<std::string, std::size_t> by_key_;
  std::size_t refused_ = 0;
};

}  // namespace chiextract::batch
