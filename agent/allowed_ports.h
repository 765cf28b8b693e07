#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status/port_status.h"

namespace kestrava {

// Finds what a port name names, one text for one port whatever its spelling.
using PortIdentifier = std::function<std::optional<std::string>(std::string_view name)>;

// The ports the agent's requests may name: those it was started with (--allow-port), or, where
// it was given none, the ports this machine lists and the default port. A name is matched by what
// it names, so every spelling of an allowed port is allowed, and nothing else. Safe to call from
// many threads at once.
class AllowedPorts {
 public:
  AllowedPorts(std::vector<std::string> given, std::function<PortList()> list,
               PortIdentifier identify);

  // Tells whether a request may name `port`.
  [[nodiscard]] bool Allows(std::string_view port);

  // The ports a request may name, as /ports lists them, each with what it is.
  PortList Listing();

 private:
  // The machine's own listing, asked again once it is older than a few seconds, so that a
  // printer plugged in meanwhile is found and a spooler is not asked at every request.
  PortList MachinePorts(bool fresh);
  bool Listed(const PortList& list, const std::string& identity) const;

  std::vector<std::string> given_;
  std::function<PortList()> list_;
  PortIdentifier identify_;
  std::mutex mutex_;
  std::optional<PortList> listed_;
  std::chrono::steady_clock::time_point listed_at_;
};

}  // namespace kestrava
