#include "agent/print_agent.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <utility>

#include "agent/try_page.h"
#include "cli/input_lines.h"
#include "cli/line_output.h"
#include "cli/text_pass.h"
#include "i18n/translation.h"
#include "port/port_address.h"
#include "print/defaults.h"
#include "window/rules.h"

namespace kestrava {

using json = nlohmann::json;

// What a request's log line says.
struct PrintAgent::Logged {
  std::string peer;
  std::string origin;
  std::string method;
  std::string target;
  std::string port;
  std::string outcome;
};

namespace {

// Returns the reply with JSON `body`.
HttpReply JsonReply(int status, const json& body) {
  HttpReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json; charset=utf-8"},
                   {"Cache-Control", "no-store"},
                   {"X-Content-Type-Options", "nosniff"}};
  // A text that is no UTF-8, a port's name from the system say, is replaced, never refused.
  reply.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return reply;
}

HttpReply Refusal(int status, const std::string& reason, PrintAgent::Logged& logged) {
  logged.outcome = "refused " + std::to_string(status) + ": " + reason;
  return JsonReply(status, json{{"error", reason}});
}

// Compares in a time that does not tell how much of the token a guess got right.
bool SameSecret(std::string_view given, std::string_view secret) {
  if (secret.empty()) return false;
  unsigned char differ = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    differ |= static_cast<unsigned char>(given[i] ^ secret[i % secret.size()]);
  }
  return differ == 0;
}

// The text of a path without its query, and the query's value of `name`, decoded.
std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::string> QueryValue(std::string_view target, std::string_view name) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) != name) continue;
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    std::string decoded;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '+') {
        decoded += ' ';
      } else if (value[i] == '%' && i + 2 < value.size()) {
        const std::string hex(value.substr(i + 1, 2));
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return {};
        decoded += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
      } else if (value[i] == '%') {
        return std::nullopt;
      } else {
        decoded += value[i];
      }
    }
    return decoded;
  }
  return std::nullopt;
}

// The name a port's turns are kept under: one printer however its address is spelled.
std::string TurnKey(std::string_view port) {
  const ParsedPortName parsed = ParsePortName(port);
  if (const auto* printer = std::get_if<NetworkPrinter>(&parsed)) {
    return NetworkPrinterName(*printer);
  }
  if (const auto* queue = std::get_if<PrintQueue>(&parsed))
    return "printer:" + queue->name + "@" + queue->server;
  return std::string(port);
}

std::string_view EndingName(PassEnding ending) {
  switch (ending) {
    case PassEnding::kPrinted:
      return "printed";
    case PassEnding::kNoText:
      return "no-text";
    case PassEnding::kBadSpacing:
      return "bad-spacing";
    case PassEnding::kCannotOpen:
      return "cannot-open";
    case PassEnding::kWriteFailed:
      return "write-failed";
    case PassEnding::kBadInput:
      return "bad-text";
  }
  return "";
}

int EndingStatus(PassEnding ending) {
  switch (ending) {
    case PassEnding::kPrinted:
      return 200;
    case PassEnding::kNoText:
    case PassEnding::kBadSpacing:
    case PassEnding::kBadInput:
      return 400;
    case PassEnding::kCannotOpen:
      return 503;
    case PassEnding::kWriteFailed:
      return 502;
  }
  return 500;
}

}  // namespace

PrintAgent::PrintAgent(PrintAgentOptions options, PrintAgentSeams seams)
    : options_(std::move(options)), seams_(std::move(seams)) {}

bool PrintAgent::HostIsOurs(std::string_view host) const {
  const std::string port = ":" + std::to_string(options_.port);
  std::vector<std::string> ours = {"127.0.0.1" + port, "localhost" + port, "[::1]" + port};
  const bool v6 = options_.host.find(':') != std::string::npos;
  ours.push_back((v6 ? "[" + options_.host + "]" : options_.host) + port);
  for (const std::string& name : ours) {
    if (host.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < host.size(); ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
      if (lower(host[i]) != lower(name[i])) same = false;
    }
    if (same) return true;
  }
  return false;
}

bool PrintAgent::OriginAllowed(std::string_view origin) const {
  for (const std::string& allowed : options_.origins) {
    if (allowed == origin) return true;
  }
  return false;
}

std::optional<HttpReply> PrintAgent::Check(const HttpRequest& request, Logged& logged) const {
  const std::optional<std::string_view> host = request.Header("host");
  if (request.Count("host") != 1 || !HostIsOurs(*host)) {
    return Refusal(421, Translated("the Host header does not name this agent"), logged);
  }
  if (request.Count("origin") > 1 ||
      (request.Header("origin") && !OriginAllowed(*request.Header("origin")))) {
    return Refusal(403, Translated("pages from this origin may not use this agent"), logged);
  }
  return std::nullopt;
}

HttpReply PrintAgent::Handle(const HttpRequest& request) {
  Logged logged;
  logged.peer = request.peer;
  logged.origin = std::string(request.Header("origin").value_or("-"));
  logged.method = request.method;
  logged.target = std::string(PathOf(request.target));
  logged.port = "-";
  HttpReply reply;
  if (std::optional<HttpReply> refused = Check(request, logged)) {
    reply = std::move(*refused);
  } else {
    reply = Route(request, logged);
  }
  // A page of an allowed origin may read every answer, a refusal's reason included.
  if (const std::optional<std::string_view> origin = request.Header("origin");
      origin && OriginAllowed(*origin)) {
    reply.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
    reply.headers.emplace_back("Vary", "Origin");
  }
  Log(logged);
  {
    const std::lock_guard lock(counts_mutex_);
    ++counts_.requests;
    if (logged.outcome == "printed") ++counts_.printed;
    if (logged.outcome.starts_with("refused")) ++counts_.refused;
  }
  return reply;
}

HttpReply PrintAgent::Route(const HttpRequest& request, Logged& logged) {
  const std::string_view path = PathOf(request.target);
  if (request.method == "OPTIONS") {
    // A pre-flight request carries no token: a browser asks it before sending one.
    if (!request.Header("origin")) {
      return Refusal(400, Translated("a pre-flight request names its origin"), logged);
    }
    HttpReply reply;
    reply.status = 204;
    reply.headers = {{"Access-Control-Allow-Methods", "GET, POST"},
                     {"Access-Control-Allow-Headers", "Authorization, Content-Type"},
                     {"Access-Control-Max-Age", "600"}};
    if (request.Header("access-control-request-private-network") == "true") {
      reply.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
    }
    logged.outcome = "pre-flight";
    return reply;
  }
  if (path == "/" && request.method == "GET") {
    // The page holds no secret: it asks whoever uses it for the token.
    HttpReply reply;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Content-Security-Policy",
                      "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                      "img-src blob:; connect-src 'self'; form-action 'none'; frame-ancestors "
                      "'none'"}};
    reply.body = std::string(kTryPage);
    logged.outcome = "page";
    return reply;
  }
  const std::optional<std::string_view> authorization = request.Header("authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (request.Count("authorization") != 1 || !authorization->starts_with(kBearer) ||
      !SameSecret(authorization->substr(kBearer.size()), options_.token)) {
    HttpReply reply = Refusal(
        401, authorization ? Translated("the token is wrong") : Translated("no token was given"),
        logged);
    reply.headers.emplace_back("WWW-Authenticate", "Bearer");
    return reply;
  }
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  if (path == "/print" && post) return Print(request, logged);
  if (path == "/ports" && get) return Ports(logged);
  if (path == "/status" && get) return Status(request, logged);
  if (path == "/print" || path == "/ports" || path == "/status") {
    return Refusal(405, Translated("{1} does not take {2}", path, request.method), logged);
  }
  return Refusal(404, Translated("there is no {1} here", path), logged);
}

HttpReply PrintAgent::Print(const HttpRequest& request, Logged& logged) {
  const std::optional<std::string_view> type = request.Header("content-type");
  if (!type || !(type->starts_with("application/json"))) {
    return Refusal(415, Translated("the body must be JSON (Content-Type: application/json)"),
                   logged);
  }
  const json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return Refusal(400, Translated("the body is not a JSON object"), logged);
  }
  std::string text;
  std::string port(kDefaultPortName);
  std::string spacing(kDefaultSpacingText);
  for (const auto& [field, target, required] :
       {std::tuple<const char*, std::string*, bool>{"text", &text, true},
        {"port", &port, false},
        {"spacing", &spacing, false}}) {
    const auto found = body.find(field);
    if (found == body.end()) {
      if (required) return Refusal(400, Translated("\"{1}\" is missing", field), logged);
      continue;
    }
    if (!found->is_string()) {
      return Refusal(400, Translated("\"{1}\" must be a string", field), logged);
    }
    *target = found->get<std::string>();
  }
  logged.port = port;
  std::optional<PortTurns::Turn> turn;
  switch (turns_.Take(TurnKey(port), options_.turn_wait, turn)) {
    case PortTurns::Wait::kTurn:
      break;
    case PortTurns::Wait::kTimedOut:
      return Refusal(503, Translated("{1} is still printing the receipts sent before", port),
                     logged);
    case PortTurns::Wait::kClosed:
      return Refusal(503, Translated("the agent is stopping"), logged);
  }
  std::istringstream in(text);
  std::vector<std::string> warnings;
  InputLines lines(in, Translated("the request's text"), false,
                   [&warnings](const std::string& warning) { warnings.push_back(warning); });
  const PassReport report = RunTextPass(lines, spacing, port, seams_.open_port);
  std::string detail;
  for (const std::string& line : report.details) detail += (detail.empty() ? "" : "\n") + line;
  const std::string notice = report.ending == PassEnding::kBadSpacing
                                 ? WithFullStop(report.details.front())
                                 : report.notice;
  logged.outcome = std::string(EndingName(report.ending));
  return JsonReply(EndingStatus(report.ending), json{{"outcome", EndingName(report.ending)},
                                                     {"notice", notice},
                                                     {"detail", detail},
                                                     {"warnings", warnings}});
}

HttpReply PrintAgent::Ports(Logged& logged) {
  const PortList list = seams_.list_ports();
  json ports = json::array();
  for (const PortListing& port : list.ports) {
    ports.push_back({{"name", port.name}, {"description", port.description}});
  }
  logged.outcome = "listed";
  json answer{{"ports", ports}};
  if (!list.queues_unlisted.empty()) answer["queues_unlisted"] = list.queues_unlisted;
  return JsonReply(200, answer);
}

HttpReply PrintAgent::Status(const HttpRequest& request, Logged& logged) {
  const std::string port =
      QueryValue(request.target, "port").value_or(std::string(kDefaultPortName));
  logged.port = port;
  const PortStatus status = seams_.ask_status(port);
  logged.outcome = std::string(StateName(status.state));
  return JsonReply(
      200, json{{"port", port}, {"state", StateName(status.state)}, {"detail", status.detail}});
}

HttpReply PrintAgent::Refused(HttpRefusal refusal, const std::string& peer) {
  Logged logged;
  logged.peer = peer;
  logged.origin = "-";
  logged.method = "-";
  logged.target = "-";
  logged.port = "-";
  HttpReply reply;
  switch (refusal) {
    case HttpRefusal::kMalformed:
      reply = Refusal(400, Translated("this is no HTTP request"), logged);
      break;
    case HttpRefusal::kTimedOut:
      reply = Refusal(408, Translated("the request did not arrive in time"), logged);
      break;
    case HttpRefusal::kTooLarge:
      reply = Refusal(413, Translated("the request's body is too large"), logged);
      break;
    case HttpRefusal::kHeaderTooLarge:
      reply = Refusal(431, Translated("the request's headers are too large"), logged);
      break;
    case HttpRefusal::kTooManyConnections:
      reply = Refusal(503, Translated("too many connections are open"), logged);
      break;
  }
  Log(logged);
  const std::lock_guard lock(counts_mutex_);
  ++counts_.requests;
  ++counts_.refused;
  return reply;
}

void PrintAgent::Close() { turns_.Close(); }

AgentCounts PrintAgent::Counts() const {
  const std::lock_guard lock(counts_mutex_);
  return counts_;
}

void PrintAgent::Log(const Logged& logged) {
  if (!seams_.log) return;
  std::string line = TimeOfDay();
  for (const std::string* field : {&logged.peer, &logged.origin, &logged.method, &logged.target,
                                   &logged.port, &logged.outcome}) {
    line += '\t' + OneLineField(*field);
  }
  seams_.log(line);
}

}  // namespace kestrava
