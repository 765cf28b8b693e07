/*
 * Sorts port names into local, network and queue by prefix, and takes network and queue names
 * apart. Both parsers ask KindOfPort first, so a name of another kind gives nothing and the prefix
 * can be cut off by its length. PrintQueueName and NetworkPrinterName go the other way and build
 * the text from the parts.
 */
#include "print/port_address.h"

#include "print/names.h"

namespace kestrava {
namespace {

constexpr std::string_view kNetworkPrefix = "tcp://";
constexpr std::string_view kQueuePrefix = "printer:";

std::optional<std::uint16_t> ParsePortNumber(std::string_view digits) {
  // Five digits hold at most 99999, so the sum cannot overflow; "65536" gets through here and is
  // refused by the range check below.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

PortKind KindOfPort(std::string_view name) {
  if (StartsWithIgnoringCase(name, kNetworkPrefix)) return PortKind::kNetwork;
  if (StartsWithIgnoringCase(name, kQueuePrefix)) return PortKind::kQueue;
  return PortKind::kLocal;
}

std::optional<NetworkPrinter> ParseNetworkPrinter(std::string_view name) {
  if (KindOfPort(name) != PortKind::kNetwork) return std::nullopt;
  std::string_view rest = name.substr(kNetworkPrefix.size());
  NetworkPrinter printer;
  std::string_view port;
  if (rest.starts_with('[')) {
    // "[fe80::1]:9101" closes at 8, which gives the host "fe80::1" and leaves ":9101". After the
    // bracket only a colon and a port may follow.
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    printer.host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    const std::size_t colon = rest.find(':');
    printer.host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
  }
  if (printer.host.empty() || printer.host.find_first_of("/ \t") != std::string::npos) {
    return std::nullopt;
  }
  // An empty port here means that no colon was given, since a bare colon has already been refused;
  // the default 9100 then stands.
  if (!port.empty()) {
    const std::optional<std::uint16_t> number = ParsePortNumber(port);
    if (!number) return std::nullopt;
    printer.port = *number;
  }
  return printer;
}

std::optional<PrintQueue> ParsePrintQueue(std::string_view name) {
  if (KindOfPort(name) != PortKind::kQueue) return std::nullopt;
  const std::string_view rest = name.substr(kQueuePrefix.size());
  // The last @ divides the name, so "printer:a@b@srv" is queue "a@b" on server "srv".
  const std::size_t at = rest.rfind('@');
  if (at == std::string_view::npos) return PrintQueue{std::string(rest), {}};
  // An @ with no server after it is a slip, not a wish for the usual server.
  if (at + 1 == rest.size()) return std::nullopt;
  return PrintQueue{std::string(rest.substr(0, at)), std::string(rest.substr(at + 1))};
}

std::string PrintQueueName(const PrintQueue& queue) {
  std::string name = "printer:" + queue.name;
  if (!queue.server.empty()) name += "@" + queue.server;
  return name;
}

std::string NetworkPrinterName(const NetworkPrinter& printer) {
  // A colon in the host can only be IPv6 here; the brackets keep its colons apart from the port's,
  // so ParseNetworkPrinter can read the result back.
  const bool ipv6 = printer.host.find(':') != std::string::npos;
  return "tcp://" + (ipv6 ? "[" + printer.host + "]" : printer.host) + ":" +
         std::to_string(printer.port);
}

}  // namespace kestrava
