#include <windows.h>

#include "encoding/codepage_platform.h"

namespace kestrava {
namespace {

constexpr UINT kCodePage936 = 936;

}  // namespace

Cp936Text EncodeWellFormed(std::string_view utf8) {
  Cp936Text result;
  result.bytes.reserve(utf8.size());
  // One character at a time, so that each one the code page cannot hold is known by name.
  for (std::size_t at = 0; at < utf8.size();) {
    const Decoded decoded = DecodeUtf8(utf8, at);
    at += decoded.length;
    wchar_t units[2];
    int unit_count = 1;
    if (decoded.code_point >= 0x10000) {
      const char32_t offset = decoded.code_point - 0x10000;
      units[0] = static_cast<wchar_t>(0xD800 + (offset >> 10));
      units[1] = static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
      unit_count = 2;
    } else {
      units[0] = static_cast<wchar_t>(decoded.code_point);
    }
    char bytes[8];
    BOOL used_default = FALSE;
    // No best fit: a character either is in the code page or becomes "?", as with iconv.
    const int length = WideCharToMultiByte(kCodePage936, WC_NO_BEST_FIT_CHARS, units, unit_count,
                                           bytes, sizeof bytes, "?", &used_default);
    if (length <= 0 || used_default) {
      result.unmappable.push_back(decoded.code_point);
      result.bytes += '?';
    } else {
      result.bytes.append(bytes, static_cast<std::size_t>(length));
    }
  }
  return result;
}

std::optional<std::string> FromCp936(std::string_view cp936) {
  if (cp936.empty()) return std::string();
  const int size = static_cast<int>(cp936.size());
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
