#pragma once

#include <string_view>

#include "encoding/byte_sink.h"

namespace kestrava {

// Writes one receipt line (code page 936 bytes, up to its first 00) to `port`: glyphs for the
// bytes the tool draws itself, every other byte unchanged, then a single CR.
void PrintLine(ByteSink& port, std::string_view line);

}  // namespace kestrava
