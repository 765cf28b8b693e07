#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// Reads "HOST[:PORT]", HOST being a name, an IPv4 address or an IPv6 address in brackets, the
// port being `default_port` when none is given: the one reading of an address, whatever scheme
// came before it. Port 0 is an address only `for_listening`.
[[nodiscard]] std::optional<NetworkPrinter> ParseHostAndPort(std::string_view text,
                                                             std::uint16_t default_port,
                                                             bool for_listening);

// Reads "tcp://HOST[:PORT]", HOST being a name, an IPv4 address or an IPv6 address in brackets.
// Returns nothing for a name of another kind or one that is no such address. Port 0, which asks
// the system for any free port, is an address only `for_listening`: no printer answers there.
[[nodiscard]] std::optional<NetworkPrinter> ParseNetworkPrinter(std::string_view name,
                                                                bool for_listening = false);

// A queue of the system's print spooler.
struct PrintQueue {
  std::string name;    // empty: the default queue
  std::string server;  // "HOST" or "HOST:PORT" of another print server; empty: the usual one
  bool operator==(const PrintQueue&) const = default;
};

// Reads "printer:QUEUE", "printer:" and "printer:QUEUE@SERVER", the last @ naming the server.
// A queue whose own name holds an @ or a % is spelled with %40 and %25 for them, as
// EscapedQueueName gives it. Returns nothing for a name of another kind, and for an @ that names
// no server.
[[nodiscard]] std::optional<PrintQueue> ParsePrintQueue(std::string_view name);

// Returns how a port name spells a queue's own name: its @ as %40 and its % as %25, so that a
// queue named "front@host" is never taken for the queue "front" on the server "host".
std::string EscapedQueueName(std::string_view queue);

// Returns the queue's own name from its spelling in a port name; any other % stays as it is.
std::string UnescapedQueueName(std::string_view escaped);

// Returns how a queue is named in messages: "printer:QUEUE@SERVER", or in words for the default
// queue.
std::string PrintQueueName(const PrintQueue& queue);

// Returns how a network printer is named in messages: "tcp://HOST:PORT".
std::string NetworkPrinterName(const NetworkPrinter& printer);

// A name that goes to this platform's own open: a device, a file, a pipe.
struct LocalPortName {
  std::string name;
  bool operator==(const LocalPortName&) const = default;
};

// A name that names no port at all, and why.
struct PortNameError {
  enum class Problem {
    kEmpty,               // names nothing
    kHoldsNul,            // a NUL would cut it short on its way to the platform
    kNotANetworkPrinter,  // tcp://… that is no such address
    kNotAPrintQueue,      // printer:QUEUE@ with no server after the @
  };
  Problem problem;
  std::string where;   // the name as far as messages can show it
  std::string reason;  // in the operator's language
  bool operator==(const PortNameError&) const = default;
};

// What a port name means: the one reading that the pass, --status and --list-ports all share.
using ParsedPortName = std::variant<LocalPortName, NetworkPrinter, PrintQueue, PortNameError>;

// Decides what `name` names.
[[nodiscard]] ParsedPortName ParsePortName(std::string_view name);

// Tells whether a command line should refuse the name as a wrong argument rather than report a
// port that cannot be opened: a mistyped address or queue is the caller's slip, which no retry
// mends, while an empty name is what an empty port box gives.
bool IsMistypedName(const PortNameError& error);

}  // namespace kestrava
