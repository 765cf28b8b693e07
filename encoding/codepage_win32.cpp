/*
 * Converts between Unicode and code page 936 through Windows' own tables, with UTF-16 in between.
 * EncodePage answers for 64 code points at a time, FromCp936 for a whole byte string. Both need
 * the code page that Cp936Unavailable checks for.
 */
#include <windows.h>

#include "encoding/codepage_platform.h"

namespace kestrava {
namespace {

constexpr UINT kCodePage936 = 936;

}  // namespace

void EncodePage(char32_t first, Cp936Page& page) {
  for (std::size_t i = 0; i < page.size(); ++i) {
    const char32_t code_point = first + static_cast<char32_t>(i);
    page[i] = {};
    // A lone surrogate is no character, so its entry keeps length 0.
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    const wchar_t unit = static_cast<wchar_t>(code_point);
    char bytes[8];
    BOOL used_default = FALSE;
    // No best fit: a character either is in the code page or becomes "?", as with iconv.
    const int length = WideCharToMultiByte(kCodePage936, WC_NO_BEST_FIT_CHARS, &unit, 1, bytes,
                                           sizeof bytes, "?", &used_default);
    // A real "?" leaves used_default FALSE and keeps its one byte; U+5143 (元) gives D4 AA, length
    // 2.
    if (length > 0 && length <= 2 && !used_default) {
      page[i].length = static_cast<unsigned char>(length);
      page[i].bytes = {bytes[0], length == 2 ? bytes[1] : '\0'};
    }
  }
}

std::optional<std::string> Cp936Unavailable() {
  if (IsValidCodePage(kCodePage936)) return std::nullopt;
  return std::string("code page 936 is not installed");
}

std::optional<std::string> FromCp936(std::string_view cp936) {
  // MultiByteToWideChar fails on a size of 0, which would make empty input look invalid.
  if (cp936.empty()) return std::string();
  const int size = static_cast<int>(cp936.size());
  // This call only measures; invalid bytes make it return 0.
  const int units =
      MultiByteToWideChar(kCodePage936, MB_ERR_INVALID_CHARS, cp936.data(), size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(kCodePage936, MB_ERR_INVALID_CHARS, cp936.data(), size, wide.data(), units);
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace kestrava
