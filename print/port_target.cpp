/*
 * Parses a port name and opens a local, network or queue target according to the kind found; a
 * name that does not parse becomes a failure with no target.
 */
#include "print/port_target.h"

#include "print/network_target.h"
#include "print/port_address.h"
#include "print/spooler_target.h"

namespace kestrava {
namespace {

// A kind of name without a matching overload here does not compile.
struct OpenWhatIsNamed {
  OpenedTarget operator()(const LocalPortName& local) const { return OpenLocalTarget(local.name); }
  OpenedTarget operator()(const NetworkPrinter& printer) const {
    return OpenNetworkTarget(printer);
  }
  OpenedTarget operator()(const PrintQueue& queue) const { return OpenQueueTarget(queue); }
  OpenedTarget operator()(const PortNameError& error) const {
    return {nullptr, {error.where, error.reason}};
  }
};

}  // namespace

OpenedTarget OpenPlatformTarget(std::string_view name) {
  return std::visit(OpenWhatIsNamed{}, ParsePortName(name));
}

}  // namespace kestrava
