#pragma once
// What chiextract-batch takes from its process: the cores it may run on,
// SIGINT and SIGTERM, which stop a batch between spectra, and how the
// allocator keeps memory between spectra.
#include <atomic>

namespace chiextract::batch_app {

// The stop signal caught (0 until one is), for the batch to poll.
extern std::atomic<int> stop_signal;

// SIGINT and SIGTERM stop the batch between spectra; a second one ends the
// process at once, as without the handler.
void catch_stop_signals();

// The cores this process may run on (a cluster's job may get fewer than
// the machine has).
unsigned available_cores();

// Freed memory stays in the process instead of going back to the kernel at
// once: each reduction allocates and frees about 150 KB of working arrays,
// which glibc would otherwise return and fault in (zeroed by the kernel)
// again for the next spectrum, on every thread. Peak memory is unchanged.
void keep_freed_memory();

}  // namespace chiextract::batch_app
