#pragma once
// What chiextract-batch takes from its process: the cores it may run on,
// and SIGINT and SIGTERM, which stop a batch between spectra.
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

}  // namespace chiextract::batch_app
