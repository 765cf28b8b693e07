/*
 * Hands requests straight to the agent's Handle, without a socket, and checks which of its checks
 * stops each one. A bad Host gives 421, a foreign origin 403 and a missing or wrong token 401, so
 * a later status proves that the earlier checks were passed. Asking a port for its status goes
 * through a replaceable function, which lets the tests see the name asked for without a printer.
 * The remaining tests cover the parsing of agent addresses and origins, and compare the built-in
 * defaults with the README.
 */
#include "agent/print_agent.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "agent/origin.h"
#include "agent/serve_command.h"
#include "support/readme.h"
#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

// Which Host a request may name: the agent's own address by any of its loopback names, or the
// host it was told to serve on, always with its port.
struct HostRow : testing::NamedRow<HostRow> {
  std::string host;
  // Whether the Host check lets the request through; it then still ends in 401, not in success.
  bool served;
};

class HostTest : public ::testing::TestWithParam<HostRow> {};

TEST_P(HostTest, OnlyTheAgentsOwnAddressIsServed) {
  PrintAgentOptions options;
  options.port = 19146;
  // A host other than loopback, so that the rows can show it is accepted beside the loopback
  // names.
  options.host = "192.168.1.5";
  options.token = "secret";
  PrintAgent agent(options, {});
  HttpRequest request;
  request.method = "GET";
  request.target = "/ports";
  request.headers = {{"host", GetParam().host}, {"authorization", "Bearer wrong"}};
  // Past the Host check, a wrong token is what stops it.
  EXPECT_EQ(agent.Handle(request).status,
            GetParam().served ? HttpStatus::kUnauthorized : HttpStatus::kMisdirectedRequest);
}

// The name is compared without regard to case, but as a whole and with its port: a longer name
// that merely begins with "localhost" is refused, as is the right address with port 80 or none.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostTest,
    ::testing::Values(HostRow{{"Loopback"}, "127.0.0.1:19146", true},
                      HostRow{{"Localhost"}, "localhost:19146", true},
                      HostRow{{"LocalhostInCapitals"}, "LOCALHOST:19146", true},
                      HostRow{{"LoopbackV6"}, "[::1]:19146", true},
                      HostRow{{"TheNamedHost"}, "192.168.1.5:19146", true},
                      HostRow{{"WithoutPort"}, "127.0.0.1", false},
                      HostRow{{"OtherPort"}, "127.0.0.1:80", false},
                      HostRow{{"ANameThatResolvesHere"}, "printer.attacker.example:19146", false},
                      HostRow{{"LocalhostSubdomain"}, "localhost.attacker.example:19146", false},
                      HostRow{{"Empty"}, "", false}),
    testing::RowName());

// The first header alone would be served under the default options, so the refusal shows that a
// second one is not ignored.
TEST(HostTest, TwoHostHeadersAreRefused) {
  PrintAgent agent({}, {});
  HttpRequest request;
  request.method = "GET";
  request.target = "/";
  request.headers = {{"host", "127.0.0.1:19146"}, {"host", "evil.example:19146"}};
  EXPECT_EQ(agent.Handle(request).status, HttpStatus::kMisdirectedRequest);
}

// The agent's own page sends the agent's own origin, by whichever name it was loaded; a page of
// any other origin is refused before its token is looked at.
TEST(OriginTest, TheAgentsOwnPageIsServedAndNoOtherOrigin) {
  PrintAgentOptions options;
  options.port = 19146;
  options.token = "secret";
  options.origins = {"https://till.example"};
  PrintAgent agent(options, {});
  // No token is sent, so 401 means that the origin was accepted and 403 that it was not. Scheme,
  // host and port all count: https in place of http, or 19147 in place of 19146, makes another
  // origin. An allowed origin followed by more text does not match either.
  for (const auto& [origin, status] :
       std::vector<std::pair<std::string, int>>{{"http://127.0.0.1:19146", 401},
                                                {"http://localhost:19146", 401},
                                                {"https://till.example", 401},
                                                {"https://127.0.0.1:19146", 403},
                                                {"http://127.0.0.1:19147", 403},
                                                {"null", 403},
                                                {"https://till.example.attacker.example", 403}}) {
    HttpRequest request;
    request.method = "GET";
    request.target = "/ports";
    // Host stays the same in every row, so only the origin changes the result. The localhost
    // origin passes even though Host names 127.0.0.1.
    request.headers = {{"host", "127.0.0.1:19146"}, {"origin", origin}};
    EXPECT_EQ(static_cast<int>(agent.Handle(request).status), status) << origin;
  }
}

// The port a status request names is the one asked about: decoded as a URL escapes it, the
// default where none is named, and never the default in place of one that is malformed.
TEST(StatusQueryTest, AsksAboutThePortTheQueryNames) {
  PrintAgentOptions options;
  options.port = 19146;
  options.token = "secret";
  // The default is allowed by name: it is /dev/lp0 only on Linux.
  options.ports = {"COM1", "printer:front desk", "/dev/lp0", "LPT1"};
  std::vector<std::string> asked;
  PrintAgentSeams seams;
  // Stands in for asking a real printer and records each name. The name arrives as a view, so it
  // is copied into a string that can be kept after the call.
  seams.ask_status = [&asked](std::string_view name) {
    asked.emplace_back(name);
    return PortStatus{PortState::kReady, ""};
  };
  PrintAgent agent(options, seams);
  // %31 becomes "1", so COM%31 asks about COM1; "+" becomes a space and %2F a slash. "%zz" has no
  // hex digits and "%3" is one digit short, so both end in 400.
  for (const auto& [target, status, port] : std::vector<std::tuple<std::string, int, std::string>>{
           {"/status?port=COM%31", 200, "COM1"},
           {"/status?port=printer:front+desk", 200, "printer:front desk"},
           {"/status?other=1&port=%2Fdev%2Flp0", 200, "/dev/lp0"},
           {"/status", 200, "LPT1"},
           {"/status?port=%zz", 400, ""},
           {"/status?port=COM%3", 400, ""}}) {
    // Emptied for each row, so that names from the row before do not count.
    asked.clear();
    HttpRequest request;
    request.method = "GET";
    request.target = target;
    request.headers = {{"host", "127.0.0.1:19146"}, {"authorization", "Bearer secret"}};
    EXPECT_EQ(static_cast<int>(agent.Handle(request).status), status) << target;
    // An empty port in the row means that no printer may be asked at all. Comparing the whole list
    // also catches a second question for the same request.
    EXPECT_EQ(asked, port.empty() ? std::vector<std::string>{} : std::vector<std::string>{port})
        << target;
  }
}

// The page at / holds no secret and is served without a token, only at the agent's own address.
TEST(TryPageTest, IsServedWithoutATokenAndRefusesToBeFramed) {
  PrintAgent agent({}, {});
  HttpRequest request;
  request.method = "GET";
  request.target = "/";
  request.headers = {{"host", "localhost:19146"}};
  const HttpReply reply = agent.Handle(request);
  EXPECT_EQ(reply.status, HttpStatus::kOk);
  EXPECT_NE(reply.body.find("/print"), std::string::npos);
  // Stays false if the header is missing, so a page without the policy fails as surely as one
  // whose policy lacks the directive.
  bool framing_refused = false;
  for (const auto& [name, value] : reply.headers) {
    if (name == "Content-Security-Policy") {
      framing_refused = value.find("frame-ancestors 'none'") != std::string::npos;
    }
  }
  EXPECT_TRUE(framing_refused);
}

struct AddressRow : testing::NamedRow<AddressRow> {
  std::string address;
  // What the address parses to, or nullopt where it must be refused.
  std::optional<NetworkPrinter> read;
};

class AgentAddressTest : public ::testing::TestWithParam<AddressRow> {};

TEST_P(AgentAddressTest, IsReadAsEveryOtherAddress) {
  EXPECT_EQ(ParseAgentAddress(GetParam().address), GetParam().read);
}

// A port left out becomes 19146, not the usual 80 of http, while an explicit 0 is kept as it is.
// The scheme may be in capitals, and an IPv6 host loses its brackets. 65536 is one past the
// largest port and is refused instead of wrapping round to 0.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AgentAddressTest,
    ::testing::Values(
        AddressRow{{"Default"}, "http://127.0.0.1:19146", NetworkPrinter{"127.0.0.1", 19146}},
        AddressRow{{"PortLeftOut"}, "http://localhost", NetworkPrinter{"localhost", 19146}},
        AddressRow{{"AnyFreePort"}, "http://127.0.0.1:0", NetworkPrinter{"127.0.0.1", 0}},
        AddressRow{{"V6"}, "HTTP://[::1]:8000", NetworkPrinter{"::1", 8000}},
        AddressRow{{"OtherScheme"}, "tcp://127.0.0.1:9100", std::nullopt},
        AddressRow{{"Https"}, "https://127.0.0.1:8000", std::nullopt},
        AddressRow{{"WithPath"}, "http://127.0.0.1:8000/print", std::nullopt},
        AddressRow{{"PortTooLarge"}, "http://127.0.0.1:65536", std::nullopt},
        AddressRow{{"NoHost"}, "http://:8000", std::nullopt}),
    testing::RowName());

struct OriginRow : testing::NamedRow<OriginRow> {
  std::string origin;
  bool is_origin;
};

class OriginTest : public ::testing::TestWithParam<OriginRow> {};

TEST_P(OriginTest, IsAnOriginOnlyAsABrowserSendsIt) {
  EXPECT_EQ(IsOrigin(GetParam().origin), GetParam().is_origin);
}

// An origin is scheme, host and optional port and nothing after them, so even a single trailing
// slash makes it invalid. The wildcard is refused too, so it cannot stand for every origin.
INSTANTIATE_TEST_SUITE_P(
    Origins, OriginTest,
    ::testing::Values(OriginRow{{"Https"}, "https://till.example.com", true},
                      OriginRow{{"WithPort"}, "http://localhost:8080", true},
                      OriginRow{{"V6"}, "http://[::1]:8080", true},
                      OriginRow{{"TrailingSlash"}, "https://till.example.com/", false},
                      OriginRow{{"WithPath"}, "https://till.example.com/pos", false},
                      OriginRow{{"NoScheme"}, "till.example.com", false},
                      OriginRow{{"WithUser"}, "https://user@till.example.com", false},
                      OriginRow{{"Wildcard"}, "*", false}),
    testing::RowName());

// What an operator gets is what the README promises.
TEST(AgentDefaultsTest, AreWhatTheReadmeSays) {
  const std::string readme = testing::ReadmeText();
  ASSERT_FALSE(readme.empty()) << "cannot read " << KESTRAVA_README;
  // Left at its defaults, because the README describes those and not the short limits of other
  // tests.
  const HttpServerLimits limits;
  const std::string listens = "It listens on `" + std::string(kDefaultAgentAddress) + "`";
  // The phrases are built from the constants, so changing a default without the README fails here.
  // The wording must match to the letter, line breaks included. Units are rounded down: a limit of
  // 1500ms would read as 1 s, and 16384 bytes as 16 KiB.
  for (const std::string& phrase :
       {listens,
        "waits up to " + std::to_string(kTurnWait.count()) + " s for the receipts before it",
        "more than " + std::to_string(limits.connections) + " connections at once",
        "a request not whole within " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(limits.request_time).count()) +
            " s",
        "headers larger than " + std::to_string(limits.header_bytes >> 10) + " KiB"}) {
    EXPECT_NE(readme.find(phrase), std::string::npos) << phrase;
  }
  // The default address is text and the default port a number of its own; this keeps the two in
  // agreement.
  EXPECT_EQ(ParseAgentAddress(kDefaultAgentAddress),
            (NetworkPrinter{"127.0.0.1", kDefaultAgentPort}));
}

}  // namespace
}  // namespace kestrava
