// The print agent as a web till meets it: the real kestrava-print --serve, spoken to over real
// HTTP connections.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "agent/running_agent.h"
#include "support/http_client.h"
#include "support/listener.h"
#include "support/program.h"
#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using json = nlohmann::json;
using testing::Agent;
using testing::CountingPrinter;
using testing::HttpAnswer;
using testing::HttpHeaders;
using testing::HttpRequestTo;
using testing::kAllowed;
using testing::ReadFile;
using testing::RunningProgram;
using testing::TempDir;
using testing::ToolStream;

class AgentProgramTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(AgentProgramTest, MakesItsTokenForItsUserAloneAndSaysWhereItServes) {
  Agent agent(dir_.path());
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  struct stat info {};
  ASSERT_EQ(::stat(agent.token_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(agent.token().size(), 64u);
  EXPECT_EQ(agent.token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(agent.program().Err(),
            "kestrava-print: made a new token in " + agent.token_file().string() +
                ", readable by this user alone\nkestrava-print: serving on http://127.0.0.1:" +
                std::to_string(agent.port()) + "\n");
  // A second agent takes the token that is there.
  TempDir other;
  Agent again(dir_.path());
  ASSERT_TRUE(again.Started()) << again.program().Err();
  EXPECT_EQ(again.token(), agent.token());
  EXPECT_EQ(again.program().Err().find("made a new token"), std::string::npos);
  EXPECT_EQ(agent.Stop(), 0);
  EXPECT_EQ(again.Stop(), 0);
}

// What a web till sends and what it is told, every outcome of a pass.
struct PrintRow : testing::NamedRow<PrintRow> {
  std::string text;
  std::string spacing;
  bool port_in_missing_folder = false;
  int status;
  std::string outcome;
  std::string notice;
  bool printed;
};

class AgentPrintTest : public AgentProgramTest, public ::testing::WithParamInterface<PrintRow> {};

TEST_P(AgentPrintTest, EachOutcomeIsItsStatusAndWords) {
  const PrintRow& row = GetParam();
  const fs::path port = row.port_in_missing_folder ? dir_ / "missing" / "port" : dir_ / "port";
  Agent agent(dir_.path(), {"--allow-port", port.string()});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  const HttpAnswer answer =
      agent.Print({{"text", row.text}, {"port", port.string()}, {"spacing", row.spacing}});
  EXPECT_EQ(answer.status, row.status) << answer.body;
  const json body = json::parse(answer.body);
  EXPECT_EQ(body["outcome"], row.outcome);
  EXPECT_EQ(body["notice"], row.notice);
  if (row.printed) {
    EXPECT_EQ(ReadFile(port), ToolStream(row.text, row.spacing, dir_.path()));
    EXPECT_EQ(body["detail"], "");
  } else {
    EXPECT_FALSE(fs::exists(port));
  }
  EXPECT_EQ(agent.Stop(), 0);
  EXPECT_NE(agent.program().Out().find("\t" + port.string() + "\t" + row.outcome + "\n"),
            std::string::npos)
      << agent.program().Out();
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, AgentPrintTest,
    ::testing::Values(
        PrintRow{
            {"Printed"}, "合计: 28.75元\n2026年12月16日\n", "2", false, 200, "printed", "", true},
        PrintRow{{"CrLfAndHexSpacing"}, "12 km\r\nK 3\r\n", "$1E", false, 200, "printed", "", true},
        PrintRow{{"NoText"}, "", "2", false, 400, "no-text", "请输入打印内容.", false},
        PrintRow{{"BadSpacing"},
                 "a\n",
                 "two",
                 false,
                 400,
                 "bad-spacing",
                 "'two' is not a valid integer value.",
                 false},
        PrintRow{
            {"CannotOpen"}, "a\n", "2", true, 503, "cannot-open", "打印机端口连接错误.", false}),
    testing::RowName());

// A printer that goes away in the middle of a receipt: the till is told the receipt is
// incomplete, as the tool says it.
TEST_F(AgentProgramTest, APrinterThatClosesMidReceiptIsAFailedWrite) {
  testing::Listener printer(testing::Listener::Behaviour::kCloseAfterSomeBytes, 100);
  ASSERT_TRUE(printer.ok());
  const std::string port = "tcp://127.0.0.1:" + std::to_string(printer.port());
  Agent agent(dir_.path(), {"--allow-port", port});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  std::string text;
  for (int line = 0; line < 20000; ++line) text += "合计: 28.75元 " + std::to_string(line) + "\n";
  const HttpAnswer answer = agent.Print({{"text", text}, {"port", port}});
  EXPECT_EQ(answer.status, 502) << answer.body;
  const json body = json::parse(answer.body);
  EXPECT_EQ(body["outcome"], "write-failed");
  EXPECT_EQ(body["notice"], "打印机端口写入错误.");
  EXPECT_TRUE(body["detail"].get<std::string>().starts_with(port)) << answer.body;
  EXPECT_EQ(agent.Stop(), 0);
}

TEST_F(AgentProgramTest, SaysWhatTheToolWarnsOf) {
  Agent agent(dir_.path(), {"--allow-port", (dir_ / "p").string()});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  const HttpAnswer answer = agent.Print(
      {{"text", "a😀b\n" + std::string(5000, 'x') + "\n"}, {"port", (dir_ / "p").string()}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json body = json::parse(answer.body);
  ASSERT_EQ(body["warnings"].size(), 2u) << answer.body;
  EXPECT_NE(body["warnings"][0].get<std::string>().find("😀"), std::string::npos) << answer.body;
  EXPECT_EQ(agent.Stop(), 0);
}

// The detail, the warnings and a refusal's reason are in the language the request asks for;
// the notice is the window's, the same in every language.
TEST_F(AgentProgramTest, SpeaksTheLanguageEachRequestAsksFor) {
  Agent agent(dir_.path(), {"--allow-port", (dir_ / "p").string()});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  const json receipt = {{"text", "a😀\n"}, {"port", (dir_ / "p").string()}};
  for (const auto& [language, warning, refusal] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"zh-CN,zh;q=0.9", "第 1 行: U+1F600 '😀' 在代码页 936 中没有对应字符，打印为 ?",
            "未提供令牌"},
           {"en-US", "line 1: U+1F600 '😀' has no code page 936 form and prints as ?",
            "no token was given"}}) {
    HttpHeaders headers = agent.Headers();
    headers.emplace_back("Accept-Language", language);
    const HttpAnswer printed = agent.Print(receipt, headers);
    ASSERT_EQ(printed.status, 200) << printed.body;
    EXPECT_EQ(json::parse(printed.body)["warnings"], json::array({warning})) << language;
    const HttpAnswer refused =
        HttpRequestTo(agent.port(), "GET", "/ports", {{"Accept-Language", language}});
    EXPECT_EQ(json::parse(refused.body)["error"], refusal) << language;
  }
  EXPECT_EQ(agent.Stop(), 0);
}

// Each request that may not be served, as it comes over the wire, and what it is told.
struct RefusalRow : testing::NamedRow<RefusalRow> {
  std::string method;
  std::string target;
  // "TOKEN" stands for the agent's token.
  HttpHeaders headers;
  std::string body;
  int status;
  // A body of this many blanks instead, made only when its test runs: every test program starts
  // by copying the whole table, and 9 MiB in it cost each of them a fifth of a second.
  std::size_t blank_body = 0;
};

class AgentRefusalTest : public AgentProgramTest,
                         public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(AgentRefusalTest, IsRefusedWithItsReasonAndPrintsNothing) {
  const RefusalRow& row = GetParam();
  Agent agent(dir_.path(), {"--allow-port", (dir_ / "port").string()});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  HttpHeaders headers = row.headers;
  for (auto& [name, value] : headers) {
    if (const std::size_t at = value.find("TOKEN"); at != std::string::npos) {
      value.replace(at, 5, agent.token());
    }
    if (const std::size_t at = value.find("PORT"); at != std::string::npos) {
      value.replace(at, 4, std::to_string(agent.port()));
    }
  }
  std::string body = row.blank_body > 0 ? std::string(row.blank_body, ' ') : row.body;
  if (const std::size_t at = body.find("FILE"); at != std::string::npos) {
    body.replace(at, 4, (dir_ / "port").string());
  }
  const HttpAnswer answer = HttpRequestTo(agent.port(), row.method, row.target, headers, body);
  EXPECT_EQ(answer.status, row.status) << answer.body;
  const json reason = json::parse(answer.body, nullptr, false);
  ASSERT_TRUE(reason.is_object()) << answer.body;
  EXPECT_TRUE(reason["error"].is_string()) << answer.body;
  EXPECT_FALSE(fs::exists(dir_ / "port"));
  EXPECT_EQ(agent.Stop(), 0);
  EXPECT_NE(agent.program().Out().find("refused " + std::to_string(row.status)), std::string::npos)
      << agent.program().Out();
}

const std::string kPrintBody = R"({"text": "a\n", "port": "FILE"})";

INSTANTIATE_TEST_SUITE_P(
    Refusals, AgentRefusalTest,
    ::testing::Values(
        RefusalRow{
            {"NoToken"}, "POST", "/print", {{"Content-Type", "application/json"}}, kPrintBody, 401},
        RefusalRow{{"WrongToken"},
                   "POST",
                   "/print",
                   {{"Authorization", "Bearer TOKENx"}, {"Content-Type", "application/json"}},
                   kPrintBody,
                   401},
        RefusalRow{{"TokenNotBearer"},
                   "POST",
                   "/print",
                   {{"Authorization", "Basic TOKEN"}, {"Content-Type", "application/json"}},
                   kPrintBody,
                   401},
        RefusalRow{{"NoTokenToList"}, "GET", "/ports", {}, "", 401},
        RefusalRow{{"NoTokenToAsk"}, "GET", "/status?port=LPT1", {}, "", 401},
        RefusalRow{{"OriginNotAllowed"},
                   "POST",
                   "/print",
                   {{"Authorization", "Bearer TOKEN"},
                    {"Content-Type", "application/json"},
                    {"Origin", "http://evil.example"}},
                   kPrintBody,
                   403},
        RefusalRow{{"OriginAllowedButOtherPort"},
                   "GET",
                   "/ports",
                   {{"Authorization", "Bearer TOKEN"}, {"Origin", "http://till.example:8081"}},
                   "",
                   403},
        RefusalRow{{"PreflightFromOtherOrigin"},
                   "OPTIONS",
                   "/print",
                   {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}},
                   "",
                   403},
        RefusalRow{{"RebindingHost"},
                   "POST",
                   "/print",
                   {{"Host", "evil.example:PORT"},
                    {"Authorization", "Bearer TOKEN"},
                    {"Content-Type", "application/json"}},
                   kPrintBody,
                   421},
        RefusalRow{{"HostOfAnotherPort"},
                   "GET",
                   "/ports",
                   {{"Host", "127.0.0.1:1"}, {"Authorization", "Bearer TOKEN"}},
                   "",
                   421},
        RefusalRow{{"BadJson"},
                   "POST",
                   "/print",
                   {{"Authorization", "Bearer TOKEN"}, {"Content-Type", "application/json"}},
                   "{\"text\": ",
                   400},
        RefusalRow{{"TextNotAString"},
                   "POST",
                   "/print",
                   {{"Authorization", "Bearer TOKEN"}, {"Content-Type", "application/json"}},
                   R"({"text": ["a"], "port": "FILE"})",
                   400},
        RefusalRow{{"SpacingANumber"},
                   "POST",
                   "/print",
                   {{"Authorization", "Bearer TOKEN"}, {"Content-Type", "application/json"}},
                   R"({"text": "a\n", "port": "FILE", "spacing": 2})",
                   400},
        RefusalRow{{"NoText"},
                   "POST",
                   "/print",
                   {{"Authorization", "Bearer TOKEN"}, {"Content-Type", "application/json"}},
                   R"({"port": "FILE"})",
                   400},
        RefusalRow{{"NotJson"},
                   "POST",
                   "/print",
                   {{"Authorization", "Bearer TOKEN"}, {"Content-Type", "text/plain"}},
                   kPrintBody,
                   415},
        RefusalRow{{"NoSuchPath"}, "GET", "/admin", {{"Authorization", "Bearer TOKEN"}}, "", 404},
        RefusalRow{{"PrintByGet"}, "GET", "/print", {{"Authorization", "Bearer TOKEN"}}, "", 405},
        RefusalRow{{"BodyPastTheBound"},
                   "POST",
                   "/print",
                   {{"Authorization", "Bearer TOKEN"}, {"Content-Type", "application/json"}},
                   "",
                   413,
                   9 << 20}),
    testing::RowName());

TEST_F(AgentProgramTest, AnAllowedOriginsPageIsAnsweredItsPreflightAndMayReadTheAnswer) {
  Agent agent(dir_.path(), {"--allow-port", (dir_ / "p").string()});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  const HttpAnswer preflight =
      HttpRequestTo(agent.port(), "OPTIONS", "/print",
                    {{"Origin", kAllowed},
                     {"Access-Control-Request-Method", "POST"},
                     {"Access-Control-Request-Headers", "authorization,content-type"},
                     {"Access-Control-Request-Private-Network", "true"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.headers.at("access-control-allow-origin"), kAllowed);
  EXPECT_EQ(preflight.headers.at("access-control-allow-headers"), "Authorization, Content-Type");
  EXPECT_EQ(preflight.headers.at("access-control-allow-private-network"), "true");
  HttpHeaders headers = agent.Headers();
  headers.emplace_back("Origin", kAllowed);
  const HttpAnswer printed =
      agent.Print({{"text", "a\n"}, {"port", (dir_ / "p").string()}}, headers);
  EXPECT_EQ(printed.status, 200) << printed.body;
  EXPECT_EQ(printed.headers.at("access-control-allow-origin"), kAllowed);
  EXPECT_EQ(ReadFile(dir_ / "p"), ToolStream("a\n", "2", dir_.path()));
  EXPECT_EQ(agent.Stop(), 0);
}

TEST_F(AgentProgramTest, ListsPortsAndSaysAPortsStatusAsTheToolDoes) {
  const std::string missing = (dir_ / "no folder/x").string();
  Agent agent(dir_.path(), {"--allow-port", missing});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  const HttpAnswer status =
      HttpRequestTo(agent.port(), "GET", "/status?port=" + (dir_ / "no%20folder/x").string(),
                    {{"Authorization", "Bearer " + agent.token()}});
  ASSERT_EQ(status.status, 200) << status.body;
  const json said = json::parse(status.body);
  EXPECT_EQ(said["port"], missing);
  EXPECT_EQ(said["state"], "unreachable");
  RunningProgram tool({KESTRAVA_PRINT_PROGRAM, "--status", "--port", missing});
  EXPECT_EQ(WEXITSTATUS(tool.Wait()), 1);
  EXPECT_EQ(tool.Out(), missing + "\tunreachable\t" + said["detail"].get<std::string>() + "\n");
  // Told which ports it may print on, it lists those alone.
  const HttpAnswer ports =
      HttpRequestTo(agent.port(), "GET", "/ports", {{"Authorization", "Bearer " + agent.token()}});
  ASSERT_EQ(ports.status, 200) << ports.body;
  EXPECT_EQ(json::parse(ports.body)["ports"],
            json::parse(R"([{"name": ")" + missing +
                        R"(", "description": "allowed with --allow-port"}])"));
  EXPECT_EQ(agent.Stop(), 0);
}

TEST_F(AgentProgramTest, ListsTheMachinesPortsAndTheDefaultWhereNoneIsNamed) {
  Agent agent(dir_.path());
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  const HttpAnswer ports =
      HttpRequestTo(agent.port(), "GET", "/ports", {{"Authorization", "Bearer " + agent.token()}});
  ASSERT_EQ(ports.status, 200) << ports.body;
  RunningProgram listed({KESTRAVA_PRINT_PROGRAM, "--list-ports"});
  ASSERT_EQ(listed.Wait(), 0);
  std::string lines;
  const json listing = json::parse(ports.body);
  for (const json& port : listing["ports"]) {
    lines += port["name"].get<std::string>() + "\t" + port["description"].get<std::string>() + "\n";
  }
  std::string expected = listed.Out();
  if (!expected.starts_with("LPT1\t") && expected.find("\nLPT1\t") == std::string::npos) {
    expected += "LPT1\tthe default port\n";
  }
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(agent.Stop(), 0);
}

TEST_F(AgentProgramTest, FiftyRequestsAtOnceArriveAsFiftyWholeReceiptsOneAfterAnother) {
  CountingPrinter printer;
  const std::string port = "tcp://127.0.0.1:" + std::to_string(printer.port());
  Agent agent(dir_.path(), {"--allow-port", port});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  std::vector<std::future<HttpAnswer>> answers;
  std::set<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    std::string text;
    for (int line = 0; line < 20; ++line) {
      text += "收据 " + std::to_string(i) + " 行 " + std::to_string(line) + " 合计 28.75元\n";
    }
    expected.insert(ToolStream(text, "2", dir_.path()));
    answers.push_back(std::async(std::launch::async, [&agent, text, port] {
      return agent.Print({{"text", text}, {"port", port}});
    }));
  }
  for (auto& answer : answers) {
    const HttpAnswer got = answer.get();
    EXPECT_EQ(got.status, 200) << got.body;
  }
  const std::vector<std::string> jobs = printer.Jobs();
  EXPECT_EQ(std::set<std::string>(jobs.begin(), jobs.end()), expected);
  EXPECT_EQ(jobs.size(), 50u);
  EXPECT_EQ(printer.MostOpenAtOnce(), 1);
  EXPECT_EQ(agent.Stop(), 0);
}

TEST_F(AgentProgramTest, ASignalLetsThePassInProgressFinishAndEndsWithASummary) {
  CountingPrinter printer;
  const std::string port = "tcp://127.0.0.1:" + std::to_string(printer.port());
  Agent agent(dir_.path(), {"--allow-port", port});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  std::string text;
  for (int line = 0; line < 3000; ++line) text += "合计 28.75元 " + std::to_string(line) + "\n";
  auto answer = std::async(std::launch::async, [&] {
    return agent.Print({{"text", text}, {"port", port}});
  });
  // The signal comes while the receipt is on its way.
  ASSERT_TRUE(testing::AwaitTrue([&] { return printer.MostOpenAtOnce() == 1; }, 20000));
  ::kill(agent.program().pid(), SIGTERM);
  const HttpAnswer got = answer.get();
  EXPECT_EQ(got.status, 200) << got.body;
  const int status = agent.program().Wait(20000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(printer.Jobs(), std::vector<std::string>{ToolStream(text, "2", dir_.path())});
  EXPECT_TRUE(agent.program().Out().ends_with("requests 1, printed 1, refused 0\n"))
      << agent.program().Out();
}

TEST_F(AgentProgramTest, RefusesToStartWithoutWhatItNeeds) {
  testing::WriteFile(dir_ / "empty", "\n");
  ASSERT_EQ(::chmod((dir_ / "empty").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--serve"}, "kestrava-print: --serve needs a --token-file\n"},
      {{"--serve=ftp://127.0.0.1:1", "--token-file", (dir_ / "t").string()},
       "kestrava-print: --serve: ftp://127.0.0.1:1: not an address to serve on "
       "(http://HOST[:PORT])\n"},
      {{"--serve", "--token-file", (dir_ / "t").string(), "--allow-origin", "http://till.example/"},
       "kestrava-print: --allow-origin: http://till.example/: a browser sends no path and no "
       "closing dot in an origin; write it as http://till.example\n"},
      {{"--serve", "--token-file", (dir_ / "t").string(), "--allow-origin",
        "https://Till.Example.com.:443"},
       "kestrava-print: --allow-origin: https://Till.Example.com.:443: a browser sends no path and "
       "no closing dot in an origin; write it as https://till.example.com\n"},
      {{"--serve", "--token-file", (dir_ / "t").string(), "--allow-origin", "till.example"},
       "kestrava-print: --allow-origin: till.example: not an origin (SCHEME://HOST[:PORT], "
       "without a path)\n"},
      {{"--serve", "--token-file", (dir_ / "t").string(), "--allow-port", "tcp://host:lp"},
       "kestrava-print: --allow-port: tcp://host:lp: "},
      {{"--serve", "--token-file", (dir_ / "t").string(), "--allow-host", "till.example:8080"},
       "kestrava-print: --allow-host: till.example:8080: not a host's name or address (without a "
       "port)\n"},
      {{"--allow-port", "LPT1"}, "kestrava-print: --allow-port goes with --serve\n"},
      {{"--allow-host", "till.example"}, "kestrava-print: --allow-host goes with --serve\n"},
      {{"--serve", "--token-file", (dir_ / "empty").string()},
       "kestrava-print: no token: " + (dir_ / "empty").string() + ": it holds no token\n"},
      {{"--serve", "--token-file", (dir_ / "t").string(), "--port", "LPT2"},
       "kestrava-print: --serve takes no --port: each request brings its own\n"},
      {{"--token-file", (dir_ / "t").string()}, "kestrava-print: --token-file goes with --serve\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {KESTRAVA_PRINT_PROGRAM};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunningProgram tool(args);
    const int status = tool.Wait(20000);
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.said;
    EXPECT_TRUE(tool.Err().starts_with(c.said)) << tool.Err();
  }
  EXPECT_FALSE(fs::exists(dir_ / "t"));
}

}  // namespace
}  // namespace kestrava
