#include "print/open_port.h"

#include <utility>

#include "device/file_identity.h"
#include "device/local_target.h"
#include "network/network_target.h"
#include "port/port_address.h"
#include "spooler/spooler_target.h"
#include "system/names.h"

namespace kestrava {
namespace {

struct OpenWhatIsNamed {
  OpenedTarget operator()(const LocalPortName& local) const { return OpenLocalTarget(local.name); }
  OpenedTarget operator()(const NetworkPrinter& printer) const {
    return OpenNetworkTarget(printer);
  }
  OpenedTarget operator()(const PrintQueue& queue) const { return OpenQueueTarget(queue); }
  OpenedTarget operator()(const PortNameError& error) const {
    return Unexpected{Failure{error.where, error.reason}};
  }
};

// One overload for each kind of name, and no catch-all, so that a kind added to the names cannot
// be left without an identity.
struct IdentifyWhatIsNamed {
  std::optional<std::string> operator()(const LocalPortName& local) const {
    return LocalPortIdentity(local.name);
  }
  // A host's name is one name in any case; its port is always there, 9100 where none was given.
  std::optional<std::string> operator()(const NetworkPrinter& printer) const {
    return "tcp " + LowerCase(printer.host) + " " + std::to_string(printer.port);
  }
  // The spoolers take a queue's name in any case.
  std::optional<std::string> operator()(const PrintQueue& queue) const {
    return "queue " + LowerCase(queue.name) + "@" + LowerCase(queue.server);
  }
  std::optional<std::string> operator()(const PortNameError&) const { return std::nullopt; }
};

}  // namespace

std::optional<std::string> PortIdentity(std::string_view name) {
  return std::visit(IdentifyWhatIsNamed{}, ParsePortName(name));
}

OpenedTarget OpenPlatformTarget(std::string_view name) {
  return std::visit(OpenWhatIsNamed{}, ParsePortName(name));
}

OpenedPort OpenPrinterPort(std::string_view name) {
  OpenedTarget opened = OpenPlatformTarget(name);
  if (!opened) return Unexpected{std::move(opened.error())};
  return PrinterPort(std::move(opened->target), std::move(opened->where));
}

}  // namespace kestrava
