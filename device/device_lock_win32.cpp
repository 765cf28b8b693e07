#include "device/device_lock_win32.h"

#include "device/windows_path_win32.h"
#include "i18n/wide_win32.h"
#include "system/names.h"

namespace kestrava {

std::optional<HANDLE> LockDevice(std::string_view name) {
  // Every spelling of one device shares one lock: COM12, com12 and \\.\COM12.
  std::string key = NumberedPortName(name);
  if (key.empty()) {
    key = UpperCase(name.starts_with("\\\\.\\") ? name.substr(4) : name);
  }
  if (key == "NUL") return HANDLE{nullptr};
  // A semaphore's name may not hold a backslash beyond its namespace's.
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  const std::wstring semaphore_name = L"Local\\Kestrava device " + ToWide(key, CP_UTF8);
  HANDLE lock = CreateSemaphoreW(nullptr, 1, 1, semaphore_name.c_str());
  if (!lock) return HANDLE{nullptr};
  if (WaitForSingleObject(lock, 0) != WAIT_OBJECT_0) {
    CloseHandle(lock);
    return std::nullopt;
  }
  return lock;
}

bool HeldByAPass(std::string_view name) {
  const std::optional<HANDLE> lock = LockDevice(name);
  if (!lock) return true;
  if (*lock) {
    ReleaseSemaphore(*lock, 1, nullptr);
    CloseHandle(*lock);
  }
  return false;
}

}  // namespace kestrava
