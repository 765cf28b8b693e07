#include "print/port_target.h"

#include "encoding/translation.h"
#include "print/network_target.h"
#include "print/port_address.h"
#include "print/spooler_target.h"

namespace kestrava {

OpenedTarget OpenPlatformTarget(std::string_view name) {
  // Neither reaches the platform: an empty name names nothing, and a NUL would cut it short.
  if (name.empty()) return {nullptr, {"", Translated("no port name")}};
  if (name.find('\0') != std::string_view::npos) {
    return {nullptr,
            {std::string(name.substr(0, name.find('\0'))),
             Translated("the name holds a NUL character")}};
  }
  switch (KindOfPort(name)) {
    case PortKind::kNetwork:
      if (const std::optional<NetworkPrinter> printer = ParseNetworkPrinter(name)) {
        return OpenNetworkTarget(*printer);
      }
      return {
          nullptr,
          {std::string(name), Translated("not a network printer's address (tcp://HOST[:PORT])")}};
    case PortKind::kQueue:
      if (const std::optional<PrintQueue> queue = ParsePrintQueue(name)) {
        return OpenQueueTarget(*queue);
      }
      return {nullptr,
              {std::string(name),
               Translated("not a print queue's name (printer:QUEUE[@HOST[:PORT]])")}};
    case PortKind::kLocal:
      break;
  }
  return OpenLocalTarget(name);
}

}  // namespace kestrava
