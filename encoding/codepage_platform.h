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

// Consecutive code points of the Basic Multilingual Plane, starting at a multiple of the page's
// size: small enough that the few pages an everyday receipt touches fill at once, large enough
// that a long text fills each page only once.
inline constexpr std::size_t kCp936PageSize = 64;
using Cp936Page = std::array<Cp936Char, kCp936PageSize>;

// Fills `page` with the code page 936 form of the page's code points from `first` on, asking the
// platform's own converter.
void EncodePage(char32_t first, Cp936Page& page);

}  // namespace kestrava
