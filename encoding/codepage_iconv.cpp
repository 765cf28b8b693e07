#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "encoding/codepage_platform.h"
#include "encoding/iconv_converter_posix.h"

namespace kestrava {
namespace {

constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A page of characters spelled in UTF-8 one after the other, where each one starts, and which
// have no form in code page 936.
struct SpelledPage {
  std::array<char, 3 * kCp936PageSize> utf8{};
  std::array<std::size_t, kCp936PageSize + 1> starts{};
  std::array<bool, kCp936PageSize> unmappable{};
  std::size_t size = 0;
};

SpelledPage Spell(char32_t first) {
  SpelledPage page;
  for (std::size_t i = 0; i < kCp936PageSize; ++i) {
    page.starts[i] = page.size;
    const char32_t c = first + static_cast<char32_t>(i);
    if (IsSurrogate(c)) {
      page.unmappable[i] = true;
      continue;
    }
    const std::string spelled = Utf8Of(c);
    for (char byte : spelled) page.utf8[page.size++] = byte;
  }
  page.starts[kCp936PageSize] = page.size;
  return page;
}

// Converts the spelled page into `cp936`, marking each character the converter cannot hold. The
// whole page goes through iconv in one call, restarted after each character it cannot hold: one
// call a character would cost many times as much.
void Convert(IconvConverter& converter, SpelledPage& page,
             std::array<char, 2 * kCp936PageSize>& cp936) {
  char* in = page.utf8.data();
  std::size_t in_left = page.size;
  char* out = cp936.data();
  std::size_t out_left = cp936.size();
  converter.Reset();
  std::size_t stuck = 0;
  const auto read = [&] { return static_cast<std::size_t>(in - page.utf8.data()); };
  while (!converter.Convert(in, in_left, out, out_left)) {
    // Whatever else stops the converter leaves the rest of the page without a form.
    if (errno != EILSEQ) {
      while (page.starts[stuck] < read()) ++stuck;
      for (std::size_t i = stuck; i < kCp936PageSize; ++i) page.unmappable[i] = true;
      return;
    }
    // iconv stops at a character only after every one before it, so the search goes on from
    // the last one it stopped at.
    while (page.starts[stuck + 1] <= read()) ++stuck;
    page.unmappable[stuck] = true;
    const std::size_t skipped = page.starts[stuck + 1] - page.starts[stuck];
    in_left -= skipped;
    in += skipped;
  }
}

}  // namespace

void EncodePage(char32_t first, Cp936Page& page) {
  thread_local IconvConverter converter("CP936", "UTF-8");
  // Without the converter no character has a form: each becomes "?", as the caller that asked
  // Cp936Unavailable first knows.
  if (converter.error() != 0) {
    page.fill({});
    return;
  }
  SpelledPage spelled = Spell(first);
  std::array<char, 2 * kCp936PageSize> cp936{};
  Convert(converter, spelled, cp936);

  // Each character that went through became exactly one character of code page 936.
  const char* read = cp936.data();
  for (std::size_t i = 0; i < kCp936PageSize; ++i) {
    if (spelled.unmappable[i]) {
      page[i] = {};
      continue;
    }
    const bool two = IsCp936LeadByte(static_cast<unsigned char>(*read));
    page[i].length = two ? 2 : 1;
    page[i].bytes = {read[0], two ? read[1] : '\0'};
    read += page[i].length;
  }
}

std::optional<std::string> Cp936Unavailable() {
  for (const auto& [to, from] : {std::pair{"CP936", "UTF-8"}, std::pair{"UTF-8", "CP936"}}) {
    const IconvConverter converter(to, from);
    if (converter.error() != 0) return std::string(std::strerror(converter.error()));
  }
  return std::nullopt;
}

std::optional<std::string> FromCp936(std::string_view cp936) {
  thread_local IconvConverter converter("UTF-8", "CP936");
  converter.Reset();
  // One code page 936 byte never grows past three bytes of UTF-8.
  std::string out(cp936.size() * 3, '\0');
  char* in_ptr = const_cast<char*>(cp936.data());
  std::size_t in_left = cp936.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  if (!converter.Convert(in_ptr, in_left, out_ptr, out_left)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace kestrava
