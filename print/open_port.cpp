#include "print/open_port.h"

#include <utility>

#include "device/local_target.h"
#include "network/network_target.h"
#include "port/port_address.h"
#include "spooler/spooler_target.h"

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

}  // namespace

OpenedTarget OpenPlatformTarget(std::string_view name) {
  return std::visit(OpenWhatIsNamed{}, ParsePortName(name));
}

OpenedPort OpenPrinterPort(std::string_view name) {
  OpenedTarget opened = OpenPlatformTarget(name);
  if (!opened) return Unexpected{std::move(opened.error())};
  return PrinterPort(std::move(opened->target), std::move(opened->where));
}

}  // namespace kestrava
