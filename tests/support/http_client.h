#pragma once

#include <cstdint>
#include <map>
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

}  // namespace kestrava::testing
