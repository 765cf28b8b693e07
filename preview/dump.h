#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "preview/stream_parser.h"

namespace kestrava {

// Returns what an element means, for a reader; unexpected elements say so.
std::string Describe(const StreamElement& element);

// Returns an annotated dump of a printer stream: one line per element, its bytes in hexadecimal
// and what it means. Elements that repeat one after another share a line that counts them, so
// that the dump of any stream stays within a few times its size.
std::string DumpStream(std::string_view stream);

// Returns the printed lines read back as text: text as it is, each glyph as the characters it
// stands for, so that a receipt of text comes back as it went in (km in any spelling as "km").
std::vector<std::string> ReadBackLines(const std::vector<StreamElement>& elements);

}  // namespace kestrava
