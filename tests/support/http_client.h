#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrava::testing {

// What an HTTP server answered; status 0 when it closed the connection without an answer.
struct HttpAnswer {
  int status = 0;
  // Names in lower case.
  std::map<std::string, std::string> headers;
  std::string body;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Sends one HTTP/1.1 request to 127.0.0.1:`port` and reads its answer. A Host header is added
// unless `headers` has one.
HttpAnswer HttpRequestTo(std::uint16_t port, const std::string& method, const std::string& target,
                         const HttpHeaders& headers = {}, const std::string& body = {});

// Sends `bytes` as they are and returns everything the server sends back until it closes.
std::string SendRawTo(std::uint16_t port, const std::string& bytes);

// A connection to 127.0.0.1:`port`, made when constructed, over which a test sends bytes as
// they are.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection();

  void Send(const std::string& bytes);
  // Reads up to and with the first blank line, as an answer's head ends.
  std::string ReadHead();
  // Reads everything until the server closes.
  std::string ReadToEnd();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestrava::testing
