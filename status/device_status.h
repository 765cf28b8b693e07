#pragma once

#include <string_view>
#include <vector>

#include "status/port_status.h"

namespace kestrava::platform {

// The platform's half of asking about ports, one file per platform: a local device or file, and
// the devices this machine has.
PortStatus AskDeviceStatus(std::string_view name);
std::vector<PortListing> ListDevices();

}  // namespace kestrava::platform
