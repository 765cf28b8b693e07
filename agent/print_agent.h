#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/allowed_ports.h"
#include "agent/http_server.h"
#include "agent/pass_watch.h"
#include "agent/port_turns.h"
#include "agent/receipt_ids.h"
#include "pass/preview_writer.h"
#include "print/defaults.h"
#include "print/open_port.h"
#include "status/port_status.h"

namespace kestrava {

// How long a request waits for the passes before it on its port, at most.
inline constexpr std::chrono::seconds kTurnWait{60};
// How long a request with a wrong token waits for its answer, so that guessing takes long.
inline constexpr std::chrono::milliseconds kWrongTokenDelay{250};
// The longest id a till may give a receipt.
inline constexpr std::size_t kLongestId = 128;

struct PrintAgentOptions {
  // The port it listens on, for the Host check.
  std::uint16_t port = kDefaultAgentPort;
  // The host it was told to listen on, which a request may name too.
  std::string host = "127.0.0.1";
  // More names a request's Host may give, with the port: those the tills on other machines use.
  std::vector<std::string> hosts;
  std::string token;
  // The only origins whose pages may call it, as a browser sends them.
  std::vector<std::string> origins;
  // The only ports a request may name; none: those this machine lists, and the default port.
  std::vector<std::string> ports;
  std::chrono::milliseconds turn_wait = kTurnWait;
  std::chrono::milliseconds wrong_token_delay = kWrongTokenDelay;
  // Where previews are drawn: a folder only this user may enter.
  std::string preview_folder;
};

// What the agent reaches outside a request; tests put their own in.
struct PrintAgentSeams {
  std::function<OpenedTarget(std::string_view name)> open_target = OpenPlatformTarget;
  std::function<PortList()> list_ports = [] { return ListPorts(); };
  std::function<PortStatus(std::string_view name)> ask_status = [](std::string_view name) {
    return AskPortStatus(name);
  };
  PortIdentifier identify_port = PortIdentity;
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
  // The agent is stopping: every wait for a turn ends, and from now on a pass whose port takes
  // no byte for a while is stopped, and every pass at `cut_all`.
  void Close(std::chrono::steady_clock::time_point cut_all);
  AgentCounts Counts() const;

  // What a request's log line says.
  struct Logged;
  // What a /print or /preview request asks for.
  struct Receipt;

 private:
  // One path and method the agent answers.
  struct Route {
    std::string_view path;
    std::string_view method;
    bool needs_token;
    HttpReply (PrintAgent::*answer)(const HttpRequest& request, Logged& logged);
  };
  static const Route kRoutes[];

  // Returns the route that answers `method` on `path`, or nothing; tells whether any route has
  // the path.
  const Route* FindRoute(std::string_view path, std::string_view method, bool& path_known) const;
  HttpReply Answer(const HttpRequest& request, Logged& logged);
  HttpReply Preflight(const HttpRequest& request, Logged& logged);
  HttpReply Page(const HttpRequest& request, Logged& logged);
  HttpReply Module(const HttpRequest& request, Logged& logged);
  HttpReply Print(const HttpRequest& request, Logged& logged);
  HttpReply Preview(const HttpRequest& request, Logged& logged);
  HttpReply Ports(const HttpRequest& request, Logged& logged);
  HttpReply Status(const HttpRequest& request, Logged& logged);
  // Returns the refusal of a request that may not be served, or nothing.
  std::optional<HttpReply> Check(const HttpRequest& request, bool origin_allowed,
                                 Logged& logged) const;
  std::optional<HttpReply> CheckToken(const HttpRequest& request, Logged& logged) const;
  // Reads a request's receipt; returns the refusal of one that cannot be read.
  std::optional<HttpReply> ReadReceipt(const HttpRequest& request, Receipt& receipt,
                                       Logged& logged) const;
  // Returns the refusal of a port no request may name, or nothing.
  std::optional<HttpReply> CheckPort(const std::string& port, Logged& logged);
  // Answers a till's retry of the receipt `id` as its first pass was answered, or refuses it
  // while that pass still runs; nothing where the caller is to print it, which with `claim` it
  // then is the one to.
  std::optional<HttpReply> AnswerToRetry(const std::string& id, bool claim, Logged& logged);
  // Waits for the passes before it on `port`, holding the turn in `turn`; returns the refusal of
  // a request whose turn did not come, or whose client went away meanwhile, or nothing.
  std::optional<HttpReply> AwaitTurn(const HttpRequest& request, const std::string& port,
                                     std::optional<PortTurns::Turn>& turn, Logged& logged);
  // Prints a receipt whose turn has come, under the watch that a stopping agent keeps.
  HttpReply PassOnPort(const Receipt& receipt, Logged& logged);
  // The agent's own address as a Host header or an origin names it: by each of its names.
  std::vector<std::string> OwnHosts() const;
  bool HostIsOurs(std::string_view host) const;
  bool OriginAllowed(std::string_view origin) const;
  // Counts the request and writes its log line.
  void Record(const Logged& logged);

  PrintAgentOptions options_;
  PrintAgentSeams seams_;
  AllowedPorts allowed_ports_;
  PortTurns turns_;
  ReceiptIds ids_;
  PassWatch watch_;
  mutable std::mutex counts_mutex_;
  AgentCounts counts_;
};

}  // namespace kestrava
