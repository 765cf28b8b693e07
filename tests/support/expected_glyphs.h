#pragma once

#include <string_view>

namespace kestrava::testing {

// Returns the whole command of a glyph as the printer must receive it, spelled in hexadecimal,
// written down here independently of the table the code uses.
std::string_view ExpectedGlyphCommand(std::string_view name);

// The digit 1 as the printer draws it, top row first, X for a dot: its flag at the upper left,
// its foot on dot row 7, and the bottom row of the band blank.
inline constexpr std::string_view kDigitOnePicture =
    "..X...\n"
    ".XX...\n"
    "..X...\n"
    "..X...\n"
    "..X...\n"
    "..X...\n"
    ".XXX..\n"
    "......\n";

}  // namespace kestrava::testing
