#pragma once

#include <string_view>

#include "port/port_target.h"

namespace kestrava {

// Opens a device, pipe or file by name, the platform's own way, for writing; the name is neither
// empty nor holds a NUL character.
OpenedTarget OpenLocalTarget(std::string_view name);

}  // namespace kestrava
