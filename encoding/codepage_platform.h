#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "encoding/codepage.h"

// What the code page conversion needs of each platform.
namespace kestrava {

// One character in code page 936: one or two bytes, or none when the code page cannot hold it.
struct Cp936Char {
  std::array<char, 2> bytes{};
  unsigned char length = 0;
};

// 256 consecutive code points of the Basic Multilingual Plane, starting at a multiple of 256.
using Cp936Page = std::array<Cp936Char, 256>;

// Fills `page` with the code page 936 form of the code points first … first + 255, asking the
// platform's own converter.
void EncodePage(char32_t first, Cp936Page& page);

}  // namespace kestrava
