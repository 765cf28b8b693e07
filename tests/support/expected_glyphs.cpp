/*
 * Keeps the expected glyphs in one table, built on the first call and handed out by reference, so
 * that later calls share it. ExpectedGlyphCommand looks a row up in that same table. Names and
 * commands are views of string literals, so a view it returns stays valid for the whole run.
 */
#include "support/expected_glyphs.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kestrava::testing {

// Written down from the printer's glyph sheet, independently of the table the code uses.
const std::vector<ExpectedGlyph>& ExpectedGlyphs() {
  // Being local to the function, the table is built when first asked for, so a static table in
  // another source file can use it whatever order the files are initialised in.
  static const std::vector<ExpectedGlyph> glyphs = {
      {"0", {"\x30"}, "1B 4B 06 00 7C 8A 92 A2 7C 00"},
      {"1", {"\x31"}, "1B 4B 06 00 00 42 FE 02 00 00"},
      {"2", {"\x32"}, "1B 4B 06 00 42 86 8A 92 62 00"},
      {"3", {"\x33"}, "1B 4B 06 00 84 82 A2 D2 8C 00"},
      {"4", {"\x34"}, "1B 4B 06 00 18 28 48 FE 08 00"},
      {"5", {"\x35"}, "1B 4B 06 00 E4 A2 A2 A2 9C 00"},
      {"6", {"\x36"}, "1B 4B 06 00 7C 92 92 92 4C 00"},
      {"7", {"\x37"}, "1B 4B 06 00 80 80 9E A0 C0 00"},
      {"8", {"\x38"}, "1B 4B 06 00 6C 92 92 92 6C 00"},
      {"9", {"\x39"}, "1B 4B 06 00 64 92 92 92 7C 00"},
      {"km", {"km", "KM", "Km", "kM"}, "1B 4B 0C 00 FE 08 14 22 02 00 3E 20 1E 20 1E 00"},
      {"K", {"K"}, "1B 4B 06 00 FE 10 28 44 82 00"},
      {"元", {"\xD4\xAA"}, "1B 4B 06 00 22 BE A0 BE 26 00"},
      {":", {":"}, "1B 4B 06 00 00 00 36 36 00 00"},
      {".", {"."}, "1B 4B 06 00 00 00 06 06 00 00"},
      {"(", {"("}, "1B 4B 06 00 00 38 44 82 00 00"},
      {")", {")"}, "1B 4B 06 00 00 82 44 38 00 00"},
      {",", {","}, "1B 4B 06 00 00 00 18 18 00 00"},
      {"-", {"-"}, "1B 4B 06 00 08 08 08 08 08 00"},
      {"年", {"\xC4\xEA"}, "1B 4B 06 00 48 B8 A8 FE A8 00"},
      {"月", {"\xD4\xC2"}, "1B 4B 06 00 02 FC A8 A8 FE 00"},
      {"日", {"\xC8\xD5"}, "1B 4B 06 00 00 FE 92 92 FE 00"},
      {"$", {"$"}, "1B 4B 06 00 94 54 3E 54 94 00"},
  };
  return glyphs;
}

std::string_view ExpectedGlyphCommand(std::string_view name) {
  const std::vector<ExpectedGlyph>& glyphs = ExpectedGlyphs();
  // The match is exact and on the name, not the triggers: "km" is found, while "KM", one of that
  // row's triggers, throws.
  const auto found = std::find_if(glyphs.begin(), glyphs.end(), [name](const ExpectedGlyph& glyph) {
    return glyph.name == name;
  });
  if (found == glyphs.end()) throw std::invalid_argument("no glyph named " + std::string(name));
  return found->command;
}

}  // namespace kestrava::testing
