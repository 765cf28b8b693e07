#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "port/port_target.h"

namespace kestrava {

// Opens a device, pipe or file by name, the platform's own way, for writing; the name is neither
// empty nor holds a NUL character.
OpenedTarget OpenLocalTarget(std::string_view name);

// Returns the full path of the plain file that `name` leads to when Windows would take the name
// for one of its devices (COM10, LPT0, CON …) but this platform has no such device and takes it
// as a file; nothing for any other name or anything else there, and nothing on Windows, where
// such a name is its device.
std::optional<std::string> FileInPlaceOfAWindowsDevice(std::string_view name);

}  // namespace kestrava
