#pragma once

#include <string_view>

namespace kestrava::testing {

// Returns the whole command of a glyph as the printer must receive it, spelled in hexadecimal,
// written down here independently of the table the code uses.
std::string_view ExpectedGlyphCommand(std::string_view name);

}  // namespace kestrava::testing
