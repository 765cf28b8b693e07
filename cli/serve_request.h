#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "pass/pass_endings.h"

namespace kestrava {

// What `kestrava-print --serve` was asked for, as given.
struct ServeRequest {
  std::string address;
  std::string token_file;
  std::vector<std::string> origins;
  // The only ports requests may name; none: the machine's own and the default port.
  std::vector<std::string> ports;
  // The names tills on other machines give the agent's host, where it serves beyond this one.
  std::vector<std::string> hosts;
};

// Serves as the print agent until a signal ends it; returns the exit status.
using ServeAgent =
    std::function<ExitStatus(const ServeRequest& request, std::ostream& out, std::ostream& err)>;

}  // namespace kestrava
