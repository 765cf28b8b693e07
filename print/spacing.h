#pragma once

#include <cstdint>
#include <string_view>

namespace kestrava {

// Converts the spacing text to a signed 32-bit integer: leading blanks, then a decimal number with
// at most one sign, or a hexadecimal one after "$", "x", "X", "0x" or "0X" read as two's
// complement; nothing may follow. Throws EConvertError for any other text.
std::int32_t ConvertSpacing(std::string_view text);

}  // namespace kestrava
