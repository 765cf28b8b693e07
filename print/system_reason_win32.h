#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "encoding/wide_win32.h"

namespace kestrava {

// Returns the system's own words for a Windows error code, in UTF-8, in English where Windows has
// them, without the trailing line break and full stop.
inline std::string SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = 0;
  // A Windows without English messages answers in its own language.
  for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
    length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length > 0) break;
  }
  std::string reason;
  if (length > 0) {
    reason = FromWide(std::wstring_view(text, length), CP_UTF8);
  }
  if (text) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "Windows error " + std::to_string(error);
  return reason;
}

}  // namespace kestrava
