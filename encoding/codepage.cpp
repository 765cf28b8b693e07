#include "encoding/codepage.h"

#include <array>
#include <memory>

#include "encoding/codepage_platform.h"

namespace kestrava {

Decoded DecodeUtf8(std::string_view text, std::size_t at) {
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

std::optional<std::size_t> FindInvalidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Decoded decoded = DecodeUtf8(text, at);
    if (decoded.length == 0) return at;
    at += decoded.length;
  }
  return std::nullopt;
}

namespace {

// The platform's answers, kept by page of 256 code points and asked for a page the first time
// one of its characters is met. Asking the platform for every character, or even for every run
// of Chinese text, costs several times as much as the rest of a pass.
class PageCache {
 public:
  Cp936Char Encode(char32_t code_point) {
    // Code page 936 has no four-byte sequences, so nothing outside the BMP has a form in it.
    if (code_point > 0xFFFF) return {};
    std::unique_ptr<Cp936Page>& page = pages_[code_point >> 8];
    if (!page) {
      page = std::make_unique<Cp936Page>();
      EncodePage(code_point & ~char32_t{0xFF}, *page);
    }
    return (*page)[code_point & 0xFF];
  }

 private:
  std::array<std::unique_ptr<Cp936Page>, 256> pages_;
};

}  // namespace

void AppendCp936(std::string_view utf8, std::string& out, std::vector<Unmappable>& unmappable) {
  thread_local PageCache cache;
  // Code page 936 never needs more bytes than UTF-8 for the same text.
  const std::size_t start = out.size();
  out.resize(start + utf8.size());
  char* next = out.data() + start;
  for (std::size_t at = 0; at < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) {
      *next++ = static_cast<char>(lead);
      ++at;
      continue;
    }
    const Decoded decoded = DecodeUtf8(utf8, at);
    // Callers pass well-formed text; a stray byte would still become "?" rather than loop.
    const Cp936Char character =
        decoded.length == 0 ? Cp936Char{} : cache.Encode(decoded.code_point);
    if (character.length == 0) {
      unmappable.push_back({decoded.length == 0 ? lead : decoded.code_point, at});
      *next++ = '?';
    } else {
      for (unsigned char i = 0; i < character.length; ++i) *next++ = character.bytes[i];
    }
    at += decoded.length == 0 ? 1 : decoded.length;
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
}

std::optional<Cp936Text> ToCp936(std::string_view utf8) {
  if (FindInvalidUtf8(utf8)) return std::nullopt;
  Cp936Text text;
  AppendCp936(utf8, text.bytes, text.unmappable);
  return text;
}

std::string Utf8Of(char32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

}  // namespace kestrava
