/*
 * A signal handler stores the signal's number in a lock-free atomic for the batch to poll, and the
 * core count comes from the scheduler's mask, with the hardware's count as fallback.
 */
#include "process.hpp"

#include <sched.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace chiextract::batch_app {

std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

namespace {

extern "C" void on_stop_signal(int signal) { stop_signal.store(signal); }

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // The default action returns as the handler is entered, so a second signal is not caught.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

unsigned available_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace chiextract::batch_app
