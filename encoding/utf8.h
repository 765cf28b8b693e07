#pragma once

#include <cstddef>
#include <string_view>

namespace kestrava {

// Tells whether a byte continues a UTF-8 sequence rather than starting one.
constexpr bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Returns how many bytes a well-formed UTF-8 sequence has that starts with `lead`; 0 for a byte
// that starts none (a continuation byte, or a lead that only overlong or too large forms use).
constexpr std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// One character read from UTF-8.
struct Decoded {
  char32_t code_point;
  std::size_t length;  // 0 when the bytes are not well-formed UTF-8
};

// Decodes the UTF-8 sequence at `at`, refusing overlong forms, surrogates and values above
// U+10FFFF.
[[nodiscard]] constexpr Decoded DecodeUtf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = Utf8SequenceLength(lead);
  if (length == 0 || at + length > text.size()) return {0, 0};
  if (length == 1) return {lead, 1};
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if (!IsUtf8Continuation(next)) return {0, 0};
    value = (value << 6) | (next & 0x3F);
  }
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {0, 0};
  }
  return {value, length};
}

// Decodes the character at `at` and moves past it, for measuring text that is meant to be UTF-8:
// a byte that starts no well-formed character counts as one character of its own.
constexpr char32_t NextCharacter(std::string_view text, std::size_t& at) {
  const Decoded decoded = DecodeUtf8(text, at);
  if (decoded.length == 0) return static_cast<unsigned char>(text[at++]);
  at += decoded.length;
  return decoded.code_point;
}

// Returns where the character that holds the byte at `at` starts.
[[nodiscard]] constexpr std::size_t CharacterStart(std::string_view text, std::size_t at) {
  while (at > 0 && IsUtf8Continuation(static_cast<unsigned char>(text[at]))) --at;
  return at;
}

// Returns how many bytes at the start of `utf8` are whole characters: a character at the end
// whose last bytes have not come yet is left out.
[[nodiscard]] constexpr std::size_t WholeCharacters(std::string_view utf8) {
  if (utf8.empty()) return 0;
  const std::size_t start = CharacterStart(utf8, utf8.size() - 1);
  const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(utf8[start]));
  return length > utf8.size() - start ? start : utf8.size();
}

}  // namespace kestrava
