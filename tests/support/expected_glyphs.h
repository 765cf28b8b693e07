#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrava::testing {

// One glyph as the printer's glyph sheet gives it: its name, the bytes of the code page 936 text
// that print it (each one or two bytes), and its whole command, spelled in hexadecimal.
struct ExpectedGlyph {
  std::string_view name;
  std::vector<std::string> triggers;
  std::string_view command;
};

// Returns every glyph, in the order of the printer's table; ready for tests' own static tables.
const std::vector<ExpectedGlyph>& ExpectedGlyphs();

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
