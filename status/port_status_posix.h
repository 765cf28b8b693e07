#pragma once

#include <filesystem>
#include <vector>

#include "status/port_status.h"

namespace kestrava {

// Lists the printer devices of a system whose /dev and /sys lie under `root`: parallel ports,
// USB printers with the maker and model they report, and serial ports that really exist, with
// the USB adapter's product name.
std::vector<PortListing> ListDevicesUnder(const std::filesystem::path& root);

}  // namespace kestrava
