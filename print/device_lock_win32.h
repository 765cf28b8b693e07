#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace kestrava {

// Takes the device's one-pass lock: a semaphore named after the device, so that a second pass
// is refused even where the system does not keep a serial port to one opener (Wine does not).
// Returns nothing when another pass holds it; the lock goes when its holder ends, crash or not.
std::optional<HANDLE> LockDevice(const std::string& name);

// Tells whether a pass holds the device now, without waiting and without keeping its lock.
bool HeldByAPass(const std::string& name);

}  // namespace kestrava
