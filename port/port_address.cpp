/*
 * Reads a port name into the one thing it stands for and spells such things back for messages.
 * ParsePortName is the widest entry: it refuses empty names and names with a NUL, lets KindOfPort
 * choose by prefix, and passes the name to the reader for that kind. Each reader checks the kind
 * again, so it can also be called alone. Nothing here keeps state or opens a port; a name that
 * fails to parse comes back as an empty optional or a PortNameError.
 */
#include "port/port_address.h"

#include "i18n/translation.h"
#include "system/names.h"

namespace kestrava {
namespace {

constexpr std::string_view kNetworkPrefix = "tcp://";
constexpr std::string_view kQueuePrefix = "printer:";
// How a queue's own @ and % are spelled in a port name, where a bare @ names the server.
constexpr std::string_view kEscapedAt = "%40";
constexpr std::string_view kEscapedPercent = "%25";

// Five digits hold at most 99999, so the sum cannot overflow before the range check. Leading zeros
// count towards the five: "00080" gives 80, "000080" is refused.
std::optional<std::uint16_t> ParsePortNumber(std::string_view digits, bool zero_allowed) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if ((value == 0 && !zero_allowed) || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

PortKind KindOfPort(std::string_view name) {
  if (StartsWithIgnoringCase(name, kNetworkPrefix)) return PortKind::kNetwork;
  if (StartsWithIgnoringCase(name, kQueuePrefix)) return PortKind::kQueue;
  return PortKind::kLocal;
}

// Splits host from port by hand. Without brackets the first colon ends the host, so a bare
// "fe80::1" leaves ":1" as the port and is refused, not misread.
std::optional<NetworkPrinter> ParseHostAndPort(std::string_view rest, std::uint16_t default_port,
                                               bool for_listening) {
  NetworkPrinter printer;
  printer.port = default_port;
  std::string_view port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:9100" the bracket closes at 4, so the host is the 3 characters "::1" and ":9100"
    // remains.
    printer.host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    const std::size_t colon = rest.find(':');
    // With no colon, npos as the length takes the whole text as the host.
    printer.host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
  }
  // Catches "[]" and ":9100", which leave no host, and a path such as "host/x".
  if (printer.host.empty() || printer.host.find_first_of("/ \t") != std::string::npos) {
    return std::nullopt;
  }
  // An empty port here can only mean that no colon was given, as both branches refuse a colon with
  // nothing after it; the default then stands.
  if (!port.empty()) {
    const std::optional<std::uint16_t> number = ParsePortNumber(port, for_listening);
    if (!number) return std::nullopt;
    printer.port = *number;
  }
  return printer;
}

std::optional<NetworkPrinter> ParseNetworkPrinter(std::string_view name, bool for_listening) {
  if (KindOfPort(name) != PortKind::kNetwork) return std::nullopt;
  return ParseHostAndPort(name.substr(kNetworkPrefix.size()), NetworkPrinter{}.port, for_listening);
}

std::optional<PrintQueue> ParsePrintQueue(std::string_view name) {
  if (KindOfPort(name) != PortKind::kQueue) return std::nullopt;
  const std::string_view rest = name.substr(kQueuePrefix.size());
  const std::size_t at = rest.rfind('@');
  if (at == std::string_view::npos) return PrintQueue{UnescapedQueueName(rest), {}};
  // An @ with no server after it is a slip, not a wish for the usual server.
  if (at + 1 == rest.size()) return std::nullopt;
  // Split first, unescape after: an @ spelled %40 must not be taken for the one before the server.
  // "a%40b@c" gives queue "a@b" on server "c". The server is kept as written.
  return PrintQueue{UnescapedQueueName(rest.substr(0, at)), std::string(rest.substr(at + 1))};
}

std::string EscapedQueueName(std::string_view queue) {
  std::string escaped;
  for (const char c : queue) {
    if (c == '@') {
      escaped += kEscapedAt;
    } else if (c == '%') {
      // Escaping % as well keeps the spelling reversible: a queue really named "a%40" becomes
      // "a%2540" and does not come back as "a@".
      escaped += kEscapedPercent;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// One pass from left to right, never rereading what it has produced: "%2540" yields "%40", not
// "@". Near the end the slice is shorter than three characters and so matches neither escape.
std::string UnescapedQueueName(std::string_view escaped) {
  std::string queue;
  for (std::size_t at = 0; at < escaped.size(); ++at) {
    const std::string_view next = escaped.substr(at, 3);
    if (EqualsIgnoringCase(next, kEscapedAt)) {
      queue += '@';
      // The loop's own step skips the third character.
      at += 2;
    } else if (EqualsIgnoringCase(next, kEscapedPercent)) {
      queue += '%';
      at += 2;
    } else {
      queue += escaped[at];
    }
  }
  return queue;
}

std::string PrintQueueName(const PrintQueue& queue) {
  // "printer:" alone would read "printer:: timed out" before a reason.
  if (queue.name.empty() && queue.server.empty()) return Translated("the default print queue");
  std::string name = "printer:" + (queue.name.empty() ? Translated("(the default queue)")
                                                      : EscapedQueueName(queue.name));
  if (!queue.server.empty()) name += "@" + queue.server;
  return name;
}

ParsedPortName ParsePortName(std::string_view name) {
  using Problem = PortNameError::Problem;
  // Neither reaches the platform: an empty name names nothing, and a NUL would cut it short.
  if (name.empty()) return PortNameError{Problem::kEmpty, "", Translated("no port name")};
  if (const std::size_t nul = name.find('\0'); nul != std::string_view::npos) {
    return PortNameError{Problem::kHoldsNul, std::string(name.substr(0, nul)),
                         Translated("the name holds a NUL character")};
  }
  switch (KindOfPort(name)) {
    case PortKind::kNetwork:
      // Port 0 is refused here, since for_listening keeps its default of false.
      if (std::optional<NetworkPrinter> printer = ParseNetworkPrinter(name)) return *printer;
      return PortNameError{Problem::kNotANetworkPrinter, std::string(name),
                           Translated("not a network printer's address (tcp://HOST[:PORT])")};
    case PortKind::kQueue:
      if (std::optional<PrintQueue> queue = ParsePrintQueue(name)) return *queue;
      return PortNameError{Problem::kNotAPrintQueue, std::string(name),
                           Translated("no print server is named after the @")};
    case PortKind::kLocal:
      break;
  }
  // Any other name passes unchecked, so a misspelled prefix such as "tcp:/host" becomes a local
  // name.
  return LocalPortName{std::string(name)};
}

bool IsMistypedName(const PortNameError& error) {
  return error.problem == PortNameError::Problem::kNotANetworkPrinter ||
         error.problem == PortNameError::Problem::kNotAPrintQueue;
}

std::string NetworkPrinterName(const NetworkPrinter& printer) {
  // Only an IPv6 host holds a colon once parsed; its brackets go back on so that the result can be
  // parsed again.
  const bool ipv6 = printer.host.find(':') != std::string::npos;
  return "tcp://" + (ipv6 ? "[" + printer.host + "]" : printer.host) + ":" +
         std::to_string(printer.port);
}

}  // namespace kestrava
