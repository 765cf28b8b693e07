// The print agent's handling of any request, as its server hands one over: a request line, header
// lines and a body, each as a client may send them. Whatever they hold, the agent answers with a
// status, never opens a port it was not given, prints only for the token's holder, and never
// crashes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "agent/print_agent.h"
#include "fuzz_check.h"
#include "system/names.h"

namespace {

constexpr std::string_view kToken = "fuzz-token-0123456789";
constexpr std::string_view kPort = "fuzz-receipt.prn";

// Takes every byte a pass hands over, and throws it away.
class Discarding final : public kestrava::PortTarget {
 public:
  bool IsCharacterDevice() const override { return false; }
  kestrava::Result<void> HandOver(std::span<const unsigned char>) override { return {}; }
  kestrava::Result<void> Release() override { return {}; }
};

struct Agent {
  Agent() {
    kestrava::PrintAgentOptions options;
    options.port = 19146;
    options.token = std::string(kToken);
    options.origins = {"https://till.example"};
    options.ports = {std::string(kPort)};
    options.wrong_token_delay = {};
    options.turn_wait = {};
    kestrava::PrintAgentSeams seams;
    seams.open_target = [this](std::string_view name) -> kestrava::OpenedTarget {
      opened = std::string(name);
      return kestrava::NamedTarget{std::make_unique<Discarding>(), std::string(name)};
    };
    seams.list_ports = [] { return kestrava::PortList{}; };
    seams.ask_status = [](std::string_view) {
      return kestrava::PortStatus{kestrava::PortState::kReady, "fuzz"};
    };
    agent = std::make_unique<kestrava::PrintAgent>(options, seams);
  }
  std::unique_ptr<kestrava::PrintAgent> agent;
  std::string opened;
};

// Splits off the text up to the next line end.
std::string_view NextLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Agent fixture;
  if (size == 0) return 0;
  // The first byte says which of the headers a till sends come first, so that inputs reach the
  // routes behind the checks as often as the checks themselves.
  const std::uint8_t given = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  kestrava::HttpRequest request;
  request.peer = "127.0.0.1:1";
  const std::string_view line = NextLine(rest);
  const std::size_t space = line.find(' ');
  request.method = std::string(line.substr(0, space));
  request.target = space == std::string_view::npos ? "/" : std::string(line.substr(space + 1));
  if (given & 1) request.headers.emplace_back("host", "127.0.0.1:19146");
  if (given & 2) request.headers.emplace_back("authorization", "Bearer " + std::string(kToken));
  if (given & 4) request.headers.emplace_back("content-type", "application/json");
  if (given & 8) request.headers.emplace_back("origin", "https://till.example");
  while (!rest.empty()) {
    const std::string_view header = NextLine(rest);
    if (header.empty()) break;
    const std::size_t colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = header.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(kestrava::LowerCase(header.substr(0, colon)), std::string(value));
  }
  request.body = std::string(rest);
  fixture.opened.clear();
  const kestrava::HttpReply reply = fixture.agent->Handle(request);
  const auto code = static_cast<unsigned>(reply.status);
  FUZZ_REQUIRE(code >= 100 && code <= 599);
  // Only the port it was given is ever opened, and only for the token's holder.
  if (!fixture.opened.empty()) {
    FUZZ_REQUIRE(kestrava::PortIdentity(fixture.opened) == kestrava::PortIdentity(kPort));
    bool token_given = false;
    for (const auto& [name, value] : request.headers) {
      token_given = token_given || (name == "authorization" && value.ends_with(kToken));
    }
    FUZZ_REQUIRE(token_given);
  }
  return 0;
}
