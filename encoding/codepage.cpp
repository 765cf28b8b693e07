#include "encoding/codepage.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "encoding/codepage_platform.h"

namespace kestrava {

std::size_t SkipAscii(std::string_view text, std::size_t at) {
  while (at + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (word & 0x8080808080808080u) break;
    at += 8;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

std::optional<std::size_t> FindInvalidUtf8(std::string_view text) {
  for (std::size_t at = 0; (at = SkipAscii(text, at)) < text.size();) {
    const Decoded decoded = DecodeUtf8(text, at);
    if (decoded.length == 0) return at;
    at += decoded.length;
  }
  return std::nullopt;
}

namespace {

// The platform's answers, kept by page and asked for a page the first time one of its characters
// is met. Asking the platform for every character, or even for every run
// of Chinese text, costs several times as much as the rest of a pass.
class PageCache {
 public:
  Cp936Char Encode(char32_t code_point) {
    // Code page 936 has no four-byte sequences, so nothing outside the BMP has a form in it.
    if (code_point > 0xFFFF) return {};
    std::unique_ptr<Cp936Page>& page = pages_[code_point / kCp936PageSize];
    if (!page) {
      page = std::make_unique<Cp936Page>();
      EncodePage(code_point - static_cast<char32_t>(code_point % kCp936PageSize), *page);
    }
    return (*page)[code_point % kCp936PageSize];
  }

 private:
  std::array<std::unique_ptr<Cp936Page>, 0x10000 / kCp936PageSize> pages_;
};

}  // namespace

void AppendCp936(std::string_view utf8, std::string& out, std::vector<Unmappable>& unmappable) {
  thread_local PageCache cache;
  // Code page 936 never needs more bytes than UTF-8 for the same text.
  const std::size_t start = out.size();
  out.resize(start + utf8.size());
  char* next = out.data() + start;
  for (std::size_t at = 0; at < utf8.size();) {
    // ASCII is the same in both, and most of a receipt: it is copied eight bytes at a time.
    const std::size_t ascii_end = SkipAscii(utf8, at);
    std::memcpy(next, utf8.data() + at, ascii_end - at);
    next += ascii_end - at;
    at = ascii_end;
    if (at == utf8.size()) break;
    const Decoded decoded = DecodeUtf8(utf8, at);
    // Callers pass well-formed text; a stray byte would still become "?" rather than loop.
    const Cp936Char character =
        decoded.length == 0 ? Cp936Char{} : cache.Encode(decoded.code_point);
    if (character.length == 0) {
      unmappable.push_back(
          {decoded.length == 0 ? static_cast<unsigned char>(utf8[at]) : decoded.code_point, at});
      *next++ = '?';
    } else {
      *next++ = character.bytes[0];
      if (character.length == 2) *next++ = character.bytes[1];
    }
    at += decoded.length == 0 ? 1 : decoded.length;
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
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
