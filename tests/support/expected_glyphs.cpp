#include "support/expected_glyphs.h"

#include <map>
#include <stdexcept>
#include <string>

namespace kestrava::testing {

std::string_view ExpectedGlyphCommand(std::string_view name) {
  static const std::map<std::string, std::string_view, std::less<>> kCommands = {
      {"0", "1B 4B 06 00 7C 8A 92 A2 7C 00"},
      {"1", "1B 4B 06 00 00 42 FE 02 00 00"},
      {"2", "1B 4B 06 00 42 86 8A 92 62 00"},
      {"3", "1B 4B 06 00 84 82 A2 D2 8C 00"},
      {"4", "1B 4B 06 00 18 28 48 FE 08 00"},
      {"5", "1B 4B 06 00 E4 A2 A2 A2 9C 00"},
      {"6", "1B 4B 06 00 7C 92 92 92 4C 00"},
      {"7", "1B 4B 06 00 80 80 9E A0 C0 00"},
      {"8", "1B 4B 06 00 6C 92 92 92 6C 00"},
      {"9", "1B 4B 06 00 64 92 92 92 7C 00"},
      {"km", "1B 4B 0C 00 FE 08 14 22 02 00 3E 20 1E 20 1E 00"},
      {"K", "1B 4B 06 00 FE 10 28 44 82 00"},
      {"元", "1B 4B 06 00 22 BE A0 BE 26 00"},
      {":", "1B 4B 06 00 00 00 36 36 00 00"},
      {".", "1B 4B 06 00 00 00 06 06 00 00"},
      {"(", "1B 4B 06 00 00 38 44 82 00 00"},
      {")", "1B 4B 06 00 00 82 44 38 00 00"},
      {",", "1B 4B 06 00 00 00 18 18 00 00"},
      {"-", "1B 4B 06 00 08 08 08 08 08 00"},
      {"年", "1B 4B 06 00 48 B8 A8 FE A8 00"},
      {"月", "1B 4B 06 00 02 FC A8 A8 FE 00"},
      {"日", "1B 4B 06 00 00 FE 92 92 FE 00"},
      {"$", "1B 4B 06 00 94 54 3E 54 94 00"},
  };
  const auto found = kCommands.find(name);
  if (found == kCommands.end()) throw std::invalid_argument("no glyph named " + std::string(name));
  return found->second;
}

}  // namespace kestrava::testing
