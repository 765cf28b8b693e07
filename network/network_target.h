#pragma once

#include <chrono>
#include <string>

#include "network/network_socket.h"
#include "port/limits.h"
#include "port/port_address.h"
#include "port/port_target.h"

namespace kestrava {

// How long a network printer is given before the pass gives up on it.
struct NetworkTimeouts {
  // To find the printer and connect to it, every address it has together.
  std::chrono::milliseconds connect = kAnswerTime;
  // For a printer that takes no byte at all: it has stopped reading.
  std::chrono::milliseconds stall = kProgressTime;
  // After the whole receipt has gone, for the printer to close its side of the connection.
  std::chrono::milliseconds close = kAnswerTime;
};

// Connects to a printer on the network: every address of its name in turn, all within `limit`,
// until `stop` turns non-zero. The pass and --status both connect through it.
Result<net::Socket, ReachFailure> ConnectToPrinter(const NetworkPrinter& printer,
                                                   std::chrono::milliseconds limit,
                                                   const volatile int* stop);

// Connects to a printer on the network, whose hand-overs then go out line by line. The pass
// counts as printed only when nothing says the printer lost bytes: the connection is not reset,
// and after the receipt the printer closes its side, or at least has acknowledged every byte.
OpenedTarget OpenNetworkTarget(const NetworkPrinter& printer, const NetworkTimeouts& timeouts = {});

}  // namespace kestrava
