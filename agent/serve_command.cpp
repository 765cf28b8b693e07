#include "agent/serve_command.h"

#include <csignal>
#include <iostream>
#include <utility>

#include "agent/stop_signals.h"
#include "agent/token_file.h"
#include "cli/line_output.h"
#include "cli/options.h"
#include "i18n/translation.h"
#include "preview/stream_parser.h"
#include "system/names.h"

namespace kestrava {
namespace {

constexpr std::string_view kProgram = "kestrava-print";
constexpr std::string_view kScheme = "http://";

}  // namespace

std::optional<NetworkPrinter> ParseAgentAddress(std::string_view address) {
  if (!StartsWithIgnoringCase(address, kScheme)) return std::nullopt;
  return ParseHostAndPort(address.substr(kScheme.size()), kDefaultAgentPort, true);
}

bool IsOrigin(std::string_view origin) {
  const std::size_t colon = origin.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  for (const char c : origin.substr(0, colon)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
      return false;
  }
  const std::string_view rest = origin.substr(colon + 3);
  return ParseHostAndPort(rest, 1, false).has_value() && rest.find('/') == std::string_view::npos &&
         rest.find_first_of("?#@") == std::string_view::npos;
}

int ServeAsAgent(const ServeRequest& request, std::ostream& out, std::ostream& err,
                 const ServeSeams& seams) {
  const std::optional<NetworkPrinter> address = ParseAgentAddress(request.address);
  if (!address) {
    return UsageError(kProgram,
                      Translated("--serve: {1}: not an address to serve on (http://HOST[:PORT])",
                                 request.address),
                      err);
  }
  if (request.token_file.empty()) {
    return UsageError(kProgram, Translated("--serve needs a --token-file"), err);
  }
  for (const std::string& origin : request.origins) {
    if (!IsOrigin(origin)) {
      return UsageError(
          kProgram,
          Translated("--allow-origin: {1}: not an origin (SCHEME://HOST[:PORT], without a path)",
                     origin),
          err);
    }
  }
  Result<AgentToken> token = LoadOrMakeToken(request.token_file);
  if (!token) {
    err << kProgram << ": "
        << Translated("no token: {1}: {2}", token.error().where, token.error().reason) << "\n";
    return kExitBadInput;
  }
  // Its lines go out on writers of their own, so that a reader that stops reading or goes away
  // never holds up the serving.
  LineOutput said(
      [&out](const std::string& line) { return static_cast<bool>(out << line << std::flush); });
  PrintAgentOptions options;
  options.host = address->host;
  options.token = token->token;
  options.origins = request.origins;
  if (seams.turn_wait) options.turn_wait = *seams.turn_wait;
  PrintAgentSeams agent_seams = seams.agent;
  agent_seams.log = [&said](const std::string& line) { said.Write(line + "\n"); };
  // The port is known once the server listens; the agent is made then.
  std::optional<PrintAgent> agent;
  HttpServerLimits limits;
  // A body as large as the largest stream the tools take, and no larger.
  limits.body_bytes = kMaxPreviewStreamBytes;
  if (seams.limits) limits = *seams.limits;
  Result<HttpServer> server = HttpServer::Listen(
      *address, limits, [&agent](const HttpRequest& r) { return agent->Handle(r); },
      [&agent](HttpRefusal refusal, const std::string& peer) {
        return agent->Refused(refusal, peer);
      });
  if (!server) {
    err << kProgram << ": "
        << Translated("cannot serve on {1}: {2}", server.error().where, server.error().reason)
        << "\n";
    return kExitBadInput;
  }
  options.port = server->Port();
  agent.emplace(std::move(options), std::move(agent_seams));
  if (token->made) {
    err << kProgram << ": "
        << Translated("made a new token in {1}, readable by this user alone", request.token_file)
        << "\n";
  }
  err << kProgram << ": " << Translated("serving on http://{1}", server->Address()) << "\n"
      << std::flush;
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
    // A signal the parent ignored stays ignored.
    if (!SignalIgnored(signal)) signals.push_back(signal);
  }
  server->Serve(signals, [&agent] { agent->Close(); });
  const AgentCounts counts = agent->Counts();
  said.Write(Translated("requests {1}, printed {2}, refused {3}", std::to_string(counts.requests),
                        std::to_string(counts.printed), std::to_string(counts.refused)) +
             "\n");
  static_cast<void>(said.Flush(std::chrono::milliseconds(300)));
  return kExitPrinted;
}

}  // namespace kestrava
