#pragma once
// The tune page's server: HTTP on 127.0.0.1 only, on a free port (or the
// one asked for), every request carrying the session's token; a request
// from another origin or for another host name, without the token, or
// naming a path the command line did not give is refused. It stops on
// SIGINT or SIGTERM, and when no request has come for `idle_seconds` (the
// page asks every few seconds while it is open).
#include <functional>
#include <string>

#include "tune/session.hpp"

namespace chiextract::tune {

inline constexpr int kTokenBytes = 16;           // 128 random bits, as 32 hex digits
inline constexpr double kDefaultIdleSeconds = 60;

struct ServerOptions {
  int port = 0;                   // 0: a free one
  double idle_seconds = kDefaultIdleSeconds;  // 0: never idle
};

// 32 hex digits from the system's random source.
std::string new_token();

// True when `origin` (an Origin header's value, "" when absent) may talk to
// a server on this port: absent, or exactly the server's own address.
bool origin_allowed(const std::string& origin, int port);
// True when a Host header names this server (127.0.0.1 or localhost, this port).
bool host_allowed(const std::string& host, int port);

// Why serve() ended.
enum class Stopped { signal, idle };

// Serves the session until a signal or the idle time stops it. `ready` is
// called once with the page's address (token included) when the port is
// bound. SIGINT and SIGTERM must be blocked in every thread before the call
// (block_stop_signals()), so that the server's own thread takes them.
// Throws chiextract::Refusal when the port cannot be bound.
Stopped serve(Session& session, const ServerOptions& options, const std::string& token,
              const std::function<void(const std::string& address)>& ready);

// Blocks SIGINT and SIGTERM in the calling thread (and the threads it
// starts afterwards).
void block_stop_signals();

}  // namespace chiextract::tune
