#pragma once

#include <string_view>

#include "port/port_target.h"
#include "port/printer_port.h"

namespace kestrava {

// Opens what `name` names: a printer on the network, a print queue, or, for any other name, a
// device, pipe or file on this platform, for writing.
OpenedTarget OpenPlatformTarget(std::string_view name);

// A port that was opened, or why it could not be.
using OpenedPort = Result<PrinterPort>;

// Opens the port that `name` names on this platform.
OpenedPort OpenPrinterPort(std::string_view name);

}  // namespace kestrava
