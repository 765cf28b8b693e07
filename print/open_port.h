#pragma once

#include <optional>
#include <string>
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

// Returns what `name` names as one text for one port whatever its spelling: the device, pipe or
// file it opens, the printer's host and port, the queue on its server. Two names with one
// identity reach one printer. Nothing for a name that names no port.
[[nodiscard]] std::optional<std::string> PortIdentity(std::string_view name);

}  // namespace kestrava
