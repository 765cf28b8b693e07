#pragma once

#include <cstdint>
#include <string_view>

namespace kestrava {

// Converts the spacing text to a signed 32-bit integer: leading blanks, then a decimal number with
// at most one sign, or a hexadecimal one after "$", "x", "X", "0x" or "0X" read as two's
// complement; nothing may follow. Throws EConvertError for any other text: the one failure of a
// pass that stays an exception, on purpose, since the window shows whatever error leaves the
// print button's handler in its error box, and a spacing that is no number reaches the operator
// that way; the tools and the agent catch it where they run a pass.
std::int32_t ConvertSpacing(std::string_view text);

}  // namespace kestrava
