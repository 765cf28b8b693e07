#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "encoding/wide_win32.h"

namespace kestrava {

// Returns UTF-8 text as Windows' wide strings hold it.
inline std::wstring Wide(std::string_view utf8) { return ToWide(utf8, CP_UTF8); }

// Returns a wide string in `code_page`, UTF-8 unless told otherwise: the window's rules and the
// port name alike.
inline std::string Narrow(std::wstring_view wide, UINT code_page = CP_UTF8) {
  return FromWide(wide, code_page);
}

// Returns a window's text.
inline std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace kestrava
