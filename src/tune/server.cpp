#include "tune/server.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <random>
#include <thread>

#include <httplib.h>

#include "tune/page_assets.hpp"

namespace chiextract::tune {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kTokenHeader = "X-Tune-Token";
constexpr std::size_t kMaxRequestBytes = 64 * 1024;  // a request is a path and a few values
constexpr std::size_t kKeepAliveRequests = 100000;
constexpr long kSignalPollNanoseconds = 200'000'000;  // how often the idle time is looked at
constexpr std::string_view kTokenMark = "{{TOKEN}}";
// The page loads its script and style from here only and talks to no other host.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Equal texts, in a time that does not tell how much of them matched.
bool same_text(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The answers go uncompressed: the library compresses a body of type
// "application/json" (not this spelling of it) when the browser accepts
// brotli, which takes longer than the reduction and the redraw together;
// on the loopback the bytes cost nothing.
constexpr const char* kJsonType = "application/json; charset=utf-8";

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), kJsonType);
}

void refuse(httplib::Response& res, int status, const std::string& message) {
  send_json(res, status, Json{{"ok", false}, {"message", message}});
}

// The request's JSON body; empty (and the response a refusal) when it is
// not a JSON object.
std::optional<Json> body_of(const httplib::Request& req, httplib::Response& res) {
  Json body = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) {
    refuse(res, 400, "the request is not a JSON object");
    return std::nullopt;
  }
  return body;
}

std::string text_field(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json item_list(const Session& session) {
  Json list = Json::array();
  for (const Item& item : session.items())
    list.push_back(Json{{"path", item.path},
                        {"kind", kind_name(item.kind)},
                        {"status", item.status},
                        {"flags", item.flags},
                        {"message", item.message}});
  return list;
}

}  // namespace

std::string new_token() {
  std::random_device random;  // the system's random source (getrandom, /dev/urandom)
  constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < kTokenBytes; ++i) {
    const unsigned byte = random() & 0xffu;
    token += kHex[byte >> 4];
    token += kHex[byte & 0xfu];
  }
  return token;
}

bool origin_allowed(const std::string& origin, int port) {
  return origin.empty() || origin == "http://127.0.0.1:" + std::to_string(port) ||
         origin == "http://localhost:" + std::to_string(port);
}

bool host_allowed(const std::string& host, int port) {
  return host == "127.0.0.1:" + std::to_string(port) ||
         host == "localhost:" + std::to_string(port);
}

void block_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Stopped serve(Session& session, const ServerOptions& options, const std::string& token,
              const std::function<void(const std::string& address)>& ready) {
  httplib::Server server;
  std::atomic<Clock::rep> last_request{Clock::now().time_since_epoch().count()};
  int port = 0;

  server.set_payload_max_length(kMaxRequestBytes);
  // An answer goes out as its headers and its body: without this the body
  // would wait for the browser's delayed acknowledgement of the headers
  // (some 40 ms), longer than the reduction and the redraw together.
  server.set_tcp_nodelay(true);
  // The page's requests on one connection for as long as it is open.
  server.set_keep_alive_max_count(kKeepAliveRequests);
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    last_request = Clock::now().time_since_epoch().count();
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    if (!host_allowed(req.get_header_value("Host"), port)) {
      refuse(res, 403, "refused: this server answers only as 127.0.0.1 or localhost");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!origin_allowed(req.get_header_value("Origin"), port)) {
      refuse(res, 403, "refused: a request from another origin");
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string given = req.has_header(kTokenHeader) ? req.get_header_value(kTokenHeader)
                                                          : req.get_param_value("token");
    if (!same_text(given, token)) {
      refuse(res, 403, "refused: the request lacks the session's token");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    std::string html(page_html());
    for (std::size_t at = html.find(kTokenMark); at != std::string::npos;
         at = html.find(kTokenMark, at))
      html.replace(at, kTokenMark.size(), token);
    res.set_header("Content-Security-Policy", kPolicy);
    res.set_content(html, "text/html; charset=utf-8");
  });
  server.Get("/tune.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(page_script()), "text/javascript; charset=utf-8");
  });
  server.Get("/tune.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(page_style()), "text/css; charset=utf-8");
  });
  server.Get("/api/items", [&](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, Json{{"ok", true}, {"items", item_list(session)}});
  });
  server.Post("/api/ping", [](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, Json{{"ok", true}});
  });

  // The three requests on one spectrum, each naming it by its path.
  using Action = Json (Session::*)(const Item&, const Controls&);
  const auto on_item = [&](const char* route, const std::function<Json(const Item&, const Json&)>& act) {
    server.Post(route, [&session, act](const httplib::Request& req, httplib::Response& res) {
      const std::optional<Json> body = body_of(req, res);
      if (!body) return;
      const std::string path = text_field(*body, "path");
      const Item* item = session.find(path);
      if (item == nullptr) {
        refuse(res, 403, "refused: " + path + " is not a path given on the command line");
        return;
      }
      try {
        send_json(res, 200, act(*item, *body));
      } catch (const std::exception& e) {
        refuse(res, 200, e.what());
      }
    });
  };
  on_item("/api/open", [&](const Item& item, const Json&) { return session.open(item); });
  const auto with_controls = [&](Action action) {
    return [&session, action](const Item& item, const Json& body) {
      return (session.*action)(item, controls_of(body));
    };
  };
  on_item("/api/reduce", with_controls(&Session::reduce));
  on_item("/api/save", with_controls(&Session::save));

  port = options.port == 0 ? server.bind_to_any_port(kHost)
                           : (server.bind_to_port(kHost, options.port) ? options.port : -1);
  if (port <= 0)
    throw chiextract::Refusal("cannot listen on " + std::string(kHost) +
                              (options.port ? ":" + std::to_string(options.port) : ""));
  std::thread listener([&] { server.listen_after_bind(); });
  ready("http://" + std::string(kHost) + ":" + std::to_string(port) + "/?token=" + token);

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  const timespec poll{0, kSignalPollNanoseconds};
  Stopped why = Stopped::signal;
  while (true) {
    if (sigtimedwait(&stop_signals, nullptr, &poll) > 0) break;
    const auto quiet = Clock::now() - Clock::time_point(Clock::duration(last_request.load()));
    if (options.idle_seconds > 0 &&
        quiet > std::chrono::duration<double>(options.idle_seconds)) {
      why = Stopped::idle;
      break;
    }
  }
  server.stop();
  listener.join();
  return why;
}

}  // namespace chiextract::tune
