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
  // Tells whether the client has closed its connection since it sent the request, so that
  // nothing is done for a caller that is gone; asked on the thread the request is handled on.
  std::function<bool()> client_gone = [] { return false; };

  // Returns how many times header `name` (lower case) came.
  std::size_t Count(std::string_view name) const;
  // Returns the first value of header `name` (lower case), or nothing.
  std::optional<std::string_view> Header(std::string_view name) const;
};

// An answer's status, by its name: those the agent answers with, whose values are HTTP's codes.
enum class HttpStatus : unsigned {
  kOk = 200,
  kNoContent = 204,
  kNotModified = 304,
  kBadRequest = 400,
  kUnauthorized = 401,
  kForbidden = 403,
  kNotFound = 404,
  kMethodNotAllowed = 405,
  kRequestTimeout = 408,
  kPayloadTooLarge = 413,
  kUnsupportedMediaType = 415,
  kMisdirectedRequest = 421,
  kHeaderFieldsTooLarge = 431,
  kInternalServerError = 500,
  kBadGateway = 502,
  kServiceUnavailable = 503,
};

struct HttpReply {
  HttpStatus status = HttpStatus::kOk;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// What ends a request before a handler sees it.
enum class HttpRefusal {
  kMalformed,           // no HTTP request: 400
  kTimedOut,            // not whole within the request time: 408
  kTooLarge,            // a body past the bound: 413
  kHeaderTooLarge,      // headers past their bound: 431
  kTooManyConnections,  // past the connections served at once, none of them idle: 503
};

struct HttpServerLimits {
  std::size_t body_bytes = 8 << 20;
  std::size_t header_bytes = 16 << 10;
  // A request must be whole within this of its first byte, and a reply taken within this.
  std::chrono::milliseconds request_time{10'000};
  // A connection that sends nothing, or nothing more after an answer, is closed after this.
  std::chrono::milliseconds idle_time{10'000};
  // More than a till's requests at a busy moment, which wait their turns with connections open.
  // At the bound, the connection idle the longest is closed to make room for a new one.
  std::size_t connections = 64;
  // How long the requests being handled when a stop is asked for may still take.
  std::chrono::milliseconds stop_time{10'000};
};

// Answers a request; called on the connection's own thread, so it may take as long as a pass.
using HttpHandler = std::function<HttpReply(const HttpRequest&)>;
// Answers a request refused before any handler saw it; `peer` as in HttpRequest.
using HttpRefusalHandler = std::function<HttpReply(HttpRefusal, const std::string& peer)>;

// How serving ended.
enum class ServeEnd {
  kStopped,       // every request being handled was answered
  kTimeLimit,     // a request was still being handled once the stop's time had run out
  kSecondSignal,  // a second signal asked for the end at once
};

// Tells whether `address` is, for listening, one of this machine's loopback addresses, which no
// other machine reaches: false for one that does not resolve.
[[nodiscard]] bool IsLoopbackAddress(const NetworkPrinter& address);

// An HTTP/1.1 server on one address: a thread for each connection, up to the bound, and every
// request under a deadline, so that a slow or silent client holds up no one else.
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
  // Tells whether it listens on a loopback address, which no other machine reaches.
  bool OnLoopback() const;

  // Serves until one of `signals` comes or Stop() is called, then takes no new connection, calls
  // `stopping`, closes the connections that wait for a request, and waits for the requests being
  // handled to be answered: at most the stop time, and no longer once a second signal comes.
  // After an end other than kStopped, handlers may still be running: the server, and whatever
  // they use, must then outlive the process, which ends without unwinding.
  [[nodiscard]] ServeEnd Serve(const std::vector<int>& signals,
                               const std::function<void()>& stopping);
  // Asks Serve() to stop; from any thread.
  void Stop();

 private:
  struct State;
  explicit HttpServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kestrava
