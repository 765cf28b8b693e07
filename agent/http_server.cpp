#include "agent/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>

#include "i18n/translation.h"
#include "system/names.h"

namespace kestrava {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::size_t HttpRequest::Count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(), [name](const auto& header) { return header.first == name; }));
}

std::optional<std::string_view> HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

namespace {

// What an answer without a request to take its version from speaks.
constexpr unsigned kHttp11 = 11;

std::string EndpointText(const tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  const std::string host = address.to_string();
  return (address.is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}

http::response<http::string_body> ToResponse(const HttpReply& reply, unsigned version,
                                             bool keep_alive) {
  http::response<http::string_body> response(
      static_cast<http::status>(static_cast<unsigned>(reply.status)), version);
  for (const auto& [name, value] : reply.headers) response.set(name, value);
  response.body() = reply.body;
  response.keep_alive(keep_alive);
  response.prepare_payload();
  return response;
}

// The refusal a failed read of a request comes to, or nothing where the client just went away or
// stayed silent.
std::optional<HttpRefusal> RefusalOfRead(const beast::error_code& error, bool timed_out) {
  if (error == http::error::body_limit) return HttpRefusal::kTooLarge;
  if (error == http::error::header_limit) return HttpRefusal::kHeaderTooLarge;
  if (timed_out) return HttpRefusal::kTimedOut;
  if (error == http::error::end_of_stream || error == asio::error::eof ||
      error == asio::error::operation_aborted || error == asio::error::connection_reset) {
    return std::nullopt;
  }
  return HttpRefusal::kMalformed;
}

}  // namespace

// One connection, served on a thread of its own with an I/O context of its own, so that a
// handler may block for a whole pass while the others read and write under their deadlines.
class Connection {
 public:
  // Where a connection is between its requests: waiting for one (idle), reading or handling one
  // (busy), or closed by the server to make room or to stop (taken back).
  enum class Phase { kIdle, kBusy, kTakenBack };

  Connection(const HttpServerLimits& limits, const HttpHandler& handler,
             const HttpRefusalHandler& refuse)
      : limits_(limits),
        handler_(handler),
        refuse_(refuse),
        socket_(context_),
        deadline_(context_) {
    MarkIdle();
  }

  tcp::socket& Socket() { return socket_; }

  void Start() {
    thread_ = std::thread([this] {
      Serve();
      finished_ = true;
    });
  }

  // Closes the connection if it waits for a request; tells whether it did. One being read or
  // handled goes on, and is answered.
  bool TakeBack() {
    Phase idle = Phase::kIdle;
    if (!phase_.compare_exchange_strong(idle, Phase::kTakenBack)) return false;
    asio::post(context_, [this] {
      beast::error_code ignored;
      socket_.cancel(ignored);
    });
    return true;
  }

  // Ends the connection once its request, if it has one, is answered.
  void Stop() {
    stopping_ = true;
    static_cast<void>(TakeBack());
  }

  // Since when it has waited for a request, while it waits for one.
  std::optional<Clock::time_point> IdleSince() const {
    if (phase_ != Phase::kIdle) return std::nullopt;
    return Clock::time_point(Clock::duration(idle_since_.load()));
  }

  bool Finished() const { return finished_; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Leaves a thread that did not end to the end of the process.
  void Detach() {
    if (thread_.joinable()) thread_.detach();
  }

 private:
  void MarkIdle() {
    idle_since_ = Clock::now().time_since_epoch().count();
    Phase busy = Phase::kBusy;
    phase_.compare_exchange_strong(busy, Phase::kIdle);
  }

  // Takes the connection out of the idle ones; false once the server has taken it back.
  bool MarkBusy() {
    Phase idle = Phase::kIdle;
    return phase_.compare_exchange_strong(idle, Phase::kBusy) || phase_ == Phase::kBusy;
  }

  // Cancels what is being read or written once `deadline` has passed; the connection stays open,
  // so that the client can still be told why.
  void Arm(Clock::time_point deadline) {
    timed_out_ = false;
    deadline_.expires_at(deadline);
    deadline_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      timed_out_ = true;
      beast::error_code ignored;
      socket_.cancel(ignored);
    });
  }

  void Disarm() {
    deadline_.cancel();
    // The timer's handler runs now, one way or the other, rather than during a later wait.
    context_.restart();
    context_.poll();
  }

  // Runs the context until the operation started has ended.
  void Run(const bool& pending) {
    context_.restart();
    while (pending && context_.run_one() > 0) {
    }
  }

  // Waits for the first byte of the next request, as long as a connection may be idle; tells
  // whether one came and the connection is still the client's.
  bool AwaitRequest() {
    if (buffer_.size() > 0) return MarkBusy();
    MarkIdle();
    if (stopping_) return false;
    bool pending = true;
    beast::error_code error;
    std::size_t got = 0;
    Arm(Clock::now() + limits_.idle_time);
    socket_.async_read_some(buffer_.prepare(4096), [&](beast::error_code e, std::size_t n) {
      error = e;
      got = n;
      pending = false;
    });
    Run(pending);
    Disarm();
    if (error || got == 0) return false;
    buffer_.commit(got);
    return MarkBusy();
  }

  // Reads the rest of a request that has begun, whole within the request time of its first
  // byte; returns the refusal of one that cannot be read, or nothing.
  std::optional<std::optional<HttpRefusal>> Read(http::request_parser<http::string_body>& parser) {
    bool pending = true;
    beast::error_code error;
    const auto done = [&](beast::error_code e, std::size_t) {
      error = e;
      pending = false;
    };
    Arm(Clock::now() + limits_.request_time);
    http::async_read_header(socket_, buffer_, parser, done);
    Run(pending);
    if (!error && !parser.is_done()) {
      // A client that waits to be asked for its body, as curl does past 1 KiB, is asked.
      if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        http::response<http::empty_body> go_on(http::status::continue_, parser.get().version());
        pending = true;
        http::async_write(socket_, go_on, done);
        Run(pending);
      }
      if (!error) {
        pending = true;
        http::async_read(socket_, buffer_, parser, done);
        Run(pending);
      }
    }
    const bool timed_out = timed_out_;
    Disarm();
    if (!error) return std::nullopt;
    return RefusalOfRead(error, timed_out);
  }

  void Write(http::response<http::string_body>& response) {
    bool pending = true;
    Arm(Clock::now() + limits_.request_time);
    http::async_write(socket_, response, [&](beast::error_code, std::size_t) { pending = false; });
    Run(pending);
    const bool timed_out = timed_out_;
    Disarm();
    // A client that takes no answer is left.
    if (timed_out) {
      beast::error_code ignored;
      socket_.close(ignored);
    }
  }

  // Whether the client has closed its end, or reset it: a look at what it sent, taking nothing.
  bool ClientGone() {
    if (!socket_.is_open()) return true;
    char byte = 0;
    beast::error_code ec;
    socket_.non_blocking(true, ec);
    socket_.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
    beast::error_code ignored;
    socket_.non_blocking(false, ignored);
    return ec && ec != asio::error::would_block && ec != asio::error::try_again;
  }

  HttpRequest ToRequest(http::request<http::string_body>& message) {
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
      const beast::string_view name = field.name_string();
      request.headers.emplace_back(LowerCase(std::string_view(name.data(), name.size())),
                                   std::string(field.value()));
    }
    request.body = std::move(message.body());
    request.peer = peer_;
    request.client_gone = [this] { return ClientGone(); };
    return request;
  }

  // Serves one request that has begun; tells whether the connection may take another.
  bool ServeRequest() {
    http::request_parser<http::string_body> parser;
    parser.body_limit(limits_.body_bytes);
    parser.header_limit(static_cast<std::uint32_t>(limits_.header_bytes));
    if (const auto refused = Read(parser)) {
      if (*refused) {
        const unsigned version = parser.is_header_done() ? parser.get().version() : kHttp11;
        http::response<http::string_body> response =
            ToResponse(refuse_(**refused, peer_), version, false);
        Write(response);
      }
      return false;
    }
    http::request<http::string_body> message = parser.release();
    const HttpRequest request = ToRequest(message);
    const bool keep_alive = message.keep_alive() && !stopping_;
    http::response<http::string_body> response =
        ToResponse(handler_(request), message.version(), keep_alive && !stopping_);
    Write(response);
    return response.keep_alive() && socket_.is_open();
  }

  void Serve() {
    beast::error_code ec;
    const tcp::endpoint remote = socket_.remote_endpoint(ec);
    peer_ = ec ? std::string("?") : EndpointText(remote);
    while (!stopping_ && AwaitRequest() && ServeRequest()) {
    }
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    socket_.close(ec);
  }

  const HttpServerLimits& limits_;
  const HttpHandler& handler_;
  const HttpRefusalHandler& refuse_;
  asio::io_context context_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  beast::flat_buffer buffer_;
  std::string peer_;
  std::thread thread_;
  std::atomic<Phase> phase_ = Phase::kBusy;
  std::atomic<Clock::rep> idle_since_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> finished_ = false;
  // Touched only on the connection's own thread.
  bool timed_out_ = false;
};

struct HttpServer::State {
  HttpServerLimits limits;
  HttpHandler handler;
  HttpRefusalHandler refuse;
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::list<std::unique_ptr<Connection>> connections;
  asio::steady_timer stop_timer{context};
  std::optional<Clock::time_point> stop_deadline;
  // Called once the stop begins, before the connections are ended.
  std::function<void()> stopping;
  ServeEnd end = ServeEnd::kStopped;
  // Left to the end of the process with the connections it serves, once a stop could not wait
  // for all of them.
  bool abandoned = false;

  // Joins the connections that have ended; returns how many are still open.
  std::size_t Reap() {
    for (auto it = connections.begin(); it != connections.end();) {
      if ((*it)->Finished()) {
        (*it)->Join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
    return connections.size();
  }

  // Closes the connection that has waited the longest for a request; tells whether there was one.
  bool TakeBackIdlest() {
    for (;;) {
      Connection* idlest = nullptr;
      Clock::time_point since = Clock::time_point::max();
      for (const auto& connection : connections) {
        if (const auto idle = connection->IdleSince(); idle && *idle < since) {
          since = *idle;
          idlest = connection.get();
        }
      }
      if (!idlest) return false;
      // One that has just begun a request stays; the next idlest is looked for.
      if (idlest->TakeBack()) return true;
    }
  }

  void Accept() {
    auto connection = std::make_unique<Connection>(limits, handler, refuse);
    Connection* next = connection.get();
    acceptor.async_accept(next->Socket(),
                          [this, connection = std::move(connection)](beast::error_code ec) mutable {
                            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
                            if (!ec) Take(std::move(connection));
                            Accept();
                          });
  }

  void Take(std::unique_ptr<Connection> connection) {
    // A connection taken back ends at once, and the new one takes its place.
    if (Reap() >= limits.connections && !TakeBackIdlest()) {
      RefuseAtOnce(connection->Socket());
      return;
    }
    // An answer goes out whole at once, never held for an acknowledgement.
    beast::error_code ignored;
    connection->Socket().set_option(tcp::no_delay(true), ignored);
    connection->Start();
    connections.push_back(std::move(connection));
  }

  // Answers a connection past the bound without a thread of its own: what the socket takes at
  // once is sent, and it is closed.
  void RefuseAtOnce(tcp::socket& socket) {
    beast::error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    const std::string peer = ec ? std::string("?") : EndpointText(remote);
    http::response<http::string_body> response =
        ToResponse(refuse(HttpRefusal::kTooManyConnections, peer), kHttp11, false);
    std::ostringstream text;
    text << response;
    socket.non_blocking(true, ec);
    asio::write(socket, asio::buffer(text.str()), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    socket.close(ec);
  }

  // Takes no new connection and ends those that wait; the others end once answered.
  void BeginStop() {
    if (stop_deadline) return;
    stop_deadline = Clock::now() + limits.stop_time;
    beast::error_code ignored;
    acceptor.close(ignored);
    if (stopping) stopping();
    for (const auto& connection : connections) connection->Stop();
    AwaitConnections();
  }

  void AwaitConnections() {
    if (Reap() == 0) {
      end = ServeEnd::kStopped;
      context.stop();
      return;
    }
    if (Clock::now() >= *stop_deadline) {
      end = ServeEnd::kTimeLimit;
      context.stop();
      return;
    }
    stop_timer.expires_after(std::chrono::milliseconds(20));
    stop_timer.async_wait([this](beast::error_code ec) {
      if (!ec) AwaitConnections();
    });
  }
};

bool IsLoopbackAddress(const NetworkPrinter& address) {
  asio::io_context context;
  tcp::resolver resolver(context);
  beast::error_code ec;
  const auto found = resolver.resolve(address.host, std::to_string(address.port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) return false;
  // The server listens on the first address found.
  return found.begin()->endpoint().address().is_loopback();
}

HttpServer::HttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpServer::HttpServer(HttpServer&&) noexcept = default;
HttpServer& HttpServer::operator=(HttpServer&&) noexcept = default;

HttpServer::~HttpServer() {
  // Its connections' threads still run, and use it.
  if (state_ && state_->abandoned) static_cast<void>(state_.release());
}

Result<HttpServer> HttpServer::Listen(const NetworkPrinter& address, const HttpServerLimits& limits,
                                      HttpHandler handler, HttpRefusalHandler refuse) {
  auto state = std::make_unique<State>();
  state->limits = limits;
  state->handler = std::move(handler);
  state->refuse = std::move(refuse);
  beast::error_code ec;
  tcp::resolver resolver(state->context);
  const auto found = resolver.resolve(address.host, std::to_string(address.port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) {
    return Unexpected<Failure>{
        Failure{address.host, ec ? ec.message() : Translated("no such address")}};
  }
  const tcp::endpoint endpoint = *found.begin();
  state->acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
#ifndef _WIN32
    // A restart takes its address back at once; Windows' form of this would share a port in use.
    state->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    state->acceptor.bind(endpoint, ec);
  }
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Unexpected<Failure>{Failure{EndpointText(endpoint), ec.message()}};
  return HttpServer(std::move(state));
}

std::uint16_t HttpServer::Port() const { return state_->acceptor.local_endpoint().port(); }

std::string HttpServer::Address() const { return EndpointText(state_->acceptor.local_endpoint()); }

bool HttpServer::OnLoopback() const {
  return state_->acceptor.local_endpoint().address().is_loopback();
}

ServeEnd HttpServer::Serve(const std::vector<int>& signals, const std::function<void()>& stopping) {
  State& state = *state_;
  asio::signal_set stop_signals(state.context);
  for (const int signal : signals) stop_signals.add(signal);
  // The first signal stops it as Stop() does; a second ends it at once.
  std::function<void(beast::error_code, int)> on_signal = [&](beast::error_code ec, int) {
    if (ec) return;
    if (state.stop_deadline) {
      state.end = ServeEnd::kSecondSignal;
      state.context.stop();
      return;
    }
    state.BeginStop();
    stop_signals.async_wait(on_signal);
  };
  stop_signals.async_wait(on_signal);
  state.stopping = stopping;
  state.Accept();
  state.context.run();
  if (state.end == ServeEnd::kStopped) {
    for (const auto& connection : state.connections) connection->Join();
    state.connections.clear();
  } else {
    for (const auto& connection : state.connections) connection->Detach();
    for (auto& connection : state.connections) static_cast<void>(connection.release());
    state.abandoned = true;
  }
  return state.end;
}

void HttpServer::Stop() {
  asio::post(state_->context, [state = state_.get()] { state->BeginStop(); });
}

}  // namespace kestrava
