#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// Where the print agent listens unless told otherwise: this machine alone, on a port no common
// service uses.
inline constexpr std::uint16_t kDefaultAgentPort = 19146;
inline constexpr std::string_view kDefaultAgentAddress = "http://127.0.0.1:19146";

// What `kestrava-print --serve` was asked for, as given.
struct ServeRequest {
  std::string address;
  std::string token_file;
  std::vector<std::string> origins;
  // The only ports requests may name; none: the machine's own and the default port.
  std::vector<std::string> ports;
  // The names tills on other machines give the agent's host, where it serves beyond this one.
  std::vector<std::string> hosts;
};

// Serves as the print agent until a signal ends it; returns the exit status.
using ServeAgent =
    std::function<int(const ServeRequest& request, std::ostream& out, std::ostream& err)>;

}  // namespace kestrava
