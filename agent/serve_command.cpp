#include "agent/serve_command.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "agent/origin.h"
#include "agent/private_folder.h"
#include "agent/stop_signals.h"
#include "agent/token_file.h"
#include "cli/options.h"
#include "i18n/translation.h"
#include "log/line_output.h"
#include "preview/stream_parser.h"
#include "print/defaults.h"
#include "system/names.h"

namespace kestrava {
namespace {

constexpr std::string_view kProgram = "kestrava-print";
constexpr std::string_view kScheme = "http://";

// The signals that stop the agent; a signal the parent ignored stays ignored.
std::vector<int> StopSignals() {
  std::vector<int> signals;
  for (const int signal : {
           SIGINT,
           SIGTERM,
#ifdef SIGHUP
           SIGHUP,
#endif
#ifdef SIGBREAK
           SIGBREAK,
#endif
       }) {
    if (!SignalIgnored(signal)) signals.push_back(signal);
  }
  return signals;
}

// Checks what the agent was asked to serve with, taking the origins and hosts as the agent
// compares them; returns the usage error's status, or nothing.
std::optional<ExitStatus> RefuseBadRequest(const ServeRequest& request,
                                           const NetworkPrinter& address,
                                           PrintAgentOptions& options, std::ostream& err) {
  if (request.token_file.empty()) {
    return UsageError(kProgram, Translated("--serve needs a --token-file"), err);
  }
  for (const std::string& origin : request.origins) {
    Result<std::string> normal = NormalOrigin(origin);
    if (!normal) return UsageError(kProgram, "--allow-origin: " + normal.error().reason, err);
    options.origins.push_back(std::move(normal).value());
  }
  for (const std::string& port : request.ports) {
    const ParsedPortName parsed = ParsePortName(port);
    if (const auto* error = std::get_if<PortNameError>(&parsed)) {
      return UsageError(kProgram, Translated("--allow-port: {1}: {2}", error->where, error->reason),
                        err);
    }
  }
  for (const std::string& host : request.hosts) {
    // Read with no port of its own as 0: a Host header adds the agent's.
    const std::optional<NetworkPrinter> name = ParseHostAndPort(host, 0, true);
    if (!name || name->port != 0) {
      return UsageError(
          kProgram,
          Translated("--allow-host: {1}: not a host's name or address (without a port)", host),
          err);
    }
    options.hosts.push_back(name->host);
  }
  // Another machine's till could reach it, but none could name it: a Host of theirs would be
  // refused, so nothing would be served to them.
  if (request.hosts.empty() && !IsLoopbackAddress(address)) {
    return UsageError(kProgram,
                      Translated("--serve: {1} is reached from other machines; name the host as "
                                 "their tills call it with --allow-host NAME",
                                 request.address),
                      err);
  }
  return std::nullopt;
}

// What serving needs once the request to serve has been read: the agent's options, whether its
// token was made just now, and the folder its previews are drawn in.
struct Serving {
  PrintAgentOptions options;
  bool token_made = false;
  std::optional<PrivateFolder> previews;
};

// Reads what the agent was asked to serve with, loads or makes its token and makes the folder
// for its previews; returns the exit status of what it could not, or nothing.
std::optional<ExitStatus> Prepare(const ServeRequest& request, const NetworkPrinter& address,
                                  const ServeSeams& seams, Serving& serving, std::ostream& err) {
  if (std::optional<ExitStatus> refused =
          RefuseBadRequest(request, address, serving.options, err)) {
    return refused;
  }
  Result<AgentToken> token = LoadOrMakeToken(request.token_file);
  if (!token) {
    err << kProgram << ": "
        << Translated("no token: {1}: {2}", token.error().where, token.error().reason) << "\n";
    return ExitStatus::kBadInput;
  }
  serving.options.token = token->token;
  serving.token_made = token->made;
  if (seams.agent.write_preview) {
    Result<PrivateFolder> folder = PrivateFolder::Make();
    if (!folder) {
      err << kProgram << ": "
          << Translated("no folder for previews: {1}: {2}", folder.error().where,
                        folder.error().reason)
          << "\n";
      return ExitStatus::kBadInput;
    }
    serving.previews.emplace(std::move(folder).value());
    serving.options.preview_folder = serving.previews->path();
  }
  serving.options.host = address.host;
  serving.options.ports = request.ports;
  if (seams.turn_wait) serving.options.turn_wait = *seams.turn_wait;
  return std::nullopt;
}

// Says, once the server listens, what the one who started it should know: a token made for
// them, requests that cross the network in clear text, and where it serves.
void SayServing(const ServeRequest& request, const Serving& serving, const HttpServer& server,
                std::ostream& err) {
  if (serving.token_made) {
    err << kProgram << ": "
        << Translated("made a new token in {1}, readable by this user alone", request.token_file)
        << "\n";
  }
  if (!server.OnLoopback()) {
    err << kProgram << ": "
        << Translated(
               "serving beyond this machine: requests and their token cross the network "
               "in clear text, readable by anyone on the way")
        << "\n";
  }
  err << kProgram << ": " << Translated("serving on http://{1}", server.Address()) << "\n"
      << std::flush;
}

// Says what the agent served and returns the exit status. Where a pass could not be stopped in
// time, the process ends here, around it, leaving `agent` to that end.
ExitStatus EndServing(ServeEnd end, std::unique_ptr<std::optional<PrintAgent>>& agent,
                      std::optional<PrivateFolder>& previews, LineOutput& said) {
  const AgentCounts counts = (*agent)->Counts();
  said.Write(Translated("requests {1}, printed {2}, refused {3}", std::to_string(counts.requests),
                        std::to_string(counts.printed), std::to_string(counts.refused)) +
             "\n");
  if (end == ServeEnd::kStopped) {
    static_cast<void>(said.Flush(std::chrono::milliseconds(300)));
    return ExitStatus::kPrinted;
  }
  said.Write(Translated("ended before every request being handled was answered") + "\n");
  static_cast<void>(said.Flush(std::chrono::milliseconds(300)));
  // A pass still blocked in its port cannot be unwound: the process ends around it, its receipt
  // incomplete, and the agent and the server it uses are left to that end.
  static_cast<void>(agent.release());
  previews.reset();
  std::cout.flush();
  std::_Exit(ExitCode(ExitStatus::kNotice));
}

// Serves on `address` until a signal stops it; returns the exit status.
ExitStatus Serve(const ServeRequest& request, const NetworkPrinter& address, Serving serving,
                 std::ostream& out, std::ostream& err, const ServeSeams& seams) {
  // Its lines go out on writers of their own, so that a reader that stops reading or goes away
  // never holds up the serving.
  LineOutput said(
      [&out](const std::string& line) { return static_cast<bool>(out << line << std::flush); });
  PrintAgentSeams agent_seams = seams.agent;
  agent_seams.log = [&said](const std::string& line) { said.Write(line + "\n"); };
  // The port is known once the server listens; the agent is made then. It outlives this call
  // where a stop could not wait for every pass.
  auto agent = std::make_unique<std::optional<PrintAgent>>();
  HttpServerLimits limits;
  // A body as large as the largest stream the tools take, and no larger.
  limits.body_bytes = kMaxPreviewStreamBytes;
  if (seams.limits) limits = *seams.limits;
  Result<HttpServer> server = HttpServer::Listen(
      address, limits, [&agent = *agent](const HttpRequest& r) { return agent->Handle(r); },
      [&agent = *agent](HttpRefusal refusal, const std::string& peer) {
        return agent->Refused(refusal, peer);
      });
  if (!server) {
    err << kProgram << ": "
        << Translated("cannot serve on {1}: {2}", server.error().where, server.error().reason)
        << "\n";
    return ExitStatus::kBadInput;
  }
  serving.options.port = server->Port();
  agent->emplace(std::move(serving.options), std::move(agent_seams));
  SayServing(request, serving, *server, err);
  // Once stopping, every pass still running is stopped a moment before the stop's time runs
  // out, so that it is answered before the agent ends.
  const ServeEnd end = server->Serve(StopSignals(), [&agent = *agent, &limits] {
    agent->Close(std::chrono::steady_clock::now() + limits.stop_time * 9 / 10);
  });
  return EndServing(end, agent, serving.previews, said);
}

}  // namespace

std::optional<NetworkPrinter> ParseAgentAddress(std::string_view address) {
  if (!StartsWithIgnoringCase(address, kScheme)) return std::nullopt;
  return ParseHostAndPort(address.substr(kScheme.size()), kDefaultAgentPort, true);
}

ExitStatus ServeAsAgent(const ServeRequest& request, std::ostream& out, std::ostream& err,
                        const ServeSeams& seams) {
  const std::optional<NetworkPrinter> address = ParseAgentAddress(request.address);
  if (!address) {
    return UsageError(kProgram,
                      Translated("--serve: {1}: not an address to serve on (http://HOST[:PORT])",
                                 request.address),
                      err);
  }
  Serving serving;
  if (std::optional<ExitStatus> refused = Prepare(request, *address, seams, serving, err)) {
    return *refused;
  }
  return Serve(request, *address, std::move(serving), out, err, seams);
}

}  // namespace kestrava
