#pragma once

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
inline constexpr std::string_view kDefaultAgentAddress = "http://127.0.0.1:19146";

}  // namespace kestrava
