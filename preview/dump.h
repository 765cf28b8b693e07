#pragma once

#include <string>
#include <vector>

#include "preview/stream_parser.h"

namespace kestrava {

// Returns what an element means, for a reader; unexpected elements say so.
std::string Describe(const StreamElement& element);

// Returns an annotated dump: one line per element, its bytes in hexadecimal and what it means.
std::string DumpStream(const std::vector<StreamElement>& elements);

// Returns the printed lines read back as text: text as it is, each glyph as the characters it
// stands for, so that a receipt of text comes back as it went in (km in any spelling as "km").
std::vector<std::string> ReadBackLines(const std::vector<StreamElement>& elements);

}  // namespace kestrava
