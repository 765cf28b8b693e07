/*
 * Keeps a device to one pass at a time with a named semaphore of count one, which the probe takes
 * and gives straight back.
 */
#include "print/device_lock_win32.h"

#include "print/names.h"

namespace kestrava {

std::optional<HANDLE> LockDevice(const std::string& name) {
  // \\.\com3 and COM3 both give the key COM3, so either spelling meets the same lock.
  const std::string key =
      UpperCase(name.starts_with("\\\\.\\") ? std::string_view(name).substr(4) : name);
  if (key == "NUL") return HANDLE{nullptr};
  const std::string semaphore_name = "Local\\Kestrava device " + key;
  HANDLE lock = CreateSemaphoreA(nullptr, 1, 1, semaphore_name.c_str());
  // A null handle means go on unlocked; an empty optional means held.
  if (!lock) return HANDLE{nullptr};
  if (WaitForSingleObject(lock, 0) != WAIT_OBJECT_0) {
    CloseHandle(lock);
    return std::nullopt;
  }
  return lock;
}

bool HeldByAPass(const std::string& name) {
  const std::optional<HANDLE> lock = LockDevice(name);
  if (!lock) return true;
  if (*lock) {
    ReleaseSemaphore(*lock, 1, nullptr);
    CloseHandle(*lock);
  }
  return false;
}

}  // namespace kestrava
