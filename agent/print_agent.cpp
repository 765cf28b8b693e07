/*
 * Answers a print agent's HTTP requests: Handle checks Host and Origin, Answer finds the route in
 * kRoutes and checks the token where the route asks for it, and the route's member does the work.
 * A step that may refuse returns a ready reply, or an empty optional to let the request go on. One
 * Logged per request is filled along the way and written by Record once the reply is made. Print
 * looks up the receipt's id, waits for the port's turn, then runs a watched pass; Close ends the
 * waiting and starts the watch.
 */
#include "agent/print_agent.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

#include "agent/client_module.h"
#include "agent/origin.h"
#include "agent/token_file.h"
#include "agent/try_page.h"
#include "i18n/translation.h"
#include "log/line_output.h"
#include "pass/error_box.h"
#include "pass/input_lines.h"
#include "pass/text_pass.h"
#include "port/port_address.h"
#include "preview/paper.h"
#include "print/defaults.h"
#include "system/names.h"

namespace kestrava {

using json = nlohmann::json;

// One request's line in the log; what was not learned of it stands as a dash.
struct PrintAgent::Logged {
  std::string peer = "-";
  std::string origin = "-";
  std::string method = "-";
  std::string target = "-";
  std::string port = "-";
  // Starts empty and not as a dash, so each route and each refusal has to set it before Record
  // writes the line.
  std::string outcome;
  // What the request counts as in the summary.
  enum class Tally { kAnswered, kPrinted, kRefused } tally = Tally::kAnswered;
};

// What ReadReceipt takes out of a request's JSON body for Print and Preview.
struct PrintAgent::Receipt {
  std::string text;
  std::string port;
  std::string spacing;
  // The till's own name for the receipt, which a retry repeats.
  std::optional<std::string> id;
};

namespace {

// How many of a pass's warnings an answer lists one by one; a text of a million emoji would
// otherwise be answered with a million lines.
constexpr std::size_t kMostWarnings = 100;

// The headers every answer of the agent's own carries.
std::vector<std::pair<std::string, std::string>> CommonHeaders(std::string type,
                                                               std::string cache = "no-store") {
  // With nosniff a browser takes the type as given and does not guess another from the bytes.
  return {{"Content-Type", std::move(type)},
          {"Cache-Control", std::move(cache)},
          {"X-Content-Type-Options", "nosniff"}};
}

// Returns the reply with JSON `body`.
HttpReply JsonReply(HttpStatus status, const json& body) {
  HttpReply reply;
  reply.status = status;
  reply.headers = CommonHeaders("application/json; charset=utf-8");
  // A text that is no UTF-8, a port's name from the system say, is replaced, never refused.
  reply.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return reply;
}

// Sets the log's outcome and tally along with the reply, so a refusal made through here is counted
// and logged in one way; a 403 is logged as "refused 403: " and the reason.
HttpReply Refusal(HttpStatus status, const std::string& reason, PrintAgent::Logged& logged) {
  logged.outcome = "refused " + std::to_string(static_cast<unsigned>(status)) + ": " + reason;
  logged.tally = PrintAgent::Logged::Tally::kRefused;
  return JsonReply(status, json{{"error", reason}});
}

// Compares in a time that does not tell how much of the token a guess got right.
bool SameSecret(std::string_view given, std::string_view secret) {
  // Without this an empty guess would match an empty secret, and a longer one would take a
  // remainder by zero below.
  if (secret.empty()) return false;
  // A wrong length sets a bit that no later OR can clear: "abab" against the secret "ab" agrees in
  // each wrapped byte and still fails. The loop runs to the guess's end and never stops at the
  // first difference.
  unsigned char differ = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    differ |= static_cast<unsigned char>(given[i] ^ secret[i % secret.size()]);
  }
  return differ == 0;
}

// The text of a path without its query.
std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// Finds the query's value of `name`, decoded, into `value` (nothing where it has none); returns
// false for a value whose escapes are malformed, which is never taken for a missing one.
bool QueryValue(std::string_view target, std::string_view name, std::optional<std::string>& value) {
  value.reset();
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return true;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Moved past the pair before it is looked at, so the `continue` below cannot meet the same
    // pair again.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t equals = pair.find('=');
    // Names are compared as sent, without decoding, and the first match ends the search:
    // "?port=a&port=b" gives "a".
    if (pair.substr(0, equals) != name) continue;
    // A bare name, as in "?port", gives an empty value and not a missing one, so Status then
    // checks the empty name and not the default port.
    const std::string_view given =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    std::string decoded;
    for (std::size_t i = 0; i < given.size(); ++i) {
      if (given[i] == '+') {
        decoded += ' ';
      } else if (given[i] != '%') {
        decoded += given[i];
      } else {
        // Here i + 1 is at most the size, which substr accepts, and near the end it returns fewer
        // characters: "%4" gives one digit and fails the size check.
        const std::string hex(given.substr(i + 1, 2));
        // Both characters are checked first because stoi would throw on "zz" and would take "+1"
        // or "4g" as numbers.
        if (hex.size() != 2 ||
            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
          return false;
        }
        decoded += static_cast<char>(std::stoi(hex, nullptr, 16));
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
      }
    }
    value = std::move(decoded);
    return true;
  }
  return true;
}

// Tells whether a Content-Type names JSON: its media type in any case, whatever its parameters.
bool IsJson(std::string_view type) {
  // Without a semicolon find returns npos and the whole text is kept. "Application/JSON ;
  // charset=utf-8" is cut to "Application/JSON", its trailing blank trimmed, and matches.
  std::string_view media = type.substr(0, type.find(';'));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  return EqualsIgnoringCase(media, "application/json");
}

// What a pass warns of, up to a bound, then how many more there were.
struct Warnings {
  std::vector<std::string> listed;
  std::size_t more = 0;

  void Add(const std::string& warning) {
    if (listed.size() < kMostWarnings) {
      listed.push_back(warning);
    } else {
      ++more;
    }
  }
  std::vector<std::string> All() const {
    std::vector<std::string> all = listed;
    // With 250 warnings the list holds the first 100 and a last line counting 150, so an answer
    // has at most 101 entries.
    if (more > 0) all.push_back(Translated("and {1} more warnings", std::to_string(more)));
    return all;
  }
};

// Runs a pass over a request's text, as kestrava-print runs one over its input; gathers what
// it warns of.
PassReport PassOver(const std::string& text, std::string_view spacing, std::string_view port,
                    const PortOpener& open, Warnings& warnings, PassInto into = PassInto::kPort) {
  std::istringstream in(text);
  InputLines lines(in, Translated("the request's text"), false,
                   [&warnings](const std::string& warning) { warnings.Add(warning); });
  return RunTextPass(lines, spacing, port, open, into);
}

// Returns how a pass ended as the agent answers it.
HttpReply PassReply(const PassReport& report, Warnings warnings) {
  // Adds the report's own warnings after those gathered while the text was read, under the same
  // bound. `warnings` is this function's copy, so the caller's stays as it was.
  for (const std::string& warning : report.warnings) warnings.Add(warning);
  std::string detail;
  for (const std::string& line : report.details) detail += (detail.empty() ? "" : "\n") + line;
  // A spacing that is no number is shown as the window shows its error.
  const bool error = report.ending == PassEnding::kBadSpacing;
  // Takes the first detail without looking whether there is one, so a report ending in kBadSpacing
  // must carry at least one.
  const std::string notice = error ? WithFullStop(report.details.front()) : report.notice;
  const std::string caption = error ? std::string(kProgramTitle) : report.notice_caption;
  const PassEndingRow ending = EndingRow(report.ending);
  // The endings' table gives each ending one of the codes the agent answers with.
  return JsonReply(static_cast<HttpStatus>(ending.http_status), json{{"outcome", ending.name},
                                                                     {"notice", notice},
                                                                     {"caption", caption},
                                                                     {"detail", detail},
                                                                     {"warnings", warnings.All()}});
}

// Returns a pass's answer again, as the answer to a till's retry of its receipt.
HttpReply Repeated(const ReceiptIds::Answer& first, PrintAgent::Logged& logged) {
  // Print keeps bodies made by PassReply, which are JSON objects; the added field tells the till
  // that this is an earlier answer and not a new pass.
  json body = json::parse(first.body, nullptr, false);
  if (body.is_object()) body["repeated"] = true;
  // The tally stays at kAnswered, so a retry of a printed receipt does not raise the printed count
  // again.
  logged.outcome = "repeated " + body.value("outcome", std::string("-"));
  return JsonReply(first.status, body);
}

}  // namespace

// The third column says whether Answer asks for the token first. Paths are compared whole, so
// "/print/" matches nothing, and the order of rows is free as no path and method occur together
// twice.
const PrintAgent::Route PrintAgent::kRoutes[] = {
    {"/", "GET", false, &PrintAgent::Page},
    {"/kestrava.js", "GET", false, &PrintAgent::Module},
    {"/print", "POST", true, &PrintAgent::Print},
    {"/preview", "POST", true, &PrintAgent::Preview},
    {"/ports", "GET", true, &PrintAgent::Ports},
    {"/status", "GET", true, &PrintAgent::Status},
};

// Members are initialised in the order of their declaration, so `options_` and `seams_` must be
// declared before `allowed_ports_`, which reads both after the moves.
PrintAgent::PrintAgent(PrintAgentOptions options, PrintAgentSeams seams)
    : options_(std::move(options)),
      seams_(std::move(seams)),
      allowed_ports_(options_.ports, seams_.list_ports, seams_.identify_port) {}

std::vector<std::string> PrintAgent::OwnHosts() const {
  const std::string port = ":" + std::to_string(options_.port);
  // A host with a colon in it is an IPv6 address, which needs brackets to tell its colons from the
  // port's: "::1" on port 8080 becomes "[::1]:8080".
  const auto spelled = [](const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
  };
  std::vector<std::string> hosts = {"127.0.0.1" + port, "localhost" + port, "[::1]" + port,
                                    spelled(options_.host) + port};
  for (const std::string& host : options_.hosts) {
    hosts.push_back(spelled(host) + port);
    // A browser leaves the port out where it is the scheme's own.
    if (options_.port == 80) hosts.push_back(spelled(host));
  }
  return hosts;
}

bool PrintAgent::HostIsOurs(std::string_view host) const {
  for (const std::string& name : OwnHosts()) {
    if (EqualsIgnoringCase(host, name)) return true;
  }
  return false;
}

bool PrintAgent::OriginAllowed(std::string_view origin) const {
  // The normal form is compared exactly with `options_.origins`, so those must be kept in that
  // form too. The "null" a browser sends for a sandboxed page has no scheme and fails here.
  const Result<std::string> normal = NormalOrigin(origin);
  if (!normal) return false;
  for (const std::string& allowed : options_.origins) {
    if (allowed == *normal) return true;
  }
  // The agent's own page sends its own origin.
  for (const std::string& name : OwnHosts()) {
    // Only http is matched against the agent's own names; an https origin has to be listed in
    // `options_.origins`.
    if (EqualsIgnoringCase(origin, "http://" + name)) return true;
  }
  return false;
}

// Runs before any routing, so its rules hold for pre-flights and for the routes without a token as
// well.
std::optional<HttpReply> PrintAgent::Check(const HttpRequest& request, bool origin_allowed,
                                           Logged& logged) const {
  const std::optional<std::string_view> host = request.Header("host");
  // Count is tested first, so *host is read only where there is exactly one header. A page under
  // another name that resolves to this machine still sends its own name as Host, and is turned
  // away here.
  if (request.Count("host") != 1 || !HostIsOurs(*host)) {
    return Refusal(HttpStatus::kMisdirectedRequest,
                   Translated("the Host header does not name this agent"), logged);
  }
  // A request without an Origin passes, since programs other than browsers send none and browsers
  // leave it out of a same-origin GET; the token still guards the routes that need it.
  if (request.Count("origin") > 1 || (request.Header("origin") && !origin_allowed)) {
    return Refusal(HttpStatus::kForbidden,
                   Translated("pages from this origin may not use this agent"), logged);
  }
  return std::nullopt;
}

std::optional<HttpReply> PrintAgent::CheckToken(const HttpRequest& request, Logged& logged) const {
  const std::optional<std::string_view> authorization = request.Header("authorization");
  constexpr std::string_view kBearer = "Bearer ";
  // Count comes first: it guards the reads of *authorization, and a request with two such headers
  // fails even if one of them holds the token.
  if (request.Count("authorization") == 1 && authorization->starts_with(kBearer) &&
      SameSecret(authorization->substr(kBearer.size()), options_.token)) {
    return std::nullopt;
  }
  // Each guess costs its guesser a while; this connection's thread alone waits.
  if (authorization) std::this_thread::sleep_for(options_.wrong_token_delay);
  HttpReply reply = Refusal(
      HttpStatus::kUnauthorized,
      authorization ? Translated("the token is wrong") : Translated("no token was given"), logged);
  // HTTP has a 401 answer name the scheme by which the client may authenticate.
  reply.headers.emplace_back("WWW-Authenticate", "Bearer");
  return reply;
}

HttpReply PrintAgent::Handle(const HttpRequest& request) {
  // Its words, the pass's included, are in the language the request asks for where the tools
  // have it.
  const ThreadLanguage language(LanguageAskedFor(request.Header("accept-language").value_or("")));
  const std::optional<std::string_view> origin = request.Header("origin");
  Logged logged;
  logged.peer = request.peer;
  logged.origin = std::string(origin.value_or("-"));
  logged.method = request.method;
  // The log gets the path alone; a query's values are left out of this field.
  logged.target = std::string(PathOf(request.target));
  // False also where there is no Origin, which is what lets the header code below read *origin
  // without another check.
  const bool origin_allowed = origin && OriginAllowed(*origin);
  HttpReply reply;
  if (std::optional<HttpReply> refused = Check(request, origin_allowed, logged)) {
    reply = std::move(*refused);
  } else {
    reply = Answer(request, logged);
  }
  // A page of an allowed origin may read every answer, a refusal's reason included.
  if (origin_allowed) {
    // Sends back the origin as it came and not its normal form, because the browser compares it
    // with its own text. Vary keeps a cache from giving this answer to a page of another origin.
    reply.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
    reply.headers.emplace_back("Vary", "Origin");
  }
  Record(logged);
  return reply;
}

const PrintAgent::Route* PrintAgent::FindRoute(std::string_view path, std::string_view method,
                                               bool& path_known) const {
  path_known = false;
  for (const Route& route : kRoutes) {
    if (route.path != path) continue;
    // Skipped before `path_known` is set, so without a preview writer the path is answered as
    // unknown (404) and not as a wrong method (405).
    if (route.answer == &PrintAgent::Preview && !seams_.write_preview) continue;
    path_known = true;
    // On a wrong method the search goes on with `path_known` left true: GET /print ends in a null
    // route and true, which Answer turns into a 405.
    if (route.method == method) return &route;
  }
  return nullptr;
}

HttpReply PrintAgent::Answer(const HttpRequest& request, Logged& logged) {
  // Taken whatever the path is: a pre-flight for an unknown path is granted, and the request that
  // follows it gets the refusal.
  if (request.method == "OPTIONS") return Preflight(request, logged);
  const std::string_view path = PathOf(request.target);
  bool path_known = false;
  if (const Route* route = FindRoute(path, request.method, path_known)) {
    if (route->needs_token) {
      if (std::optional<HttpReply> refused = CheckToken(request, logged)) return *refused;
    }
    return (this->*route->answer)(request, logged);
  }
  // Which paths there are is told to a token's holder alone.
  if (std::optional<HttpReply> refused = CheckToken(request, logged)) return *refused;
  if (path_known) {
    return Refusal(HttpStatus::kMethodNotAllowed,
                   Translated("{1} does not take {2}", path, request.method), logged);
  }
  return Refusal(HttpStatus::kNotFound, Translated("there is no {1} here", path), logged);
}

HttpReply PrintAgent::Preflight(const HttpRequest& request, Logged& logged) {
  // A pre-flight request carries no token: a browser asks it before sending one.
  if (!request.Header("origin")) {
    return Refusal(HttpStatus::kBadRequest, Translated("a pre-flight request names its origin"),
                   logged);
  }
  HttpReply reply;
  reply.status = HttpStatus::kNoContent;
  // The allowed origin is not among these: Handle adds it to the answer, and Check has already
  // turned other origins away.
  reply.headers = {{"Access-Control-Allow-Methods", "GET, POST"},
                   {"Access-Control-Allow-Headers", "Authorization, Content-Type"},
                   {"Access-Control-Max-Age", "600"}};
  // Some browsers ask this before a page may reach an address on a private network, and go on only
  // if the answer grants it. A missing header compares unequal, so others get no such line.
  if (request.Header("access-control-request-private-network") == "true") {
    reply.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
  }
  logged.outcome = "pre-flight";
  return reply;
}

HttpReply PrintAgent::Page(const HttpRequest&, Logged& logged) {
  // The page holds no secret: it asks whoever uses it for the token.
  HttpReply reply;
  reply.headers = CommonHeaders("text/html; charset=utf-8");
  // Lets the page run its inline script and style, show pictures from blob: URLs and connect to
  // this agent alone; other sources, form targets and framing are blocked. A page that comes to
  // need more must have it added here.
  reply.headers.emplace_back("Content-Security-Policy",
                             "default-src 'none'; script-src 'unsafe-inline'; style-src "
                             "'unsafe-inline'; img-src blob:; connect-src 'self'; form-action "
                             "'none'; frame-ancestors 'none'");
  reply.body = TryPage();
  logged.outcome = "page";
  return reply;
}

HttpReply PrintAgent::Module(const HttpRequest& request, Logged& logged) {
  // The same for every till and every request while this build serves it, so a browser keeps it.
  HttpReply reply;
  reply.headers = CommonHeaders("text/javascript; charset=utf-8", "public, max-age=3600");
  reply.headers.emplace_back("ETag", std::string(kClientModuleTag));
  logged.outcome = "module";
  // Only one tag, spelled exactly so, matches; a list of tags gets the whole module. The 304
  // carries the tag and cache headers but no body.
  if (request.Header("if-none-match") == kClientModuleTag) {
    reply.status = HttpStatus::kNotModified;
    return reply;
  }
  reply.body = std::string(kClientModule);
  return reply;
}

std::optional<HttpReply> PrintAgent::ReadReceipt(const HttpRequest& request, Receipt& receipt,
                                                 Logged& logged) const {
  const std::optional<std::string_view> type = request.Header("content-type");
  // A browser page of another origin cannot send this type without a pre-flight, so insisting on
  // it also keeps plain cross-origin form posts out.
  if (!type || !IsJson(*type)) {
    return Refusal(HttpStatus::kUnsupportedMediaType,
                   Translated("the body must be JSON (Content-Type: application/json)"), logged);
  }
  json body;
  try {
    // json::out_of_range derives from json::exception, so its handler must stand first; otherwise
    // a number such as 1e999 would be reported as a body that is no JSON object.
    body = json::parse(request.body);
  } catch (const json::out_of_range&) {
    return Refusal(HttpStatus::kBadRequest, Translated("the body holds a number out of range"),
                   logged);
  } catch (const json::exception&) {
    return Refusal(HttpStatus::kBadRequest, Translated("the body is not a JSON object"), logged);
  }
  // Valid JSON such as [] or 5 gets this far and is refused in the same words as text that does
  // not parse.
  if (!body.is_object())
    return Refusal(HttpStatus::kBadRequest, Translated("the body is not a JSON object"), logged);
  // Set before the fields are read, so a field left out keeps its default. A null counts as
  // present and is refused below as no string.
  receipt.port = std::string(kDefaultPortName);
  receipt.spacing = std::string(kDefaultSpacingText);
  std::string id;
  // Fields are checked in this order, so a body with several faults is told of the first one.
  // Fields not named here are ignored.
  for (const auto& [field, target, required] :
       {std::tuple<const char*, std::string*, bool>{"text", &receipt.text, true},
        {"port", &receipt.port, false},
        {"spacing", &receipt.spacing, false},
        {"id", &id, false}}) {
    const auto found = body.find(field);
    if (found == body.end()) {
      if (required)
        return Refusal(HttpStatus::kBadRequest, Translated("\"{1}\" is missing", field), logged);
      continue;
    }
    if (!found->is_string()) {
      return Refusal(HttpStatus::kBadRequest, Translated("\"{1}\" must be a string", field),
                     logged);
    }
    *target = found->get<std::string>();
  }
  // Asks the body and not `id`, so an id sent as an empty string is refused and not taken for
  // none.
  if (body.contains("id")) {
    if (id.empty() || id.size() > kLongestId) {
      return Refusal(HttpStatus::kBadRequest,
                     Translated("\"id\" must be 1 to {1} characters", std::to_string(kLongestId)),
                     logged);
    }
    receipt.id = std::move(id);
  }
  return std::nullopt;
}

std::optional<HttpReply> PrintAgent::CheckPort(const std::string& port, Logged& logged) {
  // Set before the check, so the log names a refused port too.
  logged.port = port;
  if (allowed_ports_.Allows(port)) return std::nullopt;
  const std::string reason =
      options_.ports.empty()
          ? Translated(
                "{1} is not a port of this machine's; the agent prints on the ports "
                "GET /ports lists, and on others it is started with --allow-port NAME for",
                port)
          : Translated("{1} is not a port the agent was started with --allow-port for", port);
  return Refusal(HttpStatus::kForbidden, reason, logged);
}

HttpReply PrintAgent::Print(const HttpRequest& request, Logged& logged) {
  Receipt receipt;
  if (std::optional<HttpReply> refused = ReadReceipt(request, receipt, logged)) return *refused;
  if (std::optional<HttpReply> refused = CheckPort(receipt.port, logged)) return *refused;
  // A retry of a receipt printed, or being printed, is answered as the first was.
  if (receipt.id) {
    // Looks without claiming before joining the line, so a retry whose answer is known need not
    // wait behind other receipts.
    if (std::optional<HttpReply> answered = AnswerToRetry(*receipt.id, false, logged)) {
      return *answered;
    }
  }
  // Lives until Print returns. Its destructor lets the next receipt on the port go on, so the pass
  // and the Finish below are over by then.
  std::optional<PortTurns::Turn> turn;
  if (std::optional<HttpReply> refused = AwaitTurn(request, receipt.port, turn, logged)) {
    return *refused;
  }
  if (!receipt.id) return PassOnPort(receipt, logged);
  // Looks again now that the turn is held, as the same id may have been finished meanwhile.
  // Claiming only here means that a request which gives up in line leaves no claimed id behind.
  if (std::optional<HttpReply> answered = AnswerToRetry(*receipt.id, true, logged)) {
    return *answered;
  }
  HttpReply reply = PassOnPort(receipt, logged);
  // Ends the claim made above and hands over the answer for later retries. A return added between
  // the claim and this call would leave the id without its Finish.
  ids_.Finish(*receipt.id, reply.status == HttpStatus::kOk, {reply.status, reply.body});
  return reply;
}

std::optional<HttpReply> PrintAgent::AnswerToRetry(const std::string& id, bool claim,
                                                   Logged& logged) {
  const ReceiptIds::Found found = ids_.Look(id, claim, options_.turn_wait);
  if (found.kind == ReceiptIds::Found::Kind::kAnswer) return Repeated(found.answer, logged);
  if (found.kind == ReceiptIds::Found::Kind::kTimedOut) {
    return Refusal(HttpStatus::kServiceUnavailable,
                   Translated("the receipt {1} is still being printed", id), logged);
  }
  // With neither an answer nor a timeout there is nothing to repeat, and the caller goes on
  // towards printing.
  return std::nullopt;
}

std::optional<HttpReply> PrintAgent::AwaitTurn(const HttpRequest& request, const std::string& port,
                                               std::optional<PortTurns::Turn>& turn,
                                               Logged& logged) {
  // Lines are kept by what identify_port returns and not by the name sent, so two names with the
  // same identity take turns with each other.
  switch (turns_.Take(*seams_.identify_port(port), options_.turn_wait, turn)) {
    case PortTurns::Wait::kTurn:
      break;
    case PortTurns::Wait::kTimedOut:
      return Refusal(HttpStatus::kServiceUnavailable,
                     Translated("{1} is still printing the receipts sent before", port), logged);
    case PortTurns::Wait::kClosed:
      return Refusal(HttpStatus::kServiceUnavailable, Translated("the agent is stopping"), logged);
  }
  // A till that gave up while its receipt waited, and may try again, gets no receipt from here.
  if (request.client_gone()) {
    // Not made through Refusal, so the refused count is left alone. The turn already won is given
    // back when Print returns.
    logged.outcome = "abandoned";
    return JsonReply(HttpStatus::kServiceUnavailable,
                     json{{"error", Translated("the client went away before its turn came")}});
  }
  return std::nullopt;
}

HttpReply PrintAgent::PassOnPort(const Receipt& receipt, Logged& logged) {
  // Enters this pass in the watch until the function returns. It must outlive the port opened
  // below, whose wrapped target keeps a reference to it to report each hand-over.
  PassWatch::Watched watched(watch_);
  const PortOpener open = [&](std::string_view name) -> OpenedPort {
    OpenedTarget opened = seams_.open_target(name);
    if (!opened) return Unexpected{std::move(opened.error())};
    return PrinterPort(watched.Watch(std::move(opened->target)), std::move(opened->where));
  };
  Warnings warnings;
  const PassReport report = PassOver(receipt.text, receipt.spacing, receipt.port, open, warnings);
  logged.outcome = std::string(EndingRow(report.ending).name);
  // A pass that ends in any other way counts as neither printed nor refused.
  if (report.ending == PassEnding::kPrinted) logged.tally = Logged::Tally::kPrinted;
  return PassReply(report, warnings);
}

HttpReply PrintAgent::Preview(const HttpRequest& request, Logged& logged) {
  Receipt receipt;
  if (std::optional<HttpReply> refused = ReadReceipt(request, receipt, logged)) return *refused;
  if (std::optional<HttpReply> refused = CheckPort(receipt.port, logged)) return *refused;
  Warnings warnings;
  std::string stream;
  // The opener ignores the port's name and gathers the bytes in `stream`. No turn is taken and no
  // id is looked at, so a preview does not wait for receipts being printed.
  const PassReport report = PassOver(
      receipt.text, receipt.spacing, receipt.port,
      [&stream](std::string_view) { return CapturePort(stream); }, warnings, PassInto::kPreview);
  // These endings are answered as JSON, so a caller has to look at the type before taking the body
  // for a picture.
  if (report.ending != PassEnding::kPrinted) {
    logged.outcome = "preview " + std::string(EndingRow(report.ending).name);
    return PassReply(report, warnings);
  }
  // A receipt longer than a picture holds is the caller's to shorten.
  if (std::optional<std::string> too_long =
          PreviewTooLong(PaperLength(stream, kDefaultPaperWidth), kDefaultPaperWidth)) {
    return Refusal(HttpStatus::kPayloadTooLarge, *too_long, logged);
  }
  // Drawn where only this user may look, under a name no one can guess, read back and removed.
  Result<std::string> name = NewToken();
  if (!name) return Refusal(HttpStatus::kInternalServerError, name.error().reason, logged);
  // A new token for each preview also keeps two drawn at once from writing over each other.
  const std::filesystem::path png =
      std::filesystem::path(options_.preview_folder) / ("preview-" + *name + ".png");
  std::vector<std::string> problems;
  const Result<void> drawn =
      seams_.write_preview(stream, png.string(), kDefaultPaperWidth, problems);
  std::string picture;
  // The file is closed at the end of this block, ahead of the removal, which on Windows would fail
  // while it is open.
  if (drawn) {
    std::ifstream file(png, std::ios::binary);
    picture.assign(std::istreambuf_iterator<char>(file), {});
  }
  std::error_code ignored;
  // Runs before `drawn` is examined, since a failed drawing may leave part of a file. The form
  // with an error code does not throw if the removal fails.
  std::filesystem::remove(png, ignored);
  if (!drawn) return Refusal(HttpStatus::kInternalServerError, drawn.error().reason, logged);
  logged.outcome = "preview";
  HttpReply reply;
  reply.headers = CommonHeaders("image/png");
  reply.body = std::move(picture);
  return reply;
}

HttpReply PrintAgent::Ports(const HttpRequest&, Logged& logged) {
  const PortList list = allowed_ports_.Listing();
  // Made an array from the start, so a machine without ports answers [] and not null.
  json ports = json::array();
  for (const PortListing& port : list.ports) {
    ports.push_back({{"name", port.name}, {"description", port.description}});
  }
  logged.outcome = "listed";
  json answer{{"ports", ports}};
  // Present only when it holds something, so callers must take its absence as nothing to report.
  if (!list.queues_unlisted.empty()) answer["queues_unlisted"] = list.queues_unlisted;
  return JsonReply(HttpStatus::kOk, answer);
}

HttpReply PrintAgent::Status(const HttpRequest& request, Logged& logged) {
  std::optional<std::string> asked;
  // Keeps a malformed value apart from a missing one: "?port=%4" is refused, while no port at all
  // asks after the default.
  if (!QueryValue(request.target, "port", asked)) {
    return Refusal(HttpStatus::kBadRequest,
                   Translated("the port's name is not escaped as a URL escapes it"), logged);
  }
  const std::string port = asked.value_or(std::string(kDefaultPortName));
  if (std::optional<HttpReply> refused = CheckPort(port, logged)) return *refused;
  // Asked without taking a turn, so the state can be read while a receipt is printing on the port.
  const PortStatus status = seams_.ask_status(port);
  logged.outcome = std::string(StateName(status.state));
  return JsonReply(
      HttpStatus::kOk,
      json{{"port", port}, {"state", StateName(status.state)}, {"detail", status.detail}});
}

// Answers what never became a request, so only the peer is known and the other fields, the outcome
// aside, stay dashes. It does not pass through Handle, and so calls Record itself.
HttpReply PrintAgent::Refused(HttpRefusal refusal, const std::string& peer) {
  Logged logged;
  logged.peer = peer;
  HttpReply reply;
  // A new HttpRefusal needs its own case, or it would be logged without an outcome.
  switch (refusal) {
    case HttpRefusal::kMalformed:
      reply = Refusal(HttpStatus::kBadRequest, Translated("this is no HTTP request"), logged);
      break;
    case HttpRefusal::kTimedOut:
      reply = Refusal(HttpStatus::kRequestTimeout, Translated("the request did not arrive in time"),
                      logged);
      break;
    case HttpRefusal::kTooLarge:
      reply = Refusal(HttpStatus::kPayloadTooLarge, Translated("the request's body is too large"),
                      logged);
      break;
    case HttpRefusal::kHeaderTooLarge:
      reply = Refusal(HttpStatus::kHeaderFieldsTooLarge,
                      Translated("the request's headers are too large"), logged);
      break;
    case HttpRefusal::kTooManyConnections:
      reply = Refusal(HttpStatus::kServiceUnavailable, Translated("too many connections are open"),
                      logged);
      break;
  }
  Record(logged);
  return reply;
}

// Receipts still in line are refused as the agent is stopping, while passes under way go on until
// they end, stall or reach `cut_all`. Returns without waiting for them.
void PrintAgent::Close(std::chrono::steady_clock::time_point cut_all) {
  turns_.Close();
  watch_.BeginStopping(cut_all);
}

AgentCounts PrintAgent::Counts() const {
  // Copied under the lock, so the counts returned belong to the same moment.
  const std::lock_guard lock(counts_mutex_);
  return counts_;
}

void PrintAgent::Record(const Logged& logged) {
  {
    const std::lock_guard lock(counts_mutex_);
    ++counts_.requests;
    if (logged.tally == Logged::Tally::kPrinted) ++counts_.printed;
    if (logged.tally == Logged::Tally::kRefused) ++counts_.refused;
  }
  // The counts above are kept even without a log. The lock is already released, so a slow log does
  // not hold up Counts, and several threads may call the log at once.
  if (!seams_.log) return;
  std::string line = TimeOfDay();
  for (const std::string* field : {&logged.peer, &logged.origin, &logged.method, &logged.target,
                                   &logged.port, &logged.outcome}) {
    // A tab goes before each field after the time; the dashes for unknown values keep the columns
    // in place.
    line += '\t' + OneLineField(*field);
  }
  seams_.log(line);
}

}  // namespace kestrava
