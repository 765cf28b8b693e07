#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "encoding/wide_win32.h"

namespace kestrava {

// Returns the system's own words for a Windows error code, in UTF-8, in the user's language as
// the tools' other texts are, without the trailing line break and full stop.
inline std::string SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  // Language 0 asks for the user's language, then English.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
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
