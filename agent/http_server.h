#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port/port_address.h"
#include "system/result.h"

namespace kestrava {

// One request as the server read it: header names in lower case, in the order they came.
struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // "ADDRESS:PORT" of the connection's other end.
  std::string peer;

  // Returns how many times header `name` (lower case) came.
  std::size_t Count(std::string_view name) const;
  // Returns the first value of header `name` (lower case), or nothing.
  std::optional<std::string_view> Header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// What ends a request before a handler sees it.
enum class HttpRefusal {
  kMalformed,           // no HTTP request: 400
  kTimedOut,            // not whole within the request time: 408
  kTooLarge,            // a body past the bound: 413
  kHeaderTooLarge,      // headers past their bound: 431
  kTooManyConnections,  // past the connections served at once: 503
};

struct HttpServerLimits {
  std::size_t body_bytes = 8 << 20;
  std::size_t header_bytes = 16 << 10;
  // A request must be whole, and a reply taken, within this.
  std::chrono::milliseconds request_time{10'000};
  // A kept-alive connection that sends nothing more is closed after this.
  std::chrono::milliseconds idle_time{10'000};
  // More than a till's requests at a busy moment, which wait their turns with connections open.
  std::size_t connections = 64;
};

// Answers a request; called on the connection's own thread, so it may take as long as a pass.
using HttpHandler = std::function<HttpReply(const HttpRequest&)>;
// Answers a request refused before any handler saw it; `peer` as in HttpRequest.
using HttpRefusalHandler = std::function<HttpReply(HttpRefusal, const std::string& peer)>;

// An HTTP/1.1 server on one address: a thread for each connection, up to the bound, and every
// read and write under a deadline, so that a slow or silent client holds up no one else.
class HttpServer {
 public:
  static Result<HttpServer> Listen(const NetworkPrinter& address, const HttpServerLimits& limits,
                                   HttpHandler handler, HttpRefusalHandler refuse);
  HttpServer(HttpServer&&) noexcept;
  HttpServer& operator=(HttpServer&&) noexcept;
  ~HttpServer();

  // The port it listens on: the one the system chose for port 0.
  std::uint16_t Port() const;
  // "HOST:PORT" as a URL spells it, IPv6 in brackets.
  std::string Address() const;

  // Serves until one of `signals` comes or Stop() is called, then takes no new connection, calls
  // `stopping`, lets every request being handled finish and be answered, and returns.
  void Serve(const std::vector<int>& signals, const std::function<void()>& stopping);
  // Asks Serve() to return; from any thread.
  void Stop();

 private:
  struct State;
  explicit HttpServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kestrava
