#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

namespace kestrava {

// Takes the device's one-pass lock: a semaphore named after the device, so that a second pass
// is refused even where the system does not keep a serial port to one opener (Wine does not).
// Returns nothing when another pass holds it; the lock goes when its holder ends, crash or not.
std::optional<HANDLE> LockDevice(std::string_view name);

// Tells whether a pass holds the device now, without waiting and without keeping its lock.
bool HeldByAPass(std::string_view name);

}  // namespace kestrava
