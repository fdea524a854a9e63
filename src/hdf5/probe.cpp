#include "hdf5/probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "chiextract/hdf5.hpp"

namespace chiextract {

namespace h5 {

namespace {

std::atomic<bool> g_walk_in_child{false};
std::atomic<long long> g_bound_ms{0};

// The signals of a fault: the child dies of them, whatever handler the
// parent (or a sanitizer) installed, and leaves no core file.
constexpr std::array kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

[[noreturn]] void run_child(int done_fd, const std::function<void()>& walk) {
  for (const int s : kFaultSignals) signal(s, SIG_DFL);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  try {
    walk();
  } catch (...) {
    // The parent repeats the walk and meets the same refusal itself.
  }
  close(done_fd);
  _exit(0);
}

std::string signal_name(int s) {
  const char* abbrev = sigabbrev_np(s);
  return abbrev != nullptr ? std::string("SIG") + abbrev : "number " + std::to_string(s);
}

// "30 s", or "250 ms" below a second.
std::string duration_words(std::chrono::milliseconds d) {
  return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + " s" : std::to_string(d.count()) + " ms";
}

std::string stopped(const std::string& file, const std::string& why) {
  return "Error: libhdf5 could not read " + file + "'s structure: the file is damaged (" + why + ")";
}

// Waits for the child's end (its end of the pipe closing) for at most
// `bound`; false when it has not ended by then.
bool ended_within(int done_fd, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{done_fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (n > 0) {
      char byte;
      const ssize_t got = read(done_fd, &byte, 1);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return true;
    } else if (n < 0 && errno != EINTR) {
      return true;  // cannot wait on the pipe: waitpid() below still waits
    }
  }
}

int wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return 0;
  return status;
}

}  // namespace

void walk_in_child(const std::string& file, const std::function<void()>& walk, std::chrono::milliseconds bound) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw Refusal("Error: file " + file + ": cannot start the process that checks its HDF5 structure (" +
                  std::strerror(errno) + ")");
  const pid_t child = fork();
  if (child < 0) {
    const int e = errno;
    close(fds[0]);
    close(fds[1]);
    throw Refusal("Error: file " + file + ": cannot start the process that checks its HDF5 structure (" +
                  std::strerror(e) + ")");
  }
  if (child == 0) {
    close(fds[0]);
    run_child(fds[1], walk);
  }
  close(fds[1]);
  const bool ended = ended_within(fds[0], bound);
  close(fds[0]);
  if (!ended) {
    kill(child, SIGKILL);
    wait_for(child);
    throw Refusal("Error: libhdf5 could not read " + file + "'s structure within " + duration_words(bound) +
                  ": the file is damaged (the reader was stopped)");
  }
  const int status = wait_for(child);
  if (WIFSIGNALED(status)) throw Refusal(stopped(file, "the reader stopped on signal " + signal_name(WTERMSIG(status))));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    throw Refusal(stopped(file, "the reader stopped with exit status " + std::to_string(WEXITSTATUS(status))));
}

bool walking_in_child() { return g_walk_in_child.load(); }
std::chrono::milliseconds child_walk_bound() { return std::chrono::milliseconds(g_bound_ms.load()); }

}  // namespace h5

void walk_hdf5_in_child_first(std::chrono::milliseconds bound) {
  h5::g_bound_ms.store(bound.count());
  h5::g_walk_in_child.store(true);
}

}  // namespace chiextract
