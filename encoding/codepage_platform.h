#pragma once

#include <cstddef>
#include <string_view>

#include "encoding/codepage.h"

// What the code page conversion needs of each platform, and the UTF-8 reading both share.
namespace kestrava {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // 0 when the bytes are not well-formed UTF-8
};

// Decodes the UTF-8 sequence at `at`, refusing overlong forms, surrogates and values above
// U+10FFFF.
Decoded DecodeUtf8(std::string_view text, std::size_t at);

// Converts well-formed UTF-8 to code page 936 with the platform's own converter, each character
// it cannot hold becoming "?".
Cp936Text EncodeWellFormed(std::string_view utf8);

}  // namespace kestrava
