#include "support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kestrava::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

HttpAnswer HttpRequestTo(std::uint16_t port, const std::string& method, const std::string& target,
                         const HttpHeaders& headers, const std::string& body) {
  asio::io_context context;
  tcp::socket socket(context);
  beast::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return {};
  http::request<http::string_body> request(http::string_to_verb(method), target, 11);
  // Set again as text, so that a method Beast has no verb for is still sent as spelled.
  request.method_string(method);
  bool host = false;
  for (const auto& [name, value] : headers) {
    // insert keeps repeated names, where set would replace the earlier one, so a test can send a
    // header twice.
    request.insert(name, value);
    if (beast::iequals(name, "host")) host = true;
  }
  if (!host) request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.body() = body;
  // Works out Content-Length from the body, so it must follow the body's assignment.
  request.prepare_payload();
  http::write(socket, request, ec);
  // A server may refuse before it has read all that is sent; its answer is read all the same.
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // 64 << 20 is 67,108,864 bytes; a longer body ends the read with an error.
  parser.body_limit(64 << 20);
  http::read(socket, buffer, parser, ec);
  // Asks the parser, not `ec`: an answer cut off within its body still counts, with the part that
  // came.
  if (!parser.is_header_done()) return {};
  HttpAnswer answer;
  const auto& response = parser.get();
  answer.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    std::string name(field.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // When a header is repeated, its last value stays.
    answer.headers[name] = std::string(field.value());
  }
  answer.body = response.body();
  return answer;
}

// The sending side is not shut down, so this returns only when the server closes or the connection
// fails.
std::string SendRawTo(std::uint16_t port, const std::string& bytes) {
  asio::io_context context;
  tcp::socket socket(context);
  beast::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return {};
  asio::write(socket, asio::buffer(bytes), ec);
  std::string heard;
  asio::read(socket, asio::dynamic_buffer(heard), ec);
  return heard;
}

struct RawConnection::State {
  asio::io_context context;
  // Declared after the context it runs on, so that it is destroyed first.
  tcp::socket socket{context};
  std::string pending;
};

RawConnection::RawConnection(std::uint16_t port) : state_(std::make_unique<State>()) {
  beast::error_code ec;
  state_->socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
}

// Defined here because unique_ptr needs the complete State to delete it.
RawConnection::~RawConnection() = default;

void RawConnection::Send(const std::string& bytes) {
  beast::error_code ec;
  asio::write(state_->socket, asio::buffer(bytes), ec);
}

std::string RawConnection::ReadHead() {
  beast::error_code ec;
  // read_until may take in more than the head. If "HTTP/1.1 200 OK\r\n\r\nabc" comes at once,
  // `end` is 19 and "abc" stays in `pending` for the next read. On failure `end` is 0, so the head
  // is empty and nothing is dropped.
  const std::size_t end =
      asio::read_until(state_->socket, asio::dynamic_buffer(state_->pending), "\r\n\r\n", ec);
  std::string head = state_->pending.substr(0, end);
  state_->pending.erase(0, end);
  return head;
}

std::string RawConnection::ReadToEnd() {
  beast::error_code ec;
  asio::read(state_->socket, asio::dynamic_buffer(state_->pending), ec);
  return std::exchange(state_->pending, {});
}

}  // namespace kestrava::testing
