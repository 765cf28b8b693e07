#pragma once

#include <string>
#include <string_view>

namespace kestrava {

// Where a port name leads on this platform.
struct PortPath {
  std::string path;
  // A Windows device name that stands for a device here, or a path in the device folder: opened
  // only if the device exists, so a missing printer never leaves a plain file behind there.
  bool device_only = false;
};

// Maps the Windows device names (LPT1-9, PRN, COM1-9, NUL, in any case) to this platform's
// devices; every other name is a path, exactly as typed, a device's when it lies under /dev/.
PortPath ResolvePortName(std::string_view name);

}  // namespace kestrava
