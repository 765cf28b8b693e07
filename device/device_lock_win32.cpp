#include "device/device_lock_win32.h"

#include "device/windows_path_win32.h"
#include "encoding/wide_win32.h"
#include "system/names.h"

namespace kestrava {

void DeviceLock::Unlock() {
  if (semaphore_) ReleaseSemaphore(semaphore_.get(), 1, nullptr);
  static_cast<void>(semaphore_.Close());
}

std::optional<DeviceLock> LockDevice(std::string_view name) {
  // Every spelling of one device shares one lock: COM12, com12 and \\.\COM12.
  std::string key = NumberedPortName(name);
  if (key.empty()) {
    key = UpperCase(name.starts_with("\\\\.\\") ? name.substr(4) : name);
  }
  if (key == "NUL") return DeviceLock();
  // A semaphore's name may not hold a backslash beyond its namespace's.
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  const std::wstring semaphore_name = L"Local\\Kestrava device " + ToWide(key, CP_UTF8);
  UniqueHandle semaphore(CreateSemaphoreW(nullptr, 1, 1, semaphore_name.c_str()));
  if (!semaphore) return DeviceLock();
  if (WaitForSingleObject(semaphore.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
  return DeviceLock(std::move(semaphore));
}

bool HeldByAPass(std::string_view name) { return !LockDevice(name).has_value(); }

}  // namespace kestrava
