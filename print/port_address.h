#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// What kind of thing a port name names. Every name that is neither of the two prefixes keeps the
// meaning it always had: a device or a file.
enum class PortKind {
  kLocal,    // a device or a plain file
  kNetwork,  // tcp://HOST[:PORT], a printer on the network, spoken to raw
  kQueue,    // printer:QUEUE, or printer: for the default queue, in the system's print spooler
};

// Returns the kind of port `name` names; the prefixes are matched in any case.
PortKind KindOfPort(std::string_view name);

// A network printer's address.
struct NetworkPrinter {
  std::string host;  // a name or an address, IPv6 without its brackets
  std::uint16_t port = 9100;
  bool operator==(const NetworkPrinter&) const = default;
};

// Reads "tcp://HOST[:PORT]", HOST being a name, an IPv4 address or an IPv6 address in brackets.
// Returns nothing for a name of another kind or one that is no such address.
std::optional<NetworkPrinter> ParseNetworkPrinter(std::string_view name);

// A queue of the system's print spooler.
struct PrintQueue {
  std::string name;    // empty: the default queue
  std::string server;  // "HOST" or "HOST:PORT" of another print server; empty: the usual one
  bool operator==(const PrintQueue&) const = default;
};

// Reads "printer:QUEUE", "printer:" and "printer:QUEUE@SERVER". Returns nothing for a name of
// another kind, and for an @ that names no server.
std::optional<PrintQueue> ParsePrintQueue(std::string_view name);

// Returns how a queue is named in messages: "printer:QUEUE@SERVER".
std::string PrintQueueName(const PrintQueue& queue);

// Returns how a network printer is named in messages: "tcp://HOST:PORT".
std::string NetworkPrinterName(const NetworkPrinter& printer);

}  // namespace kestrava
