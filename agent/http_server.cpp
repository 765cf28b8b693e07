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

std::string EndpointText(const tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  const std::string host = address.to_string();
  return (address.is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}

http::response<http::string_body> ToResponse(const HttpReply& reply, unsigned version,
                                             bool keep_alive) {
  http::response<http::string_body> response(static_cast<http::status>(reply.status), version);
  for (const auto& [name, value] : reply.headers) response.set(name, value);
  response.body() = reply.body;
  response.keep_alive(keep_alive);
  response.prepare_payload();
  return response;
}

}  // namespace

// One connection, served on a thread of its own with an I/O context of its own, so that a
// handler may block for a whole pass while the others read and write under their deadlines.
class Connection {
 public:
  Connection(const HttpServerLimits& limits, const HttpHandler& handler,
             const HttpRefusalHandler& refuse)
      : limits_(limits), handler_(handler), refuse_(refuse), socket_(context_), timer_(context_) {}

  asio::io_context& Context() { return context_; }
  tcp::socket& Socket() { return socket_; }

  void Start() {
    thread_ = std::thread([this] {
      Serve();
      finished_ = true;
    });
  }

  // Closes the connection where it waits for a request; one being handled is answered first.
  void Stop() {
    stopping_ = true;
    asio::post(context_, [this] {
      if (reading_) {
        beast::error_code ignored;
        socket_.cancel(ignored);
      }
    });
  }

  bool Finished() const { return finished_; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Runs the context until the operation started has ended, or `limit` has passed; then the
  // operation is cancelled, and the connection stays open for an answer that says so. Returns
  // whether the time ran out.
  bool RunFor(std::chrono::milliseconds limit) {
    // A timer's handler left over from an earlier operation, cancelled or fired too late, sees
    // that it is not the current one's and does nothing.
    const std::uint64_t operation = ++operation_number_;
    ran_out_ = false;
    // An operation that could end at once, as a write mostly does, needs no timer.
    context_.restart();
    context_.poll();
    if (!operation_pending_) return false;
    timer_.expires_after(limit);
    timer_.async_wait([this, operation](beast::error_code ec) {
      if (ec || operation != operation_number_ || !operation_pending_) return;
      ran_out_ = true;
      beast::error_code ignored;
      socket_.cancel(ignored);
    });
    context_.restart();
    while (operation_pending_ && context_.run_one() > 0) {
    }
    timer_.cancel();
    return ran_out_;
  }

  void Write(http::response<http::string_body>& response) {
    operation_pending_ = true;
    http::async_write(socket_, response,
                      [&](beast::error_code, std::size_t) { operation_pending_ = false; });
    // A client that takes no answer is left.
    if (RunFor(limits_.request_time)) {
      beast::error_code ignored;
      socket_.close(ignored);
    }
  }

  void Refuse(HttpRefusal refusal, unsigned version) {
    http::response<http::string_body> response =
        ToResponse(refuse_(refusal, peer_), version, false);
    Write(response);
  }

  void Serve() {
    beast::error_code ec;
    const tcp::endpoint remote = socket_.remote_endpoint(ec);
    peer_ = ec ? std::string("?") : EndpointText(remote);
    beast::flat_buffer buffer;
    bool first = true;
    while (!stopping_) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(limits_.body_bytes);
      parser.header_limit(static_cast<std::uint32_t>(limits_.header_bytes));
      beast::error_code read_error;
      const auto done = [&](beast::error_code e, std::size_t) {
        read_error = e;
        operation_pending_ = false;
      };
      reading_ = true;
      operation_pending_ = true;
      http::async_read_header(socket_, buffer, parser, done);
      // A kept-alive connection may wait for its next request as long as it is idle; a request
      // that has begun has the request time to end.
      bool ran_out = RunFor(first || buffer.size() > 0 ? limits_.request_time : limits_.idle_time);
      if (!read_error && !parser.is_done()) {
        // A client that waits to be asked for its body, as curl does past 1 KiB, is asked.
        if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
          http::response<http::empty_body> go_on(http::status::continue_, parser.get().version());
          operation_pending_ = true;
          http::async_write(socket_, go_on, done);
          ran_out = RunFor(limits_.request_time);
        }
        if (!read_error) {
          operation_pending_ = true;
          http::async_read(socket_, buffer, parser, done);
          ran_out = RunFor(limits_.request_time);
        }
      }
      reading_ = false;
      first = false;
      if (read_error) {
        if (read_error == http::error::body_limit) {
          Refuse(HttpRefusal::kTooLarge, 11);
        } else if (read_error == http::error::header_limit) {
          Refuse(HttpRefusal::kHeaderTooLarge, 11);
        } else if (ran_out && parser.got_some()) {
          Refuse(HttpRefusal::kTimedOut, 11);
        } else if (read_error != http::error::end_of_stream && read_error != asio::error::eof &&
                   read_error != asio::error::operation_aborted &&
                   read_error != asio::error::connection_reset && parser.got_some()) {
          Refuse(HttpRefusal::kMalformed, 11);
        }
        break;
      }
      http::request<http::string_body> message = parser.release();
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
      const bool keep_alive = message.keep_alive() && !stopping_;
      http::response<http::string_body> response =
          ToResponse(handler_(request), message.version(), keep_alive && !stopping_);
      Write(response);
      if (!response.keep_alive() || !socket_.is_open()) break;
    }
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    socket_.close(ec);
  }

  const HttpServerLimits& limits_;
  const HttpHandler& handler_;
  const HttpRefusalHandler& refuse_;
  asio::io_context context_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  // The operation RunFor() waits for: whether it has yet to end, which one it is, and whether its
  // time ran out; touched only on this thread.
  bool operation_pending_ = false;
  std::uint64_t operation_number_ = 0;
  bool ran_out_ = false;
  std::string peer_;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> finished_ = false;
  // Touched only on the connection's own thread.
  bool reading_ = false;
};

struct HttpServer::State {
  HttpServerLimits limits;
  HttpHandler handler;
  HttpRefusalHandler refuse;
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::list<std::unique_ptr<Connection>> connections;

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

  void Accept() {
    auto connection = std::make_unique<Connection>(limits, handler, refuse);
    Connection* next = connection.get();
    acceptor.async_accept(next->Socket(),
                          [this, connection = std::move(connection)](beast::error_code ec) mutable {
                            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
                            if (!ec) {
                              if (Reap() >= limits.connections) {
                                RefuseAtOnce(connection->Socket());
                              } else {
                                // An answer goes out whole at once, never held for an
                                // acknowledgement.
                                beast::error_code ignored;
                                connection->Socket().set_option(tcp::no_delay(true), ignored);
                                connection->Start();
                                connections.push_back(std::move(connection));
                              }
                            }
                            Accept();
                          });
  }

  // Answers a connection past the bound without a thread of its own: what the socket takes at
  // once is sent, and it is closed.
  void RefuseAtOnce(tcp::socket& socket) {
    beast::error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    const std::string peer = ec ? std::string("?") : EndpointText(remote);
    http::response<http::string_body> response =
        ToResponse(refuse(HttpRefusal::kTooManyConnections, peer), 11, false);
    std::ostringstream text;
    text << response;
    socket.non_blocking(true, ec);
    asio::write(socket, asio::buffer(text.str()), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    socket.close(ec);
  }
};

HttpServer::HttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpServer::HttpServer(HttpServer&&) noexcept = default;
HttpServer& HttpServer::operator=(HttpServer&&) noexcept = default;
HttpServer::~HttpServer() = default;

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

void HttpServer::Serve(const std::vector<int>& signals, const std::function<void()>& stopping) {
  State& state = *state_;
  asio::signal_set stop_signals(state.context);
  for (const int signal : signals) stop_signals.add(signal);
  stop_signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) Stop();
  });
  state.Accept();
  state.context.run();
  if (stopping) stopping();
  // Every connection ends: one waiting for a request at once, one being handled once answered.
  for (const auto& connection : state.connections) connection->Stop();
  for (const auto& connection : state.connections) connection->Join();
  state.connections.clear();
}

void HttpServer::Stop() {
  asio::post(state_->context, [state = state_.get()] {
    beast::error_code ec;
    state->acceptor.close(ec);
    state->context.stop();
  });
}

}  // namespace kestrava
