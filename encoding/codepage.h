#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One character read from UTF-8.
struct Decoded {
  char32_t code_point;
  std::size_t length;  // 0 when the bytes are not well-formed UTF-8
};

// Decodes the UTF-8 sequence at `at`, refusing overlong forms, surrogates and values above
// U+10FFFF.
inline Decoded DecodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {0, 0};
  }
  if (at + length > text.size()) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return {0, 0};
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
  return {value, length};
}

// Returns the offset of the first byte at or after `at` that is not ASCII, or the text's size.
std::size_t SkipAscii(std::string_view text, std::size_t at);

// Returns the byte offset of the first byte that is not well-formed UTF-8, or nothing.
std::optional<std::size_t> FindInvalidUtf8(std::string_view text);

// Converts well-formed UTF-8 text to code page 936, each character it cannot hold becoming "?".
// Returns nothing when `utf8` is not well-formed UTF-8.
std::optional<Cp936Text> ToCp936(std::string_view utf8);

// Appends the code page 936 form of `utf8`, which the caller has found well-formed, to `out`, and
// each character it cannot hold, with its offset in `utf8`, to `unmappable`. This is the one place
// where text becomes the printer's bytes.
void AppendCp936(std::string_view utf8, std::string& out, std::vector<Unmappable>& unmappable);

// Converts code page 936 bytes back to UTF-8, for showing what a printer stream holds. Returns
// nothing when the bytes are not all characters of code page 936.
std::optional<std::string> FromCp936(std::string_view cp936);

// Returns the UTF-8 spelling of one code point, for messages about it.
std::string Utf8Of(char32_t code_point);

}  // namespace kestrava
