#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <chrono>
#include <memory>
#include <string>

#include "port/port_address.h"
#include "system/result.h"

namespace kestrava {

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// Why a network printer was not reached: the resolver's or the connection's words ("unknown
// host", "connection refused", "timed out" …), or that the caller stopped the attempt first.
struct ReachFailure {
  std::string reason;
  bool stopped = false;  // `stop` turned non-zero first; no reason is given
};

// Finds the stream addresses of a network printer by the deadline, or until `stop` turns
// non-zero. The system resolver has no time limit a caller can set, so a name is looked up on a
// thread of its own, which the pass leaves behind if it takes too long.
Result<AddressList, ReachFailure> LookUp(const NetworkPrinter& printer,
                                         std::chrono::steady_clock::time_point deadline,
                                         const volatile int* stop = nullptr);

}  // namespace kestrava
