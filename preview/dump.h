#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "preview/stream_parser.h"

namespace kestrava {

// Returns what an element means, for a reader; unexpected elements say so.
std::string Describe(const StreamElement& element);

// Returns an annotated dump of a printer stream: one line per element, its bytes in hexadecimal
// and what it means. An element, or a pattern of up to eight, that repeats at once shares one
// line that counts the repeats, so that a stream of millions of elements that repeat dumps in a
// line.
std::string DumpStream(std::string_view stream);

// Writes the dump DumpStream returns a piece at a time to `write`, so that a dump many times the
// stream's size is never held whole; false, the dump unfinished, when `write` fails or once
// `stop` asks.
[[nodiscard]] bool WriteDump(std::string_view stream,
                             const std::function<bool(std::string_view)>& write,
                             const std::stop_token& stop = {});

// Returns the printed lines read back as text: text as it is, each glyph as the characters it
// stands for, so that a receipt of text comes back as it went in (km in any spelling as "km").
std::vector<std::string> ReadBackLines(const std::vector<StreamElement>& elements);

}  // namespace kestrava
