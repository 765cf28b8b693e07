#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/utf8.h"

namespace kestrava {

// Tells whether a byte can begin a double-byte character of code page 936.
constexpr bool IsCp936LeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Tells whether a byte can end a double-byte character of code page 936.
constexpr bool IsCp936TrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// A character that code page 936 cannot hold, and where it stood in the UTF-8 text.
struct Unmappable {
  char32_t code_point;
  std::size_t offset;
  bool operator==(const Unmappable&) const = default;
};

// The outcome of turning UTF-8 text into the printer's code page 936 bytes.
struct Cp936Text {
  std::string bytes;
  // Every character code page 936 cannot hold, in order; each became one "?" in `bytes`.
  std::vector<Unmappable> unmappable;
};

// Returns the offset of the first byte at or after `at` that is not ASCII, or the text's size.
[[nodiscard]] std::size_t SkipAscii(std::string_view text, std::size_t at);

// Returns the byte offset of the first byte that is not well-formed UTF-8, or nothing.
[[nodiscard]] std::optional<std::size_t> FindInvalidUtf8(std::string_view text);

// Appends the code page 936 form of `utf8`, which the caller has found well-formed, to `out`, and
// each character it cannot hold, with its offset in `utf8`, to `unmappable`. This is the one place
// where text becomes the printer's bytes.
void AppendCp936(std::string_view utf8, std::string& out, std::vector<Unmappable>& unmappable);

// Returns why this system cannot convert text to or from code page 936, in the system's words
// ("Invalid argument" from a C library without that converter), or nothing when it can. Where it
// cannot, nothing fails outright: every character beyond ASCII becomes "?" and FromCp936 gives
// nothing, so a caller that must not print or show such text asks this first.
[[nodiscard]] std::optional<std::string> Cp936Unavailable();

// Converts code page 936 bytes back to UTF-8, for showing what a printer stream holds. Returns
// nothing when the bytes are not all characters of code page 936.
[[nodiscard]] std::optional<std::string> FromCp936(std::string_view cp936);

// Returns the UTF-8 spelling of one code point, for messages about it.
[[nodiscard]] std::string Utf8Of(char32_t code_point);

}  // namespace kestrava
