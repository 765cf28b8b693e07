#pragma once

#include <string_view>

namespace kestrava {

// What a pass is given when the operator changes nothing: the window shows these at start, and
// the command-line tool takes them when no option says otherwise.
inline constexpr std::string_view kDefaultPortName = "LPT1";
inline constexpr std::string_view kDefaultSpacingText = "2";

}  // namespace kestrava
