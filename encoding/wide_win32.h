#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kestrava {

// Returns text in `code_page` as Windows' wide strings hold it: UTF-8 for the tools' texts and for
// every name a port, a file or a queue is given, code page 936 for a printer's bytes.
inline std::wstring ToWide(std::string_view text, UINT code_page) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Returns a wide string in `code_page`; in UTF-8 a stray half of a surrogate pair becomes U+FFFD.
inline std::string FromWide(std::wstring_view wide, UINT code_page) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

}  // namespace kestrava
