#pragma once
// The flags that point a user of a long series at the few runs to look at:
// one table of their words and bits, used by the batch's summary, the
// results file (its flags dataset and that dataset's names), the report
// pages, Python and the tune page.
//
// A word's bit never changes, so that a results file written before a word
// was added reads as it was written; the table lists the words in the
// order the summary names them, which is not the order of their bits.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chiextract::results {

struct Flag {
  std::string_view word;
  unsigned bit;  // in a results file's flags
};

// e0_jump is a series' own, set when its results file is gathered for a
// row whose E0 departs from its neighbours' (e0_jump.hpp).
inline constexpr std::array<Flag, 9> kFlags = {{{"lowR", 0},
                                                {"lowR_high", 6},
                                                {"peak_at_edge", 1},
                                                {"S_floor", 2},
                                                {"S_large", 3},
                                                {"rough", 4},
                                                {"order", 5},
                                                {"beyond_data", 7},
                                                {"e0_jump", 8}}};

// The bit of one word; 0 for a word the table does not hold.
std::uint32_t flag_bit(std::string_view word);

// The words of a mask, in the table's order, separated by blanks.
std::string flag_words(std::uint32_t bits);

// The words of a blank-separated list as a mask (words the table does not
// hold are left out).
std::uint32_t flag_mask(std::string_view words);

// The words by bit, for the flags dataset's names attribute: element i is
// the word of bit i.
std::vector<std::string> flag_names_by_bit();

}  // namespace chiextract::results
