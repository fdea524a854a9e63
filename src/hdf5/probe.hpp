#pragma once
// libhdf5 1.10 itself crashes on some damaged files (a wild global heap
// reference, a damaged group's local heap) before it can report an error.
// The programs therefore let a forked child process walk a file's metadata
// first, the same walk they are about to do: only when the child finishes
// does the program's own process let libhdf5 read the file.
#include <chrono>
#include <functional>
#include <string>

namespace chiextract::h5 {

// Runs `walk` (calls of libhdf5 only; what it returns or throws is
// ignored) in a child process forked for it, which _exit()s without
// flushing the parent's buffers. Throws Refusal naming `file` when the
// child died of a signal, exited with a status other than 0 (a sanitizer's
// report), or had not finished within `bound` (it is then killed). Fork
// while no other thread runs: the child inherits only the calling thread.
void walk_in_child(const std::string& file, const std::function<void()>& walk,
                   std::chrono::milliseconds bound);

// Whether list_hdf5() and Hdf5Series::open() walk in a child first, and
// within which bound (set by chiextract::walk_hdf5_in_child_first()).
bool walking_in_child();
std::chrono::milliseconds child_walk_bound();

}  // namespace chiextract::h5
