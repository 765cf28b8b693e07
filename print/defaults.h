#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrava {

// What a pass is given when the operator changes nothing: the window shows these at start, and
// the command-line tool takes them when no option says otherwise.
inline constexpr std::string_view kDefaultPortName = "LPT1";
inline constexpr std::string_view kDefaultSpacingText = "2";

// Where the print agent listens unless told otherwise: this machine alone, on a port no common
// service uses.
inline constexpr std::uint16_t kDefaultAgentPort = 19146;

namespace defaults_detail {

// The agent's default address as its option takes it, made from the port above at compile time,
// so that the port is written once.
struct AgentAddressText {
  char text[32] = {};
  std::size_t size = 0;
};

constexpr AgentAddressText MakeAgentAddress(std::string_view host, std::uint16_t port) {
  AgentAddressText address;
  for (const char c : std::string_view("http://")) address.text[address.size++] = c;
  for (const char c : host) address.text[address.size++] = c;
  address.text[address.size++] = ':';
  char digits[5] = {};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + port % 10);
    port = static_cast<std::uint16_t>(port / 10);
  } while (port != 0);
  while (count > 0) address.text[address.size++] = digits[--count];
  return address;
}

inline constexpr AgentAddressText kAgentAddress = MakeAgentAddress("127.0.0.1", kDefaultAgentPort);

}  // namespace defaults_detail

inline constexpr std::string_view kDefaultAgentAddress{defaults_detail::kAgentAddress.text,
                                                       defaults_detail::kAgentAddress.size};

}  // namespace kestrava
