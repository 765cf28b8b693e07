#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/http_server.h"
#include "agent/port_turns.h"
#include "cli/print_command.h"
#include "cli/serve_request.h"
#include "print/print_job.h"
#include "status/port_status.h"

namespace kestrava {

// How long a request waits for the passes before it on its port, at most.
inline constexpr std::chrono::seconds kTurnWait{60};

struct PrintAgentOptions {
  // The port it listens on, for the Host check.
  std::uint16_t port = kDefaultAgentPort;
  // The host it was told to listen on, which a request may name too.
  std::string host = "127.0.0.1";
  std::string token;
  // The only origins whose pages may call it.
  std::vector<std::string> origins;
  std::chrono::milliseconds turn_wait = kTurnWait;
};

// What the agent reaches outside a request; tests put their own in.
struct PrintAgentSeams {
  PortOpener open_port = OpenPrinterPort;
  std::function<PortList()> list_ports = [] { return ListPorts(); };
  std::function<PortStatus(std::string_view name)> ask_status = [](std::string_view name) {
    return AskPortStatus(name);
  };
  // Draws a stream as a PNG file; without one, there is no /preview.
  PreviewWriter write_preview;
  // Hears one line per request, for the log.
  std::function<void(const std::string& line)> log;
};

// Counts of what the agent answered, for its summary.
struct AgentCounts {
  std::uint64_t requests = 0;
  std::uint64_t printed = 0;
  std::uint64_t refused = 0;
};

// The print agent's answers: who may ask, and what each request does. Safe to call from many
// threads at once.
class PrintAgent {
 public:
  PrintAgent(PrintAgentOptions options, PrintAgentSeams seams);

  HttpReply Handle(const HttpRequest& request);
  HttpReply Refused(HttpRefusal refusal, const std::string& peer);
  // Ends every wait for a turn: the agent is stopping.
  void Close();
  AgentCounts Counts() const;

  // What a request's log line says.
  struct Logged;

 private:
  HttpReply Route(const HttpRequest& request, Logged& logged);
  HttpReply Print(const HttpRequest& request, Logged& logged);
  HttpReply Preview(const HttpRequest& request, Logged& logged);
  HttpReply Ports(Logged& logged);
  HttpReply Status(const HttpRequest& request, Logged& logged);
  // Returns the refusal of a request that may not be served, or nothing.
  std::optional<HttpReply> Check(const HttpRequest& request, bool origin_allowed,
                                 Logged& logged) const;
  // What a /print or /preview request asks for.
  struct Receipt {
    std::string text;
    std::string port;
    std::string spacing;
  };
  // Reads a request's receipt; returns the refusal of one that cannot be read.
  std::optional<HttpReply> ReadReceipt(const HttpRequest& request, Receipt& receipt,
                                       Logged& logged) const;
  // The agent's own address as a Host header or an origin names it: by each of its names.
  std::vector<std::string> OwnHosts() const;
  bool HostIsOurs(std::string_view host) const;
  bool OriginAllowed(std::string_view origin) const;
  // Counts the request and writes its log line.
  void Record(const Logged& logged);

  PrintAgentOptions options_;
  PrintAgentSeams seams_;
  PortTurns turns_;
  mutable std::mutex counts_mutex_;
  AgentCounts counts_;
};

}  // namespace kestrava
