#pragma once

#include <optional>
#include <string_view>

#include "system/unique_handle_win32.h"

namespace kestrava {

// A device's one-pass lock, given back when it is unlocked or destroyed: a semaphore named after
// the device, so that a second pass is refused even where the system does not keep a serial port
// to one opener (Wine does not). The lock goes when its holder ends, crash or not. A lock that
// holds nothing stands for a device any number of passes may share (NUL), or one whose lock the
// system would not make, which is then not locked rather than refused.
class DeviceLock {
 public:
  DeviceLock() = default;
  explicit DeviceLock(UniqueHandle semaphore) : semaphore_(std::move(semaphore)) {}
  DeviceLock(DeviceLock&&) noexcept = default;
  DeviceLock& operator=(DeviceLock&&) = delete;
  ~DeviceLock() { Unlock(); }

  // Gives the lock back, for the next pass.
  void Unlock();

 private:
  UniqueHandle semaphore_;
};

// Takes the device's one-pass lock; nothing when another pass holds it.
std::optional<DeviceLock> LockDevice(std::string_view name);

// Tells whether a pass holds the device now, without waiting and without keeping its lock.
bool HeldByAPass(std::string_view name);

}  // namespace kestrava
