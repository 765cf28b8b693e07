/*
 * Decides how a port name or path is spelled for Windows calls. PortPath asks NumberedPortName
 * first and sends everything else to WidePath, which adds the long-path prefix only when needed;
 * IsDevicePath classifies names by the same numbering rule.
 */
#include "device/windows_path_win32.h"

#include <windows.h>

#include "encoding/wide_win32.h"
#include "system/names.h"

namespace kestrava {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::string_view kDevicePrefix = "\\\\.\\";

}  // namespace

std::wstring WidePath(std::string_view utf8) {
  std::wstring wide = ToWide(utf8, CP_UTF8);
  // MAX_PATH - 12 is 248: a shorter name passes as typed, as does one that already carries a
  // prefix.
  if (wide.size() < MAX_PATH - 12 || wide.starts_with(kLongPrefix) ||
      wide.starts_with(L"\\\\.\\")) {
    return wide;
  }
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  // The first call's size counts the closing NUL, the second's result does not, so this resize
  // drops it.
  full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
  // A share's long form is \\?\UNC\server\share\….
  if (full.starts_with(L"\\\\")) return std::wstring(kLongPrefix) + L"UNC" + full.substr(1);
  return std::wstring(kLongPrefix) + full;
}

std::string NumberedPortName(std::string_view name) {
  if (name.starts_with(kDevicePrefix)) name.remove_prefix(kDevicePrefix.size());
  for (std::string_view prefix : {"COM", "LPT"}) {
    if (!StartsWithIgnoringCase(name, prefix) || name.size() == prefix.size()) continue;
    const std::string_view number = name.substr(prefix.size());
    // From 1 up, written as Windows writes it: no leading zero, digits only.
    if (number.front() < '1' || number.front() > '9') return {};
    for (char digit : number) {
      if (digit < '0' || digit > '9') return {};
    }
    // Both com12 and \\.\COM12 come out as COM12.
    return UpperCase(name);
  }
  return {};
}

std::wstring PortPath(std::string_view name) {
  if (const std::string device = NumberedPortName(name); !device.empty()) {
    return L"\\\\.\\" + ToWide(device, CP_UTF8);
  }
  return WidePath(name);
}

bool IsDevicePath(std::string_view name) {
  if (!NumberedPortName(name).empty() || EqualsIgnoringCase(name, "PRN") ||
      EqualsIgnoringCase(name, "NUL") || name.starts_with(kDevicePrefix)) {
    return true;
  }
  if (!name.starts_with("\\\\?\\")) return false;
  const std::string_view rest = name.substr(4);
  const bool drive = rest.size() >= 2 && rest[1] == ':';
  return !drive && !StartsWithIgnoringCase(rest, "UNC\\");
}

}  // namespace kestrava
