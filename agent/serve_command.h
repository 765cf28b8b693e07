#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "agent/http_server.h"
#include "agent/print_agent.h"
#include "cli/serve_request.h"

namespace kestrava {

// Reads the agent's address, "http://HOST[:PORT]" (port 0: any free port), with the reading
// every other address of the tools has.
std::optional<NetworkPrinter> ParseAgentAddress(std::string_view address);

// What the agent reaches outside its requests; tests put their own in.
struct ServeSeams {
  PrintAgentSeams agent;
  std::optional<HttpServerLimits> limits;
  std::optional<std::chrono::milliseconds> turn_wait;
};

// Serves as `kestrava-print --serve` until SIGINT, SIGTERM or SIGHUP (Ctrl+C on Windows), then
// finishes what is being printed, stopping a pass whose port takes nothing, and says what it
// served; returns the exit status. Where the stop's time runs out, or a second signal comes,
// before every pass has ended, the process ends there, with status 1.
ExitStatus ServeAsAgent(const ServeRequest& request, std::ostream& out, std::ostream& err,
                        const ServeSeams& seams = {});

}  // namespace kestrava
